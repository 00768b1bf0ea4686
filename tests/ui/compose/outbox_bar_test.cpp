// The outbox bar over a source whose listings the test answers one by one: what it shows per
// item state, the tones, the buttons, when it reloads, and which reload wins.

#include "l10n/l10n.h"
#include "support/by_key.h"
#include "support/event_loop.h"
#include "ui/common/elided_label.h"
#include "ui/common/mail_error_text.h"
#include "ui/common/status_tone.h"
#include "ui/compose/outbox_bar.h"

#include <QCoroSignal>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace pelnor {
namespace {

using test::byKey;
using test::settle;
using test::waitUntil;

// One pending listing: answered with items or a failure when the test says so.
class Listing : public QObject
{
    Q_OBJECT
public:
    // Stores the items and emits done, which resumes the outbox() coroutine waiting on this
    // listing.
    void answer(QList<OutboxItem> items)
    {
        result = std::move(items);
        Q_EMIT done();
    }
    // Marks the listing failed; the resumed coroutine then throws instead of returning items.
    void fail()
    {
        failed = true;
        Q_EMIT done();
    }
    QList<OutboxItem> result;
    bool failed = false;
Q_SIGNALS:
    void done();
};

// Each outbox() call parks a new Listing in pending and stays suspended until the test answers or
// fails it. So the size of pending counts the reloads the bar has asked for. resend and discard
// only record their calls in order.
class FakeOutbox final : public OutboxSource
{
public:
    QCoro::Task<QList<OutboxItem>> outbox() override
    {
        auto listing = std::make_shared<Listing>();
        pending.push_back(listing);
        co_await qCoro(listing.get(), &Listing::done);
        // The thrown error is what the bar receives as a failed reload.
        if (listing->failed)
            throw std::runtime_error("unreadable queue");
        co_return listing->result;
    }
    QCoro::Task<void> resend(qint64 id) override
    {
        calls.append(QStringLiteral("resend:") + QString::number(id));
        co_return;
    }
    QCoro::Task<void> discard(qint64 id) override
    {
        calls.append(QStringLiteral("discard:") + QString::number(id));
        co_return;
    }
    // Answers the oldest pending listing.
    void answer(QList<OutboxItem> items)
    {
        // ASSERT_FALSE in a void function returns from it early, so an empty queue fails the test
        // without popping.
        ASSERT_FALSE(pending.empty());
        auto listing = pending.front();
        pending.pop_front();
        listing->answer(std::move(items));
        // Lets the bar take in the result before the test checks the widgets.
        settle();
    }
    // The bar answers changed by asking for a new listing, which the test must then answer.
    void notify() { Q_EMIT changed(); }

    std::deque<std::shared_ptr<Listing>> pending;
    QStringList calls;
};

// Every item has the same single named recipient; the error kind and failed flag are optional.
OutboxItem item(qint64 id, const QString &subject, std::optional<MailErrorKind> kind = {}, bool failed = false)
{
    OutboxItem out;
    out.id = id;
    out.subject = subject;
    out.recipients = {Address{QStringLiteral("Anna"), QStringLiteral("anna@example.org")}};
    out.errorKind = kind;
    out.failed = failed;
    return out;
}

// The bar asks for a listing as it is built, so each test starts with one listing pending; its
// first answer call answers that listing.
class Outbox : public ::testing::Test
{
protected:
    Outbox()
    {
        // English texts, so the expected strings below match.
        L10n::use(QLocale(QLocale::English));
        auto *column = new QVBoxLayout(&window);
        bar = new OutboxBar(&source, &window);
        column->addWidget(bar);
        column->addStretch(1);
        window.resize(760, 500);
        window.show();
        // Waiting for exposure makes isVisible and the geometry checks reflect a shown window.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QString title() { return byKey<QLabel>(bar, QStringLiteral("compose.outbox.title"))->text(); }
    QWidget *block(qint64 id)
    {
        return byKey<QWidget>(bar, QStringLiteral("compose.outbox.item.") + QString::number(id));
    }
    QString state(qint64 id) { return byKey<QLabel>(block(id), QStringLiteral("compose.outbox.state"))->text(); }
    // Counts only visible item blocks whose name has the item prefix, so hidden blocks left in the
    // tree are ignored.
    int blocks()
    {
        int n = 0;
        for (QWidget *w : bar->findChildren<QWidget *>())
            n += w->objectName().startsWith(QLatin1String("compose.outbox.item.")) && w->isVisible();
        return n;
    }

    FakeOutbox source;
    QWidget window;
    OutboxBar *bar;
};

TEST_F(Outbox, WaitingAndFailedItemsInTheirTones)
{
    source.answer({});
    // An empty outbox hides the bar and collapses its size hint to zero, so it takes no room in
    // the column.
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->sizeHint(), QSize(0, 0));

    source.notify();
    source.answer({item(1, QStringLiteral("Offline hello"))});
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(title(), "Outbox: 1");
    // An item without an error kind only waits and raises no warning.
    EXPECT_FALSE(bar->warning());
    EXPECT_EQ(state(1), "waiting for a connection");

    source.notify();
    source.answer({item(1, QStringLiteral("Offline hello"), MailErrorKind::network)});
    EXPECT_TRUE(bar->warning());
    EXPECT_EQ(state(1), "Not sent: " + mailErrorText(L10n::current(), MailErrorKind::network));

