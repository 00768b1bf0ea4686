// The composition root's wiring on a temporary store and the in-memory mail server: the queue
// drains before a sync reads, new mail reaches the notifier once, the signature migration and
// the launch tap run after the first account load, and screens see the root's instances.
#include "app_fakes.h"

#include "drafting/compose_service.h"
#include "notify/mail_checker.h"
#include "support/event_loop.h"
#include "support/temp_mail_store.h"
#include "sync/mail_actions.h"
#include "ui/common/message_selection.h"
#include "ui/compose/compose_launcher.h"
#include "ui/compose/compose_platform.h"
#include "ui/context/ui_services.h"
#include "ui/search/mail_search.h"
#include "ui/view/message_platform.h"

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

namespace {

const QString kInbox = QStringLiteral("INBOX");

// The Message-Id is derived from the subject, so headers with different subjects are distinct
// messages. The date is fixed.
MessageHeader header(const QString &subject, MailFlags flags = {})
{
    MessageHeader h;
    h.from = Address{QStringLiteral("Ann"), QStringLiteral("ann@example.org")};
    h.subject = subject;
    h.date = 1000;
    h.flags = flags;
    h.messageId = QStringLiteral("<%1@example.org>").arg(subject);
    return h;
}

// Finds the account's local folder whose path is INBOX and lists its rows. An account without such
// a folder gives an empty list.
QList<MessageRow> inboxRows(AppServices &services, const QString &accountId)
{
    for (const LocalFolder &folder : syncWait(services.store().folders(accountId))) {
        if (folder.path == kInbox) {
            MessageQuery query;
            query.folderId = folder.id;
            return syncWait(services.store().messages(query));
        }
    }
    return {};
}

// Returns the index of the first log entry that starts with prefix, or -1. Tests use it to compare
// the order of server calls.
int indexOf(const QStringList &log, const QString &prefix)
{
    for (int i = 0; i < log.size(); ++i) {
        if (log[i].startsWith(prefix))
            return i;
    }
    return -1;
}

} // namespace

TEST(AppServicesTest, ScreensGetTheRootsOwnInstances)
{
    ServicesWorld world;
    AppServices &services = world.build();
    const UiServices &screens = services.screens();
    // Each lookup must return the very object the root owns, compared by address, not an equal
    // copy.
    EXPECT_EQ(&screens.get<AppSettings>(), &services.settings());
    EXPECT_EQ(&screens.get<MailStore>(), &services.store());
    EXPECT_EQ(&screens.get<AccountService>(), &services.accounts());
    EXPECT_EQ(&screens.get<Authenticator>(), &services.authenticator());
    EXPECT_EQ(&screens.get<SyncEngine>(), &services.engine());
    EXPECT_EQ(&screens.get<MailActions>(), &services.actions());
    EXPECT_EQ(&screens.get<MessageSelection>(), &services.selection());
    EXPECT_EQ(&screens.get<MailboxService>(), &services.mailbox());
    EXPECT_EQ(&screens.get<MailSearch>(), &services.search());
    EXPECT_EQ(&screens.get<MessagePlatform>(), &services.messagePlatform());
    EXPECT_EQ(&screens.get<ComposeService>(), &services.compose());
    EXPECT_EQ(&screens.get<ComposeLauncher>(), &services.composer());
    EXPECT_EQ(&screens.get<ComposePlatform>(), &services.composePlatform());
    EXPECT_EQ(&screens.get<Notifier>(), &services.notifier());
}

TEST(AppServicesTest, AFlagChangeQueuedOfflineReachesTheServerBeforeTheNextRefreshListsFolders)
{
    ServicesWorld world;
    world.server->addFolder(kInbox, FolderRole::inbox);
    world.server->addMessage(kInbox, header(QStringLiteral("hello")));
    world.addAccount(QStringLiteral("a"), QStringLiteral("anna"));
    AppServices &services = world.build();
    // The first refresh brings the single server message into the local store, so markRead has a
    // row to act on.
    syncWait(services.mailbox().refresh());
    const QList<MessageRow> rows = inboxRows(services, QStringLiteral("a"));
    ASSERT_EQ(rows.size(), 1);

    // With every connect failing, markRead can only queue the change. settle lets pending store
    // work finish before the test checks that no setFlags call was made.
    world.server->failAlways(QStringLiteral("connect"), MailException(MailErrorKind::network));
    syncWait(services.actions().markRead(rows, true));
    settle(services.store());
    EXPECT_EQ(indexOf(world.server->log, QStringLiteral("setFlags")), -1);

    world.server->failAlways(QStringLiteral("connect"), std::nullopt);
    world.server->log.clear();
    // The next refresh must replay the queued change first, so setFlags has to appear in the log
    // before listFolders.
    syncWait(services.mailbox().refresh());
    const QStringList log = world.server->log;
    const int flags = indexOf(log, QStringLiteral("setFlags"));
    ASSERT_GE(flags, 0) << log.join(u'\n').toStdString();
    EXPECT_LT(flags, indexOf(log, QStringLiteral("listFolders"))) << log.join(u'\n').toStdString();
}

