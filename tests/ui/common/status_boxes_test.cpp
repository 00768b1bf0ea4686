// The status boxes driven as a user would: their buttons and what they run, their wrapping, the
// live region's announcements, the mascot's pictures and a picture that cannot be decoded.

#include "l10n/app_localizations.h"
#include "l10n/status_texts.h"
#include "l10n/l10n.h"
#include "support/by_key.h"
#include "ui/common/button_wrap.h"
#include "ui/common/empty_state.h"
#include "ui/common/header_mascot.h"
#include "ui/common/mail_error_text.h"
#include "ui/common/mascot.h"
#include "ui/common/status_alert.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pelnor {
namespace {

using test::byKey;

// Each test starts and ends in English, so a language switch made by one test cannot reach the
// next. The boxes hosted in the window become its children through the layout, so they go away
// with the fixture.
class StatusBoxes : public ::testing::Test
{
protected:
    StatusBoxes() { L10n::use(QLocale(QLocale::English)); }
    ~StatusBoxes() override { L10n::use(QLocale(QLocale::English)); }

    // The box in a window of that width, laid out as a screen would lay it out (16 from the edges).
    template<typename Box>
    Box *host(Box *box, int width)
    {
        // The box sits in a column with 16 on every side and a stretch below it. This makes its
        // width the window's width less 32 and its height its own, which the tests check as width
        // - 32.
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(16, 16, 16, 16);
        column->addWidget(box);
        column->addStretch(1);
        window.resize(width, 600);
        window.show();
        // Waiting for the window to be exposed lets the show and first layout run before the test
        // reads any geometry. EXPECT is used rather than ASSERT so the box is still returned.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        return box;
    }

    // The window owns the column layout and everything added to it.
    QWidget window;
};

TEST(MailErrorTextLanguages, EachLanguageHasItsOwnRow)
{
    const AppLocalizations &en = lookupAppLocalizations(AppLanguage::English);
    // The English imapDisabled text is compared word for word.
    EXPECT_EQ(mailErrorText(en, MailErrorKind::imapDisabled),
              QString::fromUtf8("The mail service refuses access to the app. Check with the instructions that "
                                "IMAP access is on and that the app password was created in this same mailbox "
                                "— the browser may be signed in to another account. After turning it on, wait "
                                "a couple of minutes and try again."));
    // For imapDisabled in English the third argument changes nothing. For authFailed in every
    // other language it does, as checked further down.
    EXPECT_EQ(mailErrorText(en, MailErrorKind::imapDisabled, true), mailErrorText(en, MailErrorKind::imapDisabled));
    // For each other language, both kinds have a non-empty text that differs from English, so no
    // row falls back to the English one.
    for (AppLanguage language : {AppLanguage::German, AppLanguage::Russian, AppLanguage::Chinese}) {
        const AppLocalizations &l10n = lookupAppLocalizations(language);
        for (MailErrorKind kind : {MailErrorKind::authFailed, MailErrorKind::notFound}) {
            const QString sentence = mailErrorText(l10n, kind);
            EXPECT_FALSE(sentence.isEmpty());
            EXPECT_NE(sentence, mailErrorText(en, kind)) << int(language);
        }
        EXPECT_NE(mailErrorText(l10n, MailErrorKind::authFailed, true), mailErrorText(l10n, MailErrorKind::authFailed));
    }
    // Spot checks on content tie each language's row to its own wording.
    EXPECT_TRUE(mailErrorText(lookupAppLocalizations(AppLanguage::German), MailErrorKind::network)
                    .startsWith(QStringLiteral("Keine Internetverbindung")));
    EXPECT_TRUE(mailErrorText(lookupAppLocalizations(AppLanguage::Chinese), MailErrorKind::network)
                    .contains(QChar(0x7F51))); // 网
}

TEST_F(StatusBoxes, RetryAloneOrWithInstructionsEachRunningItsOwnAction)
{
    int retried = 0;
    int opened = 0;
    // This box has a timeout error with no instructions and only a retry callback. Its counters
    // are captured by reference.
    auto *alone = host(new MailErrorAlert(MailErrorKind::timeout, false, [&] { ++retried; }), 720);
    // With no instructions action there is exactly one button.
    EXPECT_EQ(alone->findChildren<QAbstractButton *>().size(), 1);
    EXPECT_EQ(alone->message(), mailErrorText(L10n::current(), MailErrorKind::timeout));
    ASSERT_NE(alone->mascot(), nullptr);
    EXPECT_EQ(alone->mascot()->pose(), MascotPose::error);
    auto *retry = byKey<QPushButton>(alone, QStringLiteral("mailError.retry"));
    EXPECT_EQ(retry->text(), QStringLiteral("Try again"));
    // A real mouse click, so the callback runs through the button's click rather than a direct
    // call.
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_EQ(retried, 1);

    // The true flag and a second callback give two actions, with retry first and instructions
    // second.
    MailErrorAlert both(MailErrorKind::authFailed, true, [&] { ++retried; }, [&] { ++opened; });
    const QList<QAbstractButton *> buttons = both.actions();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Try again"));
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("Open instructions"));
    EXPECT_EQ(buttons[1]->objectName(), QStringLiteral("mailError.instructions"));
    both.show();
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    // Clicking instructions runs only its own callback, so the retry count stays at one.
    EXPECT_EQ(retried, 1);
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(retried, 2);
    // With the flag set, the message is the flagged variant of the authFailed text.
    EXPECT_EQ(both.message(), mailErrorText(L10n::current(), MailErrorKind::authFailed, true));
}

