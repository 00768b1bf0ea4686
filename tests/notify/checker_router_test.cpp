// Which new messages are announced, and where a click on a notification leads.

#include "notify/mail_checker.h"
#include "notify/notification_router.h"
#include "support/sample_data.h"
#include "support/sync_wait.h"

#include "notify_fakes.h"

#include <QCoroTimer>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace pelnor {
namespace {

using test::RecordingNotifier;
using test::SampleData;
using test::syncWait;

// The checker reads from the sample store and announces through a notifier that only records its
// calls and can be made to throw.
class MailCheckerTest : public ::testing::Test
{
protected:
    // Each call bumps the counter, so subjects run "New 1", "New 2" and so on, and every row is
    // distinct.
    MessageRow add(const Account &account, const QString &path, MailFlags flags = {})
    {
        return sample.addMessage(account, path, Address{QStringLiteral("Eve"), QStringLiteral("eve@example.org")},
                                 QStringLiteral("New %1").arg(++m_count), sample.now(), flags);
    }

    SampleData sample;
    RecordingNotifier notifier;
    // This member is declared after sample and notifier, and members initialise in declaration
    // order, so both exist when the checker takes references to them.
    MailChecker checker{sample.temp.store(), notifier, *sample.settings};

private:
    int m_count = 0;
};

// Of five rows, only fresh and second are unseen and in anna's INBOX. They go out in a single
// notifier call, in input order. A repeat with the same rows returns 0, because their ids were
// recorded the first time.
TEST_F(MailCheckerTest, AnnouncesOnlyUnseenInboxRowsOfTheAccountOnce)
{
    const MessageRow fresh = add(sample.anna, QStringLiteral("INBOX"));
    const MessageRow seen = add(sample.anna, QStringLiteral("INBOX"), {MailFlag::seen});
    // This row is excluded because it is not in INBOX, even though it is unseen and belongs to
    // anna.
    const MessageRow archived = add(sample.anna, QStringLiteral("Archive"));
    // This row is excluded because it belongs to another account, even though it is in INBOX.
    const MessageRow other = add(sample.boris, QStringLiteral("INBOX"));
    const MessageRow second = add(sample.anna, QStringLiteral("INBOX"));
    const QList<MessageRow> rows{fresh, seen, archived, other, second};

    EXPECT_EQ(syncWait(checker.notifyNew(sample.anna, rows)), 2);
    ASSERT_EQ(notifier.calls.size(), 1);
    EXPECT_EQ(notifier.calls[0].second, (QList<MessageRow>{fresh, second}));
    // The same rows again: nothing is new, and no second notifier call is made.
    EXPECT_EQ(syncWait(checker.notifyNew(sample.anna, rows)), 0);
    EXPECT_EQ(notifier.calls.size(), 1);
}

// Both the global switch and the per-account switch silence the checker. Neither case records the
// rows as notified.
TEST_F(MailCheckerTest, NothingWhenNotificationsAreOffAnywhere)
{
    const QList<MessageRow> rows{add(sample.anna, QStringLiteral("INBOX"))};
    sample.settings->setNotificationsOn(false);
    EXPECT_FALSE(checker.wants(sample.anna));
    EXPECT_EQ(syncWait(checker.notifyNew(sample.anna, rows)), 0);
    sample.settings->setNotificationsOn(true);
    // This is a copy of anna with copyWith's second argument false. The test expects it to be
    // silenced while the global switch is on.
    const Account quiet = sample.anna.copyWith(std::nullopt, false);
    EXPECT_EQ(syncWait(checker.notifyNew(quiet, rows)), 0);
    EXPECT_TRUE(notifier.calls.isEmpty());
    // Because nothing was recorded, these rows could still be announced once notifications are on
    // again.
    EXPECT_TRUE(checker.notifiedIds().isEmpty());
}

// Both tasks are created before either is awaited. A sum of 1 and a single notifier call show the
// row was claimed by only one of them.
TEST_F(MailCheckerTest, ConcurrentChecksAnnounceARowOnce)
{
    const QList<MessageRow> rows{add(sample.anna, QStringLiteral("INBOX"))};
    auto first = checker.notifyNew(sample.anna, rows);
    auto second = checker.notifyNew(sample.anna, rows);
    const int a = syncWait(std::move(first));
    const int b = syncWait(std::move(second));
    EXPECT_EQ(a + b, 1);
    EXPECT_EQ(notifier.calls.size(), 1);
}

// The id is recorded even though the notifier throws, so a later check does not retry the
// announcement.
TEST_F(MailCheckerTest, AFailedNotificationStillCountsAsAnnounced)
{
    const MessageRow row = add(sample.anna, QStringLiteral("INBOX"));
    notifier.fail = true;
    // The notifier's runtime_error propagates out of notifyNew through syncWait.
    EXPECT_THROW(syncWait(checker.notifyNew(sample.anna, {row})), std::runtime_error);
    EXPECT_TRUE(checker.notifiedIds().contains(row.id));
    notifier.fail = false;
    EXPECT_EQ(syncWait(checker.notifyNew(sample.anna, {row})), 0);
}

// Folder lists by account and a log of what the router asked for.
class FakeMailbox final : public RouterMailbox
{
public:
    // foldersOf reads this map; an account with no entry yields an empty list.
    QMap<QString, QList<LocalFolder>> folders;
    // Served from the first reload on.
    QMap<QString, QList<LocalFolder>> afterReload;
    // The router's calls in the order they were made; the tests compare it verbatim.
    QStringList log;

