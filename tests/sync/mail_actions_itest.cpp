// A burst of mixed actions made offline, then one drain against the loopback Dovecot: the server
// ends as the store says, folder for folder and message for message.
#include "mail/imap_mail_backend.h"
#include "store/message_query.h"
#include "support/fake_authenticator.h"
#include "support/fake_mail_backend.h"
#include "support/fake_mail_sender.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"
#include "support/test_servers.h"
#include "sync/mail_actions.h"
#include "sync/pending_queue.h"

#include <gtest/gtest.h>

#include <random>

using namespace pelnor;
using namespace pelnor::test;
using namespace std::chrono_literals;

namespace {

// Builds a plain-text message whose subject m<n> and Message-ID are unique to n; the minute is n %
// 60 padded to two digits, so n = 7 gives 09:07 and n = 65 gives 09:05.
QByteArray message(int n)
{
    return QStringLiteral("From: Bob <bob@example.org>\r\nTo: ann@example.org\r\nSubject: m%1\r\n"
                          "Date: Tue, 5 Mar 2024 09:%2:00 +0000\r\nMessage-ID: <burst-%1@example.org>\r\n"
                          "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nBody %1\r\n")
        .arg(n)
        .arg(n % 60, 2, 10, QLatin1Char('0'))
        .toUtf8();
}

// The lines only in one of the lists, marked "+" (only in actual) and "-" (only in expected).
std::string difference(const QStringList &actual, const QStringList &expected)
{
    QStringList lines;
    for (const QString &line : actual) {
        // A line counts when its count differs, so a line twice in actual but once in expected is
        // marked "+".
        if (actual.count(line) != expected.count(line))
            lines << QStringLiteral("+ ") + line;
    }
    // A line missing from actual is marked "-"; one present with fewer copies is already caught by
    // the first loop.
    for (const QString &line : expected) {
        if (!actual.contains(line))
            lines << QStringLiteral("- ") + line;
    }
    // A line repeated in actual is added once per copy, so duplicates are removed before joining.
    lines.removeDuplicates();
    return lines.join(u'\n').toStdString();
}

// Each parameter is the seed of one burst.
class ActionsBurst : public testing::TestWithParam<unsigned>
{
protected:
    // Seeds 28 messages over five mailboxes, every third seen and every fifth flagged (n = 0 and n
    // = 15 are both), then stores what a first sync would have, and makes the offline server
    // refuse every connection.
    void SetUp() override
    {
        PELNOR_REQUIRE_TEST_SERVERS();
        servers = &TestServers::instance();
        login = servers->newAccount();
        const QStringList present = servers->mailboxes(login.user);
        // Only missing mailboxes are created, so a new account that already has some of them does
        // not hit a create error.
        for (const char *name : {"Archive", "Trash", "Junk", "Work"}) {
            if (!present.contains(QString::fromLatin1(name)))
                servers->createMailbox(login.user, QString::fromLatin1(name));
        }
        const struct {
            const char *mailbox;
            int count;
        } seed[] = {{"INBOX", 12}, {"Work", 6}, {"Trash", 4}, {"Junk", 3}, {"Archive", 3}};
        int n = 0;
        for (const auto &s : seed) {
            // n runs on across mailboxes, so the flag pattern continues: INBOX holds n 0 to 11 and
            // Work 12 to 17.
            for (int i = 0; i < s.count; ++i, ++n) {
                QStringList flags;
                if (n % 3 == 0)
                    flags << QStringLiteral("\\Seen");
                if (n % 5 == 0)
                    flags << QStringLiteral("\\Flagged");
                servers->addMessage(login.user, QString::fromLatin1(s.mailbox), message(n), flags);
            }
        }

        account.id = QStringLiteral("acc");
        account.email = login.address;
        account.login = login.user;
        account.imap = ServerConfig{servers->host(), servers->imapTlsPort(), Security::ssl};
        authenticator.passwords.insert(account.id, login.password);
        syncWait(temp->saveAccount(account));

        // What a first sync would have stored.
        auto backend = connected();
        const QList<RemoteFolder> remote = syncWait(backend->listFolders());
        syncWait(temp->upsertFolders(account.id, remote));
        for (const LocalFolder &folder : syncWait(temp->folders(account.id))) {
            const FolderStatus status = syncWait(backend->selectFolder(folder.path));
            const QList<MessageHeader> headers = syncWait(backend->fetchHeaders(folder.path, 1, std::nullopt));
            syncWait(temp->upsertHeaders(folder.id, headers));
            // Stays 0 for an empty folder; the highest uid fetched becomes the folder's last
            // synced uid.
            qint64 last = 0;
            for (const MessageHeader &header : headers)
                last = std::max(last, header.uid);
            syncWait(temp->updateFolderSync(folder.id, status.uidValidity, last, status.highestModSeq));
        }
        syncWait(backend->disconnect());
        // Until online is set, every backend the actions request is a FakeMailBackend on this
        // server, so no action made in the burst reaches the real server.
        offlineServer->failAlways(QStringLiteral("connect"), MailException(MailErrorKind::network));
    }