TEST_F(StatusBoxes, ShownBoxesFollowALanguageSwitch)
{
    auto *error = new MailErrorAlert(MailErrorKind::network, false, [] {}, [] {});
    auto *offline = new OfflineAlert;
    host(error, 720);
    // The offline box joins the column that host installed on the window.
    window.layout()->addWidget(offline);
    EXPECT_EQ(offline->message(), QStringLiteral("No connection, showing saved mail"));
    L10n::use(QLocale(QLocale::German));
    const AppLocalizations &de = lookupAppLocalizations(AppLanguage::German);
    // The switch may reach the box later through the event loop. The test polls for up to 50
    // rounds of 5 ms before checking.
    for (int i = 0; i < 50 && error->message() != mailErrorText(de, MailErrorKind::network); ++i)
        QTest::qWait(5);
    EXPECT_EQ(error->message(), mailErrorText(de, MailErrorKind::network));
    // Both button labels follow the switch, not only the message.
    EXPECT_EQ(error->actions()[0]->text(), de.text(texts::tryAgain));
    EXPECT_EQ(error->actions()[1]->text(), de.text(texts::openInstructions));
    EXPECT_EQ(offline->message(), de.text(texts::offlineNotice));
    EXPECT_NE(offline->message(), QStringLiteral("No connection, showing saved mail"));
}

TEST_F(StatusBoxes, ButtonRowAndMascotOnlyWhenGiven)
{
    StatusAlert plain(PnStatusTone::success(), IconName::check, QStringLiteral("Saved"));
    // Given no buttons and no mascot pose, the box has a null button row and no mascot, and
    // creates no such children.
    EXPECT_EQ(plain.buttonRow(), nullptr);
    EXPECT_EQ(plain.mascot(), nullptr);
    EXPECT_TRUE(plain.findChildren<QAbstractButton *>().isEmpty());
    EXPECT_TRUE(plain.findChildren<Mascot *>().isEmpty());

    OfflineAlert offline;
    // The offline box uses the neutral tone and carries neither buttons nor a mascot.
    EXPECT_EQ(offline.tone(), PnStatusTone::neutral());
    EXPECT_EQ(offline.buttonRow(), nullptr);
    EXPECT_EQ(offline.mascot(), nullptr);

    const PnStatusTone error = PnStatusTone::error();
    EXPECT_EQ(error.foregroundColor(), QColor(0xC2, 0x36, 0x2B));
    EXPECT_EQ(error.backgroundColor(), QColor(0xFD, 0xE5, 0xE2));
    EXPECT_EQ(error.accentColor(), QColor(0xE5, 0x48, 0x3B));
    // The warning background is stored as an ARGB number, with 0xFF in the top byte for full
    // opacity.
    EXPECT_EQ(PnStatusTone::warning().background, 0xFFFFE4D2u);
}