    QList<LocalFolder> foldersOf(const QString &accountId) const override
    {
        return folders.value(accountId);
    }
    QCoro::Task<void> reloadFolders() override
    {
        log.append(QStringLiteral("reload"));
        // Each reload copies every afterReload entry into folders, replacing any existing list for
        // that account.
        for (auto it = afterReload.begin(); it != afterReload.end(); ++it)
            folders.insert(it.key(), it.value());
        co_return;
    }
    QCoro::Task<void> select(LocalFolder folder) override
    {
        log.append(QStringLiteral("select %1").arg(folder.path));
        // One turn of the event loop, so an awaiting caller is seen to wait.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        // This is only logged after the zero-length sleep, so a caller that does not await select
        // sees just the "select" entry at first.
        log.append(QStringLiteral("selected %1").arg(folder.path));
    }
    QCoro::Task<void> open(MessageRow row) override
    {
        log.append(QStringLiteral("open %1").arg(row.subject));
        co_return;
    }
};

class RouterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PageStack::setAnimationsEnabled(false);
        // The fake is seeded with anna's folders from the sample store; no other account has any.
        mailbox.folders.insert(sample.anna.id, syncWait(sample.temp->folders(sample.anna.id)));
        // The root page gives a depth of 1, the level that open is expected to return the stack
        // to.
        stack.setRoot(new QLabel(QStringLiteral("main")));
        navigator.attach(&stack);
        // The router's window callback only counts raises, which the tests check.
        router.setShowWindow([this] { ++shown; });
    }

    SampleData sample;
    RecordingNotifier notifier;
    FakeMailbox mailbox;
    PageStack stack;
    NavigatorKey navigator;
    NotificationRouter router{notifier, mailbox, sample.temp.store(), navigator};
    int shown = 0;
};

// The router raises the window, pops the pushed page and starts selecting Projects. It opens the
// message without awaiting the selection, so "selected" is logged only later, on the event loop.
TEST_F(RouterTest, AStoredMessageClosesPagesSelectsItsFolderWithoutWaitingAndOpens)
{
    const MessageRow row = sample.addMessage(sample.anna, QStringLiteral("Projects"),
                                             Address{QString(), QStringLiteral("x@example.org")},
                                             QStringLiteral("Plan"), sample.now());
    auto page = stack.push(new QLabel(QStringLiteral("compose")));
    ASSERT_EQ(stack.depth(), 2);
    syncWait(router.open(NotificationTap(sample.anna.id, row.id)));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(stack.depth(), 1);
    // The message opened before the selection finished.
    EXPECT_EQ(mailbox.log,
              (QStringList{QStringLiteral("select Projects"), QStringLiteral("open Plan")}));
    // qWaitFor spins the event loop until the zero-length sleep in select ends and logs the third
    // entry.
    ASSERT_TRUE(QTest::qWaitFor([&] { return mailbox.log.size() == 3; }));
    EXPECT_EQ(mailbox.log.last(), QStringLiteral("selected Projects"));
}

TEST_F(RouterTest, ADeletedMessageOpensTheInbox)
{
    // Id 999999 is not in the store. The router falls back to INBOX and awaits the whole
    // selection; no open is logged.
    syncWait(router.open(NotificationTap(sample.anna.id, 999999)));
    EXPECT_EQ(mailbox.log, (QStringList{QStringLiteral("select INBOX"),
                                        QStringLiteral("selected INBOX")}));
}

// For an account that has no folders, the router reloads once and then stops: nothing is selected
// and nothing is opened.
TEST_F(RouterTest, AnUnknownAccountOnlyBringsTheWindowUp)
{
    // Row 1 exists, but it is another account's.
    syncWait(router.open(NotificationTap(QStringLiteral("gone"), 1)));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(mailbox.log, QStringList{QStringLiteral("reload")});
}

TEST_F(RouterTest, EmptyFolderListsWaitForOneReload)
{
    // take() empties anna's folder list until reload copies it back, so the router must reload
    // once before it can select INBOX.
    mailbox.afterReload.insert(sample.anna.id, mailbox.folders.take(sample.anna.id));
    // The tap carries no message id, so only the inbox is selected.
    syncWait(router.open(NotificationTap(sample.anna.id)));
    EXPECT_EQ(mailbox.log, (QStringList{QStringLiteral("reload"), QStringLiteral("select INBOX"),
                                        QStringLiteral("selected INBOX")}));
}

// The first start opens the launch tap, raising the window once. The second start must not
// subscribe again, so a single tapped signal raises the count by exactly one.
TEST_F(RouterTest, StartSubscribesOnceAndOpensTheLaunchTap)
{
    router.start(NotificationTap(sample.anna.id));
    router.start();
    EXPECT_EQ(shown, 1);
    // A tap for an unknown account still brings the window up.
    Q_EMIT notifier.tapped(NotificationTap(QStringLiteral("gone")));
    EXPECT_EQ(shown, 2);
    // Let the launch tap's selection finish.
    EXPECT_TRUE(QTest::qWaitFor([&] { return mailbox.log.contains(QStringLiteral("selected INBOX")); }));
}

} // namespace
} // namespace pelnor
