// The emoji panel: the built-in set against Unicode's own list and the colour font, dialog or
// sheet by width, picks that leave it open, and the ways it closes.

#include "l10n/l10n.h"
#include "support/by_key.h"
#include "support/event_loop.h"
#include "ui/common/page_stack.h"
#include "ui/compose/emoji_panel.h"

#include <QFile>
#include <QFontMetrics>
#include <QRawFont>
#include <QSet>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace pelnor {
namespace {

using test::byKey;
using test::settle;
using test::waitUntil;

// Checks the built-in set: tab sizes, no repeats, each entry listed as fully-qualified in
// Unicode's emoji test file, and each one's first code point present in the colour font.
TEST(EmojiSet, FiveTabsOfFullyQualifiedEmojiTheColourFontDraws)
{
    QList<int> counts;
    QStringList all;
    for (const EmojiCategory &category : emojiCategories()) {
        counts.append(static_cast<int>(category.emoji.size()));
        all.append(category.emoji);
    }
    EXPECT_EQ(counts, (QList<int>{54, 32, 18, 32, 26}));
    // The five counts sum to 162, so a set of that size means no emoji appears in two tabs or
    // twice in one.
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), 162);

    QFile list(QStringLiteral("/usr/share/unicode/emoji/emoji-test.txt"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly)) << "unicode-data is missing (scripts/setup)";
    QSet<QString> qualified;
    while (!list.atEnd()) {
        const QString line = QString::fromUtf8(list.readLine());
        // Keeps only data lines marked fully-qualified, so minimally-qualified, unqualified and
        // component entries never enter the set.
        if (line.startsWith(QLatin1Char('#')) || !line.contains(QLatin1String("; fully-qualified")))
            continue;
        QString text;
        // The first field holds space-separated hex code points; each one is parsed in base 16 and
        // appended, so a three-field sequence becomes a three-code-point string.
        for (const QString &hex : line.section(QLatin1Char(';'), 0, 0).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const char32_t cp = hex.toUInt(nullptr, 16);
            text += QString::fromUcs4(&cp, 1);
        }
        qualified.insert(text);
    }
    QFont colour(QStringLiteral("Noto Color Emoji"));
    const QRawFont raw = QRawFont::fromFont(colour);
    // QRawFont reports the family actually resolved, so a silent fallback to a font without
    // "Emoji" in its name stops here instead of failing every emoji below.
    ASSERT_TRUE(raw.familyName().contains(QLatin1String("Emoji"))) << raw.familyName().toStdString();
    const QFontMetrics metrics(colour);
    for (const QString &emoji : all) {
        EXPECT_TRUE(qualified.contains(emoji)) << emoji.toStdString();
        // Only the first code point is looked up, so a multi-code-point sequence passes when the
        // font has its leading character.
        EXPECT_TRUE(metrics.inFontUcs4(emoji.toUcs4().first())) << emoji.toStdString();
    }
    // Pins the third tab's first entry, the same two-code-point string that the dialog test
    // clicks.
    EXPECT_EQ(emojiCategories()[2].emoji.first(), QString::fromUtf16(u"\u2764\uFE0F"));
}