TEST_F(StatusBoxes, ButtonsWrapWhenTheyDoNotFit)
{
    for (const int width : {320, 720}) {
        // Each round deletes the previous round's widgets and layout, so host can install a fresh
        // column.
        qDeleteAll(window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
        delete window.layout();
        auto *first = new QPushButton(QStringLiteral("Check the settings"));
        auto *second = new QPushButton(QStringLiteral("Open instructions"));
        auto *box = host(new StatusAlert(PnStatusTone::warning(), IconName::warning,
                                         QStringLiteral("Der Mailserver antwortet nicht. Versuchen Sie es in einer "
                                                        "Minute erneut: Es geht nichts verloren."),
                                         {first, second}, MascotPose::soon),
                         width);
        QApplication::processEvents();
        // 16 on each side of the column makes the box 32 narrower than the window.
        EXPECT_EQ(box->width(), width - 32);
        const QRect a = first->geometry();
        const QRect b = second->geometry();
        // At 320 the second button drops below the first. At 720 both share one row, left to
        // right.
        if (width == 320) {
            EXPECT_GT(b.top(), a.bottom()) << "two lines at 320";
        } else {
            EXPECT_EQ(a.top(), b.top()) << "one line at 720";
            EXPECT_GT(b.left(), a.right());
        }
        // Nothing sticks out of the box and the box shows all of its rows, every line of the
        // message included.
        QLabel *message = box->messageLabel();
        // The message label is at least as tall as its wrapped text needs at its current width.
        EXPECT_GE(message->height(), message->heightForWidth(message->width())) << width;
        // The second button's right edge, mapped into box coordinates, stays within the box.
        EXPECT_LE(box->buttonRow()->mapTo(box, b.bottomRight()).x(), box->width());
        EXPECT_LE(box->buttonRow()->geometry().bottom(), box->height());
        EXPECT_GE(box->height(), box->heightForWidth(box->width()));
    }
}

TEST_F(StatusBoxes, NarrowBoxesDropTheMascotAndNeverReachPastTheWindow)
{
    // Russian has the longest button labels; 264 is the narrowest window.
    L10n::use(QLocale(QLocale::Russian));
    // The box is hosted at the narrowest width, then widened step by step.
    auto *box = host(new MailErrorAlert(MailErrorKind::network, false, [] {}, [] {}), 264);
    for (const int width : {264, 320, 420, 720}) {
        window.resize(width, 600);
        // Events are processed twice so that layout requests posted while handling the first round
        // are handled as well.
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(box->width(), width - 32) << width;
        // The mascot is shown only from a window width of 420 up.
        EXPECT_EQ(box->mascot()->isVisible(), width >= 420) << width;
        for (QAbstractButton *button : box->actions()) {
            // The button's rectangle is mapped into box coordinates and must lie wholly inside the
            // box.
            const QRect at(button->mapTo(box, QPoint()), button->size());
            EXPECT_TRUE(box->rect().contains(at)) << width << button->objectName().toStdString();
            // Buttons are never squeezed below their size hint. Where they do not fit, they wrap
            // instead.
            EXPECT_GE(button->width(), button->sizeHint().width()) << width;
        }
        QLabel *message = box->messageLabel();
        EXPECT_GE(message->width(), message->minimumSizeHint().width()) << width;
        EXPECT_GE(message->height(), message->heightForWidth(message->width())) << width;
    }
}

TEST_F(StatusBoxes, AWordWiderThanTheLineBreaksAndSetsNoLeastWidth)
{
    // A server's detail holds a response code that no space breaks.
    const QString message = QStringLiteral("Login refused.\nDetail: [AUTHENTICATIONFAILED_BY_POLICY] Invalid "
                                           "credentials (Failure)");
    auto *box = host(new StatusAlert(PnStatusTone::error(), IconName::errorOutline, message), 720);
    QLabel *label = box->messageLabel();
    // This is the pixel width of the one token that no space can break.
    const int word = label->fontMetrics().horizontalAdvance(QStringLiteral("[AUTHENTICATIONFAILED_BY_POLICY]"));
    // The label's least width stays below the word's width, so the long word never forces a
    // minimum width on the box.
    EXPECT_LT(label->minimumSizeHint().width(), word);
    EXPECT_EQ(label->text(), message) << "whole where the word fits";

    // The window is half the word wide plus the 32 of margins plus 60, which leaves the label
    // narrower than the word.
    const int narrow = word / 2 + 32 + 60;
    window.resize(narrow, 600);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(box->width(), narrow - 32);
    EXPECT_EQ(box->message(), message);
    // The shown text gains zero-width spaces (U+200B) as break points. Removing them gives back
    // the message, while message() keeps the original.
    EXPECT_EQ(QString(label->text()).remove(QChar(0x200B)), message);
    EXPECT_LT(label->width(), word);
    // Every line of the shown text fits the label, and the label is as tall as its lines.
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 1 << 20),
                                                           Qt::TextWordWrap, label->text());
    EXPECT_LE(needed.width(), label->width());
    EXPECT_GE(label->height(), needed.height());
    EXPECT_GE(box->height(), box->heightForWidth(box->width()));

    window.resize(720, 600);
    QApplication::processEvents();
    QApplication::processEvents();
    // Widening the window back removes the inserted breaks.
    EXPECT_EQ(label->text(), message) << "the breaks go again when the line is wide";
}