TEST(AppServicesTest, NewInboxMailIsAnnouncedOnceAndAFailingNotifierFailsNoSync)
{
    // Runs twice; with the failing notifier, its exception must not surface as a mailbox error or
    // stop the new row from being stored.
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failing notifier" : "working notifier");
        ServicesWorld world;
        world.notifier->fail = failing;
        world.server->addFolder(kInbox, FolderRole::inbox);
        world.server->addMessage(kInbox, header(QStringLiteral("old")));
        world.addAccount(QStringLiteral("a"), QStringLiteral("anna"));
        AppServices &services = world.build();
        // A folder's first sync announces nothing.
        syncWait(services.mailbox().refresh());
        world.server->addMessage(kInbox, header(QStringLiteral("new")));
        syncWait(services.mailbox().refresh());
        // The announcement may arrive after refresh returns, so the test polls for it. The
        // expected single row is the "new" message only.
        ASSERT_TRUE(eventually([&] { return world.notifier->calls.size() == 1; }));
        EXPECT_EQ(world.notifier->calls.first(), std::make_pair(QStringLiteral("a"), 1));
        EXPECT_TRUE(services.mailbox().errors().isEmpty());
        EXPECT_EQ(inboxRows(services, QStringLiteral("a")).size(), 2);

        // A further refresh with nothing new must not announce anything again.
        syncWait(services.mailbox().refresh());
        settle(services.store());
        EXPECT_EQ(world.notifier->calls.size(), 1);
    }
}

TEST(AppServicesTest, ALegacySignatureBecomesANamedSignatureAtStart)
{
    ServicesWorld world;
    // a starts with a signature in the account's own field, while b has none. After build, a's
    // text is a named signature in settings and b has no signature.
    world.addAccount(QStringLiteral("a"), QStringLiteral("anna"), QStringLiteral("Anna\n-- \nPelnor"));
    world.addAccount(QStringLiteral("b"), QStringLiteral("boris"));
    AppServices &services = world.build();

    const std::optional<MailSignature> chosen = services.settings().signatureFor(QStringLiteral("a"));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->text(), QStringLiteral("Anna\n-- \nPelnor"));
    EXPECT_FALSE(services.settings().signatureFor(QStringLiteral("b")));
    // The second load shows the accounts as the migration left them.
    for (const Account &account : services.accounts().accounts())
        EXPECT_TRUE(account.signature.isEmpty()) << account.id.toStdString();
}

TEST(AppServicesTest, ALaunchTapForTheSecondAccountSelectsItsInbox)
{
    ServicesWorld world;
    world.server->addFolder(kInbox, FolderRole::inbox);
    world.addAccount(QStringLiteral("a"), QStringLiteral("anna"));
    world.addAccount(QStringLiteral("b"), QStringLiteral("boris"));
    // Both accounts were synced in an earlier run.
    for (const char *id : {"a", "b"}) {
        RemoteFolder inbox;
        inbox.path = kInbox;
        inbox.delimiter = QStringLiteral("/");
        inbox.role = FolderRole::inbox;
        QList<RemoteFolder> folders;
        folders.append(inbox);
        syncWait(world.store->upsertFolders(QString::fromLatin1(id), folders));
    }

    // The tap names account b. After the first account load, the mailbox selects a folder of b;
    // the test polls because the selection happens in the background.
    AppServices &services = world.build(NotificationTap(QStringLiteral("b")));
    ASSERT_TRUE(eventually([&] { return services.mailbox().selectedFolder().has_value(); }));
    EXPECT_EQ(services.mailbox().selectedFolder()->accountId, QStringLiteral("b"));
}