    // Four: three listed, and a failed fourth alone turns the box to warning.
    source.notify();
    // Only the first three items get blocks. The hidden fourth is failed with authFailed, and that
    // alone turns on the warning.
    source.answer({item(1, "a"), item(2, "b"), item(3, "c"), item(4, "d", MailErrorKind::authFailed, true)});
    EXPECT_EQ(title(), "Outbox: 4");
    EXPECT_EQ(blocks(), 3);
    EXPECT_TRUE(bar->warning());
    // The fourth is not listed, but a line under the list says that it is there.
    auto *more = byKey<QLabel>(bar, QStringLiteral("compose.outbox.more"));
    EXPECT_TRUE(more->isVisible());
    EXPECT_EQ(more->text(), "More in the outbox: 1");

    // An empty subject names the recipients.
    OutboxItem unnamed = item(5, QString());
    unnamed.recipients.append(Address{QString(), QStringLiteral("boris@example.ru")});
    source.notify();
    source.answer({unnamed});
    // With nothing beyond the listed items, the "more" line is not created at all.
    EXPECT_FALSE(test::hasKey(bar, QStringLiteral("compose.outbox.more")));
    EXPECT_EQ(byKey<ElidedLabel>(block(5), QStringLiteral("compose.outbox.subject"))->text(),
              "Anna <anna@example.org>, boris@example.ru");
}

TEST_F(Outbox, ButtonsCallTheSourceAndUnreadableItemsCanOnlyGo)
{
    OutboxItem broken;
    broken.id = 9;
    broken.unreadable = true;
    // The unreadable item has only an id set.
    source.answer({item(7, "x"), broken});
    QTest::mouseClick(byKey<QPushButton>(block(7), QStringLiteral("compose.outbox.sendAgain")), Qt::LeftButton);
    QTest::mouseClick(byKey<QPushButton>(block(7), QStringLiteral("compose.outbox.discard")), Qt::LeftButton);
    EXPECT_EQ(state(9), "This message can't be read");
    EXPECT_TRUE(bar->warning());
    // An unreadable item offers no "Send again"; discard is its only way out.
    EXPECT_TRUE(block(9)->findChildren<QPushButton *>(QStringLiteral("compose.outbox.sendAgain")).isEmpty());
    QTest::mouseClick(byKey<QPushButton>(block(9), QStringLiteral("compose.outbox.discard")), Qt::LeftButton);
    // The calls come in click order and carry the item ids.
    EXPECT_EQ(source.calls, (QStringList{"resend:7", "discard:7", "discard:9"}));

    source.notify();
    source.answer({});
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(Outbox, ButtonsStandOneUnderTheOtherWhenThePaneIsTooNarrowForBoth)
{
    L10n::use(QLocale(QLocale::Russian));
    source.answer({item(1, QStringLiteral("x"))});
    auto *again = byKey<QPushButton>(block(1), QStringLiteral("compose.outbox.sendAgain"));
    auto *discard = byKey<QPushButton>(block(1), QStringLiteral("compose.outbox.discard"));
    // At 760 pixels the buttons sit side by side, and at 264 they stack. At either width each
    // button keeps at least its size-hint width and stays inside the block's right edge.
    for (const auto &[width, stacked] : {std::pair{760, false}, {264, true}}) {
        window.resize(width, 500);
        settle();
        for (QPushButton *button : {again, discard}) {
            EXPECT_GE(button->width(), button->sizeHint().width()) << width;
            EXPECT_LE(button->geometry().right(), block(1)->width() - 1) << width;
        }
        // Stacked means the discard button lies below "Send again".
        EXPECT_EQ(discard->y() > again->y(), stacked) << width;
    }
}

TEST_F(Outbox, ReloadsOnceWhenTheMailboxStopsBeingBusy)
{
    source.answer({});
    // Neither busy counts nor a zero without an earlier busy state start a reload.
    for (const int busy : {0, 2, 1, 2})
        bar->onMailbox(busy);
    EXPECT_TRUE(source.pending.empty());
    // Going from busy to zero starts exactly one reload; a repeated zero does not add another.
    bar->onMailbox(0);
    EXPECT_EQ(source.pending.size(), 1u);
    bar->onMailbox(0);
    EXPECT_EQ(source.pending.size(), 1u);
}

TEST_F(Outbox, TheNewestReloadWinsAndFailuresKeepTheList)
{
    source.answer({item(1, "old")});
    source.notify();
    source.notify();
    ASSERT_EQ(source.pending.size(), 2u);
    // Local shared pointers keep both listings alive after pending is cleared, so the test answers
    // them directly and out of order.
    auto older = source.pending.front();
    auto newer = source.pending.back();
    source.pending.clear();
    newer->answer({item(2, "newer")});
    // The older listing is answered after the newer one, yet its result must not replace the newer
    // list.
    older->answer({item(3, "older")});
    settle();
    ASSERT_EQ(bar->items().size(), 1);
    EXPECT_EQ(bar->items().first().id, 2);

    source.notify();
    // A failed reload keeps the list from the last success.
    source.pending.front()->fail();
    source.pending.clear();
    settle();
    EXPECT_EQ(bar->items().first().id, 2);

    // A listing that ends after the bar is gone touches nothing.
    source.notify();
    auto late = source.pending.front();
    source.pending.clear();
    // The bar is deleted while its listing is still pending. Answering it afterwards must leave
    // the test without a crash.
    delete bar;
    late->answer({item(4, "late")});
    settle();
}

} // namespace
} // namespace pelnor

#include "outbox_bar_test.moc"