TEST_F(StatusBoxes, AButtonWiderThanTheBoxWrapsItsTextAndJoinsItWhenThereIsRoom)
{
    const QString always = QStringLiteral("Всегда для этого отправителя");
    auto *show = new QPushButton(QStringLiteral("Показать"));
    auto *sender = new QPushButton(always);
    // This is the width the button needs with its text on one line.
    const int whole = sender->sizeHint().width();
    // The window is the whole width plus 24, so the box, 32 narrower, is 8 narrower than the
    // button and its text has to wrap.
    auto *box = host(new StatusAlert(PnStatusTone::neutral(), IconName::hideImage, QStringLiteral("Картинки скрыты."),
                                     {show, sender}),
                     whole + 32 + 32 - 40);
    QApplication::processEvents();
    QApplication::processEvents();
    // Wrapping replaces a space with a newline and changes no other character.
    EXPECT_TRUE(sender->text().contains(u'\n'));
    EXPECT_EQ(QString(sender->text()).replace(u'\n', u' '), always);
    EXPECT_TRUE(box->rect().contains(QRect(sender->mapTo(box, QPoint()), sender->size())));
    EXPECT_GE(sender->width(), sender->sizeHint().width());
    EXPECT_GE(sender->height(), sender->sizeHint().height());
    EXPECT_GE(box->height(), box->heightForWidth(box->width()));

    // A text set anew (a language switch) is the one that wraps from then on.
    sender->setText(QStringLiteral("Immer für diesen Absender anzeigen"));
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(QString(sender->text()).replace(u'\n', u' '), QStringLiteral("Immer für diesen Absender anzeigen"));

    window.resize(720, 600);
    QApplication::processEvents();
    QApplication::processEvents();
    // At 720 the new text is whole again, and the button that never wrapped is unchanged.
    EXPECT_EQ(sender->text(), QStringLiteral("Immer für diesen Absender anzeigen"));
    EXPECT_EQ(show->text(), QStringLiteral("Показать"));
}