    std::unique_ptr<ImapMailBackend> connected()
    {
        // Each call opens a new backend with a 10-second timeout that trusts the test servers' CA
        // certificates.
        auto backend = std::make_unique<ImapMailBackend>(10s, ImapBackendOptions{servers->caCertificates()});
        syncWait(backend->connect(account.imap, Credentials{login.user, login.password}));
        return backend;
    }

    // "path|message id|seen|flagged" of every message, and the folder paths, sorted.
    QStringList serverState()
    {
        auto backend = connected();
        QStringList state;
        for (const RemoteFolder &folder : syncWait(backend->listFolders())) {
            // Folder paths are listed too, so an empty folder still has to match.
            state << folder.path;
            for (const MessageHeader &header : syncWait(backend->fetchHeaders(folder.path, 1, std::nullopt)))
                state << describe(folder.path, header.messageId, header.flags);
        }
        syncWait(backend->disconnect());
        state.sort();
        return state;
    }

    QStringList localState()
    {
        QStringList state;
        for (const LocalFolder &folder : syncWait(temp->folders(account.id))) {
            state << folder.path;
            MessageQuery query;
            query.folderId = folder.id;
            for (const MessageRow &row : syncWait(temp->messages(query)))
                state << describe(folder.path, row.messageId, row.flags);
        }
        state.sort();
        return state;
    }

    static QString describe(const QString &path, const std::optional<QString> &messageId, MailFlags flags)
    {
        // A seen, unflagged message in Work gives "Work|<its id>|S-"; a missing message id becomes
        // "?".
        return path + u'|' + messageId.value_or(QStringLiteral("?")) + u'|'
               + (flags.contains(MailFlag::seen) ? u'S' : u'-') + (flags.contains(MailFlag::flagged) ? u'F' : u'-');
    }

    const TestServers *servers = nullptr;
    TestAccount login;
    Account account;
    TempMailStore temp;
    std::shared_ptr<FakeMailServer> offlineServer = FakeMailServer::create();
    // Read by the backend factory on each request, so setting it switches later requests to the
    // real IMAP server.
    bool online = false;
    FakeMailSender sender;
    FakeAuthenticator authenticator;
    // Declared after temp and before actions, because members are built in declaration order and
    // actions takes queue by reference.
    PendingQueue queue{temp.store(), sender, authenticator};
    MailActions actions{temp.store(),
                        [this](std::chrono::seconds) -> std::unique_ptr<MailBackend> {
                            if (!online)
                                return std::make_unique<FakeMailBackend>(offlineServer);
                            return std::make_unique<ImapMailBackend>(10s, ImapBackendOptions{servers->caCertificates()});
                        },
                        authenticator, queue};
};

} // namespace