class EmojiOverlayTest : public ::testing::Test
{
protected:
    EmojiOverlayTest()
    {
        L10n::use(QLocale(QLocale::English));
        PageStack::setAnimationsEnabled(false);
    }
    // The task is kept in the fixture so the panel stays open after this returns; the callback
    // records each pick in order.
    void open(int width)
    {
        window.resize(width, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        task.emplace(showEmojiPanel(&window, [this](const QString &emoji) { picked.append(emoji); }));
        settle();
    }
    // The panel counts as closed once no child with the overlay key remains under the window.
    bool closed() { return !window.findChild<QWidget *>(QStringLiteral("compose.emoji.overlay")); }

    QWidget window;
    QStringList picked;
    // Optional because the task only exists once open() runs.
    std::optional<QCoro::Task<void>> task;
};

TEST_F(EmojiOverlayTest, WideWindowsGetTheDialogAndPicksKeepItOpen)
{
    // 600 wide gets the dialog, while the sheet test uses 599.
    open(600);
    ASSERT_TRUE(test::hasKey(&window, QStringLiteral("compose.emoji.dialog")));
    QWidget *box = byKey<QWidget>(&window, QStringLiteral("compose.emoji.dialog"));
    EXPECT_LE(box->width(), 440);
    EXPECT_LE(box->height(), 400);
    auto *tabs = byKey<QTabBar>(&window, QStringLiteral("compose.emoji.tabs"));
    EXPECT_EQ(tabs->count(), 5);
    EXPECT_TRUE(tabs->tabText(0).endsWith(QLatin1String("Faces")));
    tabs->setCurrentIndex(2);
    settle();
    const QString heart = QString::fromUtf16(u"\u2764\uFE0F");
    const QString orange = QString::fromUtf16(u"\U0001F9E1");
    // The same cell clicked twice is recorded twice, and no pick closes the panel.
    for (const QString &emoji : {heart, orange, heart})
        QTest::mouseClick(byKey<QWidget>(&window, QStringLiteral("compose.emoji.") + emoji), Qt::LeftButton);
    EXPECT_EQ(picked, (QStringList{heart, orange, heart}));
    EXPECT_FALSE(closed());
    QWidget *cell = byKey<QWidget>(&window, QStringLiteral("compose.emoji.") + heart);
    EXPECT_LE(cell->width(), EmojiPanel::kCell);
    EXPECT_EQ(cell->width(), cell->height());

    // Escape on the overlay closes it, after which the panel's task completes.
    QTest::keyClick(byKey<QWidget>(&window, QStringLiteral("compose.emoji.overlay")), Qt::Key_Escape);
    waitUntil([&] { return closed(); });
    waitUntil([&] { return task->isReady(); });
}

TEST_F(EmojiOverlayTest, EveryTabAndEveryRowOfTheGridHaveRoomInANarrowWindow)
{
    // Pairs of locale and window width, from 264 to 420, so longer tab labels are tried in narrow
    // windows.
    for (const auto &[language, width] :
         {std::pair{QLocale::German, 264}, {QLocale::Russian, 320}, {QLocale::German, 420}}) {
        // Set before open() so the panel is built with that locale's labels.
        L10n::use(QLocale(language));
        open(width);
        auto *tabs = byKey<QTabBar>(&window, QStringLiteral("compose.emoji.tabs"));
        QWidget *panel = byKey<QWidget>(&window, QStringLiteral("compose.emoji.panel"));
        for (int shown = 0; shown < tabs->count(); ++shown) {
            tabs->setCurrentIndex(shown);
            settle();
            // Checked with each tab selected, since selecting one can change the bar's layout;
            // every tab must fit fully inside the bar.
            EXPECT_LE(tabs->geometry().right(), panel->width() - 1) << width << " tab " << shown;
            for (int i = 0; i < tabs->count(); ++i)
                EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(i))) << width << " tab " << shown << " " << i;
        }
        // The grid is as tall as its rows, so the scroll area reaches the last one.
        tabs->setCurrentIndex(0);
        settle();
        QWidget *last = byKey<QWidget>(&window, QStringLiteral("compose.emoji.") + emojiCategories()[0].emoji.last());
        // The last cell of the first tab must lie inside its parent's height, so scrolling can
        // reach it.
        EXPECT_LE(last->geometry().bottom(), last->parentWidget()->height() - 1) << width;
        QTest::keyClick(byKey<QWidget>(&window, QStringLiteral("compose.emoji.overlay")), Qt::Key_Escape);
        waitUntil([&] { return closed(); });
        // Waits for completion before the next pass's open() replaces the task.
        waitUntil([&] { return task->isReady(); });
    }
}

TEST_F(EmojiOverlayTest, NarrowWindowsGetTheSheetAndAClickOutsideClosesIt)
{
    open(599);
    ASSERT_TRUE(test::hasKey(&window, QStringLiteral("compose.emoji.sheet")));
    QWidget *sheet = byKey<QWidget>(&window, QStringLiteral("compose.emoji.sheet"));
    EXPECT_EQ(sheet->geometry().bottom(), window.height() - 1);
    EXPECT_EQ(sheet->width(), 599);
    // Clicks near the top-left of the overlay, away from the sheet anchored at the window's bottom
    // edge.
    QTest::mouseClick(byKey<QWidget>(&window, QStringLiteral("compose.emoji.overlay")), Qt::LeftButton, {}, QPoint(20, 20));
    waitUntil([&] { return closed(); });
    // Closing this way reports no pick.
    EXPECT_TRUE(picked.isEmpty());
}

} // namespace
} // namespace pelnor