TEST(ButtonWrap, ACountInBracketsStaysWithTheWordBeforeIt)
{
    QPushButton button(QStringLiteral("Сохранить выбранные (2)"));
    // The least width is the one the wrapped text needs, which is below the width of the whole
    // text.
    const int least = leastButtonWidth(&button);
    EXPECT_LT(least, wholeButtonWidth(&button));
    // fitButtonText returns whether it changed the text: true here, true again on the way back to
    // whole, and false at 1000, where the text is already whole.
    EXPECT_TRUE(fitButtonText(&button, least));
    // The break falls after the first word, and the count in brackets stays with the word before
    // it.
    EXPECT_EQ(button.text(), QStringLiteral("Сохранить\nвыбранные (2)"));
    EXPECT_LE(button.sizeHint().width(), least);
    // Even where both words would fit on the first line but the count would not.
    QPushButton twoWords(QStringLiteral("Save selected (12)"));
    // Two pixels short of whole, "selected" alone would still fit on the first line but "(12)"
    // would not. So the break goes before "selected" to keep it with its count.
    fitButtonText(&twoWords, wholeButtonWidth(&twoWords) - 2);
    EXPECT_EQ(twoWords.text(), QStringLiteral("Save\nselected (12)"));
    EXPECT_TRUE(fitButtonText(&button, wholeButtonWidth(&button)));
    EXPECT_EQ(button.text(), QStringLiteral("Сохранить выбранные (2)"));
    EXPECT_FALSE(fitButtonText(&button, 1000));
}

TEST_F(StatusBoxes, AnnouncedWhenShownAndWhenTheMessageChanges)
{
    // Offscreen, Qt's accessibility is never active, so updateAccessibility drops the alert before
    // any update handler; the box tells each announcement it hands to it.
    auto *box = new StatusAlert(PnStatusTone::error(), IconName::errorOutline, QStringLiteral("First"));
    QSignalSpy announced(box, &StatusAlert::announced);
    EXPECT_EQ(announced.size(), 0);
    // Being shown through host is the first announcement.
    host(box, 500);
    EXPECT_EQ(announced.size(), 1);
    box->setMessage(QStringLiteral("Second"));
    EXPECT_EQ(announced.size(), 2);
    // The accessible name follows the message.
    EXPECT_EQ(box->accessibleName(), QStringLiteral("Second"));
    // Setting the same message again announces nothing.
    box->setMessage(QStringLiteral("Second"));
    EXPECT_EQ(announced.size(), 2) << "the same message again is not news";
    box->hide();
    // A change made while hidden is held back and announced on the next show.
    box->setMessage(QStringLiteral("Third"));
    EXPECT_EQ(announced.size(), 2) << "hidden: told when shown";
    box->show();
    EXPECT_EQ(announced.size(), 3);
}

TEST_F(StatusBoxes, MascotPicksItsPictureBySize)
{
    const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
    const struct {
        MascotPose pose;
        qreal size;
        const char *path;
    } cases[] = {
        {MascotPose::empty, 56, "assets/mascot/404-320.webp"},
        {MascotPose::error, 160, "assets/mascot/stop-320.webp"},
        {MascotPose::error, 161, "assets/mascot/stop.webp"},
        {MascotPose::soon, nan, "assets/mascot/soon.webp"},
    };
    for (const auto &c : cases) {
        // The size picks the picture: up to 160 takes the 320 file and 161 takes the full one. NaN
        // also takes the full one.
        EXPECT_EQ(Mascot::picturePath(c.pose, c.size), QLatin1String(c.path)) << c.size;
        // Every chosen path exists in the Qt resources under ":/" and decodes.
        const QImage picture(QStringLiteral(":/") + QLatin1String(c.path));
        EXPECT_FALSE(picture.isNull()) << c.path;
    }
    // A mascot's size hint is a square of the size it was given.
    EXPECT_EQ(Mascot(MascotPose::empty, 140, Qt::white).sizeHint(), QSize(140, 140));
    // Not a number: the full picture at its own width.
    EXPECT_EQ(Mascot(MascotPose::soon, nan, Qt::white).sizeHint().width(),
              QImage(QStringLiteral(":/assets/mascot/soon.webp")).width());
}