TEST_P(ActionsBurst, FiftyActionsOfflineThenOneDrainLeaveTheServerAsStored)
{
    // Each seed gives the same 50 steps on every run, so a failure can be replayed.
    std::mt19937 random(GetParam());
    const auto pick = [&](int size) { return int(std::uniform_int_distribution<int>(0, size - 1)(random)); };
    QList<UndoToken> tokens;
    QStringList made; // folders created in the burst that may still exist
    int refused = 0;

    for (int step = 0; step < 50; ++step) {
        const QList<LocalFolder> folders = syncWait(temp->folders(account.id));
        const QList<MessageRow> all = syncWait(temp->messages(MessageQuery{}));
        QList<MessageRow> some;
        // One to three rows, picked with repeats allowed; when the store is empty, the list stays
        // empty.
        for (int i = 0, count = 1 + pick(3); i < count && !all.isEmpty(); ++i)
            some << all.at(pick(int(all.size())));
        const LocalFolder &anyFolder = folders.at(pick(int(folders.size())));
        // Looks up a path in this step's folder snapshot; empty when the folder is no longer
        // stored.
        const auto stored = [&](const QString &path) {
            for (const LocalFolder &folder : folders) {
                if (folder.path == path)
                    return std::optional<LocalFolder>(folder);
            }
            return std::optional<LocalFolder>();
        };
        // Fourteen kinds weight the mix: markRead 2, moveTo 3, and one each for the rest.
        const int kind = pick(14);
        try {
            switch (kind) {
            case 0:
            case 1:
                syncWait(actions.markRead(some, pick(2) == 0));
                break;
            case 2:
                syncWait(actions.markFlagged(some, pick(2) == 0));
                break;
            case 3:
            case 4:
            case 5:
                tokens << syncWait(actions.moveTo(some, anyFolder));
                break;
            case 6:
                tokens << syncWait(actions.moveToTrash(some));
                break;
            case 7:
                tokens << syncWait(pick(2) ? actions.archive(some) : actions.restore(some));
                break;
            case 8:
                if (!tokens.isEmpty())
                    syncWait(actions.undo(tokens.at(pick(int(tokens.size())))));
                break;
            case 9:
                syncWait(actions.deleteForever(some.mid(0, 1)));
                break;
            case 10:
                syncWait(actions.markAllRead(anyFolder));
                break;
            case 11: {
                const QString name = QStringLiteral("New%1").arg(step);
                const bool below = pick(2) == 0;
                syncWait(actions.createFolder(account, below ? std::optional(QStringLiteral("Work")) : std::nullopt, name));
                // Records the expected path joined with "/", so a later rename or delete can find
                // it with stored().
                made << (below ? QStringLiteral("Work/") + name : name);
                break;
            }
            case 12:
                if (pick(3) == 0) {
                    // Trash and Junk were made sure of in SetUp, so the lookup finds them.
                    syncWait(actions.emptyFolder(*stored(pick(2) ? QStringLiteral("Trash") : QStringLiteral("Junk"))));
                } else if (!made.isEmpty()) {
                    // The path leaves the list first; it is added back under its new name only
                    // when the rename succeeds, because a refusal throws past that step.
                    const QString path = made.takeAt(pick(int(made.size())));
                    if (const auto folder = stored(path)) {
                        const QString name = QStringLiteral("Ren%1").arg(step);
                        syncWait(actions.renameFolder(*folder, name));
                        made << (folder->parentPath ? *folder->parentPath + u'/' + name : name);
                    }
                }
                break;
            case 13:
                // Only folders made in the burst are deleted, so the seeded mailboxes remain to
                // compare.
                if (!made.isEmpty() && pick(2) == 0) {
                    const QString path = made.takeAt(pick(int(made.size())));
                    if (const auto folder = stored(path))
                        syncWait(actions.deleteFolder(*folder));
                }
                break;
            }
        } catch (const MailActionException &) {
            // A refusal ends only that step; the count is printed when the states differ.
            ++refused;
        }
    }
    // The expected state is taken before going online, and the queue must be non-empty, so the
    // single drain has real work.
    const QStringList expected = localState();
    ASSERT_FALSE(syncWait(temp->pending(account.id)).isEmpty());

    online = true;
    syncWait(actions.flush(account.id));
    const QList<PendingAction> left = syncWait(temp->pending(account.id));
    // Each action left in the queue is reported with its kind, payload and stored error.
    for (const PendingAction &action : left)
        ADD_FAILURE() << "left in the queue: " << pendingActionKindName(action.kind).toStdString() << " "
                      << action.payload.dump() << " " << action.error.value_or(QString()).toStdString();
    EXPECT_EQ(difference(serverState(), expected), "") << "refused: " << refused;
    // The store must still match after the drain, so the drain has not changed what the store
    // showed before it.
    EXPECT_EQ(difference(localState(), expected), "");
}

// Three seeds, each giving one reproducible burst.
INSTANTIATE_TEST_SUITE_P(Seeds, ActionsBurst, testing::Values(20240305u, 7u, 48u));