TEST_F(StatusBoxes, MascotTakesTheSurfaceColour)
{
    const QColor surface(0xFD, 0xE5, 0xE2);
    Mascot mascot(MascotPose::error, 56, surface);
    mascot.resize(mascot.sizeHint());
    const QImage drawn = mascot.grab().toImage();
    // The grab is the mascot's own 56 pixels wide.
    ASSERT_EQ(drawn.width(), 56);
    // The picture's white corner shows the surface, not white.
    EXPECT_EQ(drawn.pixelColor(1, 1).rgb(), surface.rgb());
    // The mascot has no accessible name and is marked invisible to assistive technology, and so is
    // the header mascot.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(&mascot);
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->text(QAccessible::Name).isEmpty());
    EXPECT_TRUE(face->state().invisible);
    HeaderMascot header(44);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&header)->state().invisible);
}

TEST_F(StatusBoxes, UndecodablePictureKeepsTheBoxAsItIs)
{
    auto *box = host(new MailErrorAlert(MailErrorKind::server, false, [] {}), 400);
    QApplication::processEvents();
    // Box size and mascot geometry are recorded before pointing the mascot at a picture that does
    // not exist.
    const QSize before = box->size();
    const QRect mascotBefore = box->mascot()->geometry();
    box->mascot()->setPicturePath(QStringLiteral("assets/mascot/no-such-picture.webp"));
    QApplication::processEvents();
    // Painting must not throw even without a picture.
    EXPECT_NO_THROW(box->grab());
    // Neither the mascot's place nor the box's size moves, and the retry button stays visible.
    EXPECT_EQ(box->mascot()->geometry(), mascotBefore);
    EXPECT_EQ(box->size(), before);
    EXPECT_TRUE(byKey<QPushButton>(box, QStringLiteral("mailError.retry"))->isVisible());
    // A Mascot on its own: the same square, drawn empty.
    Mascot lonely(MascotPose::empty, 200, Qt::white);
    lonely.setPicturePath(QStringLiteral("assets/mascot/no-such-picture.webp"));
    // On its own, the mascot still reports the square of its given size.
    EXPECT_EQ(lonely.sizeHint(), QSize(200, 200));
    EXPECT_NO_THROW(lonely.grab());
}

TEST_F(StatusBoxes, EmptyStateScrollsWhenCrampedAndKeepsItsColumnNarrow)
{
    // A factory, so each half of the test gets a fresh, separately deleted state.
    auto makeState = [] {
        return new EmptyState(QStringLiteral("No messages in this folder"),
                              new QPushButton(QStringLiteral("Refresh")), 200, QColor(0xF4, 0xF7, 0xF8));
    };
    auto *state = makeState();
    // At 300 by 300 the content does not fit, so the vertical scroll range is above zero.
    state->resize(300, 300);
    state->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(state));
    EXPECT_GT(state->verticalScrollBar()->maximum(), 0) << "too small: it scrolls";
    delete state;

    state = makeState();
    // With ample room there is no scrolling.
    state->resize(1000, 700);
    state->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(state));
    QApplication::processEvents();
    EXPECT_EQ(state->verticalScrollBar()->maximum(), 0);
    // The column is capped at kMaxColumnWidth but still wider than 300.
    EXPECT_LE(state->column()->width(), EmptyState::kMaxColumnWidth);
    EXPECT_GT(state->column()->width(), 300);
    // Centred: as much room on either side.
    const QRect column(state->column()->mapTo(state, QPoint(0, 0)), state->column()->size());
    // column.right() is inclusive, so width - right - 1 is the right-hand margin. It must match
    // the left margin within 2 pixels.
    EXPECT_NEAR(column.left(), state->width() - column.right() - 1, 2);
    // An EmptyState shows the 404 picture with no size suffix in its path.
    EXPECT_EQ(state->mascot()->picturePath(), QStringLiteral("assets/mascot/404.webp"));
    EXPECT_EQ(byKey<QLabel>(state, QStringLiteral("emptyState.title"))->alignment() & Qt::AlignHCenter,
              Qt::AlignHCenter);
    delete state;
}

} // namespace
} // namespace pelnor
