// The engine over ImapMailBackend and scripted servers, by the exact commands: a first sync selects
// once; a server at the uid limit and one announcing UIDVALIDITY 0 sync twice without failing; a
// kept connection selects afresh for every opening.
#include "mail/imap_mail_backend.h"
#include "store/message_query.h"
#include "sync/kept_connections.h"
#include "sync/sync_engine.h"

#include "support/fake_authenticator.h"
#include "support/scripted_imap_server.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace pelnor;
using namespace pelnor::test;
using namespace std::chrono_literals;

namespace {

QByteArray fetchLine(qint64 sequence, qint64 uid, const QByteArray &subject, const QByteArray &flags = "")
{
    return "S: * " + QByteArray::number(sequence) + " FETCH (UID " + QByteArray::number(uid)
           + " FLAGS (" + flags + ") RFC822.SIZE 100 ENVELOPE (\"Mon, 1 Jan 2024 10:00:00 +0000\" \""
           + subject + "\" ((\"Ann\" NIL \"ann\" \"example.org\")) NIL NIL NIL NIL NIL NIL \"<" + subject
           + "@x>\") BODYSTRUCTURE (\"text\" \"plain\" NIL NIL NIL \"7bit\" 10 1 NIL NIL NIL NIL))";
}

QList<QByteArray> login()
{
    return {"S: * OK [CAPABILITY IMAP4rev1] ready", "C: A1 LOGIN \"joe\" \"secret\"",
            "S: A1 OK [CAPABILITY IMAP4rev1 IDLE] in"};
}

// A folder listing with only INBOX.
QList<QByteArray> listing(const QByteArray &tag)
{
    return {"C: " + tag + " LIST \"\" \"*\"", "S: * LIST (\\HasNoChildren) \"/\" INBOX",
            "S: " + tag + " OK done"};
}

// The exchange of a login and a folder listing, as A1 and A2: a first sync, which knows no folder
// before the list.
QList<QByteArray> loginAndList()
{
    return login() + listing("A2");
}

QList<QByteArray> selectInbox(const QByteArray &tag, int exists, const QByteArray &uidValidity,
                              const QByteArray &uidNext)
{
    return {"C: " + tag + " SELECT \"INBOX\"", "S: * " + QByteArray::number(exists) + " EXISTS",
            "S: * OK [UIDVALIDITY " + uidValidity + "] ok", "S: * OK [UIDNEXT " + uidNext + "] ok",
            "S: " + tag + " OK [READ-WRITE] done"};
}

QList<QByteArray> logout(const QByteArray &tag)
{
    return {"C: " + tag + " LOGOUT", "S: * BYE", "S: " + tag + " OK done"};
}

class ScriptedSyncs : public testing::Test
{
protected:
    ScriptedSyncs()
    {
        account.id = QStringLiteral("acc");
        account.email = QStringLiteral("joe@example.org");
        account.login = QStringLiteral("joe");
        syncWait(temp->saveAccount(account));
        authenticator.passwords.insert(account.id, QStringLiteral("secret"));
    }

    static MailBackendFactory imapBackends()
    {
        return [](std::chrono::seconds) -> std::unique_ptr<MailBackend> {
            return std::make_unique<ImapMailBackend>(
                2000ms, ImapBackendOptions{ScriptedImapServer::caCertificates()});
        };
    }

    // A new server for each connection, playing the given exchange.
    ScriptedImapServer &serve(const QList<QByteArray> &script)
    {
        servers.push_back(std::make_unique<ScriptedImapServer>());
        ScriptedImapServer &server = *servers.back();
        server.implicitTls();
        server.script(script);
        account.imap = ServerConfig{QStringLiteral("127.0.0.1"), server.serverPort(), Security::ssl};
        syncWait(temp->saveAccount(account)); // openings find the server through the stored account
        return server;
    }

    SyncResult sync()
    {
        SyncEngine engine(temp.store(), imapBackends(), authenticator, {});
        return syncWait(engine.syncAccount(account, std::nullopt));
    }

    LocalFolder inbox() { return syncWait(temp->folders(account.id)).value(0); }

    QList<MessageRow> inboxRows()
    {
        MessageQuery query;
        query.folderId = inbox().id;
        return syncWait(temp->messages(query));
    }

    QStringList storedSubjects()
    {
        QStringList subjects;
        for (const MessageRow &row : inboxRows())
            subjects << QString::number(row.uid) + u'=' + row.subject;
        subjects.sort();
        return subjects;
    }

    TempMailStore temp;
    FakeAuthenticator authenticator;
    Account account;
    std::vector<std::unique_ptr<ScriptedImapServer>> servers;
};

} // namespace

TEST_F(ScriptedSyncs, AtTheUidLimitNothingIsAskedPastItAndTheFirstSyncSelectsOnce)
{
    // A server whose UIDNEXT has reached the end of the uid range.
    QList<QByteArray> first = loginAndList();
    first << selectInbox("A3", 2, "7", "4294967296")
          << "C: A4 FETCH 1:2 (UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE)" << fetchLine(1, 5, "m5")
          << fetchLine(2, 6, "m6") << "S: A4 OK done"
          // The unread count asks below the stored rows.
          << "C: A5 UID SEARCH UNSEEN UID 1:4" << "S: * SEARCH" << "S: A5 OK done" << logout("A6");
    ScriptedImapServer &one = serve(first);
    EXPECT_EQ(sync(), SyncResult{});
    EXPECT_TRUE(one.finished()) << one.problem().toStdString();
    EXPECT_EQ(inbox().lastUid, 4294967295);

    // No search for new mail; the stored messages' flags are still checked.
    // The known inbox is synced before the list.
    QList<QByteArray> second = login();
    second << selectInbox("A2", 2, "7", "4294967296") << "C: A3 UID FETCH 5:6 (UID FLAGS)"
           << "S: * 1 FETCH (UID 5 FLAGS (\\Seen))" << "S: * 2 FETCH (UID 6 FLAGS ())"
           << "S: A3 OK done" << "C: A4 UID SEARCH UNSEEN UID 1:4" << "S: * SEARCH" << "S: A4 OK done"
           << listing("A5") << logout("A6");
    ScriptedImapServer &two = serve(second);
    EXPECT_EQ(sync(), SyncResult{});
    EXPECT_TRUE(two.finished()) << two.problem().toStdString();
    EXPECT_EQ(storedSubjects(), (QStringList{"5=m5", "6=m6"}));
    EXPECT_EQ(inbox().lastUid, 4294967295);
}

TEST_F(ScriptedSyncs, UidValidityZeroTrustsNoUidOfAnEarlierSession)
{
    QList<QByteArray> first = loginAndList();
    first << selectInbox("A3", 2, "0", "3")
          << "C: A4 FETCH 1:2 (UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE)" << fetchLine(1, 1, "old1")
          << fetchLine(2, 2, "old2") << "S: A4 OK done" << logout("A5");
    ScriptedImapServer &one = serve(first);
    EXPECT_EQ(sync(), SyncResult{});
    EXPECT_TRUE(one.finished()) << one.problem().toStdString();
    EXPECT_EQ(inbox().lastUid, std::nullopt);
    EXPECT_EQ(inbox().reconciledModSeq, std::nullopt);

    // The same uids may name other messages now: the folder is read afresh.
    syncWait(temp->saveBody(inboxRows().value(0).id, MessageContent{}));
    QList<QByteArray> second = login();
    second << selectInbox("A2", 2, "0", "3")
           << "C: A3 FETCH 1:2 (UID FLAGS RFC822.SIZE ENVELOPE BODYSTRUCTURE)" << fetchLine(1, 1, "new1")
           << fetchLine(2, 2, "new2") << "S: A3 OK done" << listing("A4") << logout("A5");
    ScriptedImapServer &two = serve(second);
    EXPECT_EQ(sync(), SyncResult{});
    EXPECT_TRUE(two.finished()) << two.problem().toStdString();
    EXPECT_EQ(storedSubjects(), (QStringList{"1=new1", "2=new2"}));
    for (const MessageRow &row : inboxRows())
        EXPECT_EQ(syncWait(temp->body(row.id)), std::nullopt);
}

TEST_F(ScriptedSyncs, AKeptConnectionLogsInOnceAndSelectsTheFolderOnce)
{
    syncWait(temp->upsertFolders(account.id, {RemoteFolder{QStringLiteral("INBOX"), QStringLiteral("/"),
                                                           FolderRole::inbox, {}}}));
    QList<MessageHeader> headers;
    for (qint64 uid = 1; uid <= 2; ++uid) {
        MessageHeader h;
        h.uid = uid;
        h.date = uid * 1000;
        h.subject = QStringLiteral("m%1").arg(uid);
        headers << h;
    }
    syncWait(temp->upsertHeaders(inbox().id, headers));
    const QList<MessageRow> rows = inboxRows(); // m2, m1

    const QByteArray body = "Subject: hi\r\n\r\nHello\r\n";
    const QByteArray size = QByteArray::number(body.size());
    QList<QByteArray> script = {"S: * OK [CAPABILITY IMAP4rev1] ready", "C: A1 LOGIN \"joe\" \"secret\"",
                                "S: A1 OK [CAPABILITY IMAP4rev1 IDLE] in"};
    // The second opening finds INBOX still selected.
    script << selectInbox("A2", 2, "7", "3");
    int tag = 3;
    for (const MessageRow &row : rows) {
        const QByteArray uid = QByteArray::number(row.uid);
        const QByteArray fetch = "A" + QByteArray::number(tag++);
        const QByteArray store = "A" + QByteArray::number(tag++);
        script << "C: " + fetch + " UID FETCH " + uid + " BODY.PEEK[]"
               << "S: * " + uid + " FETCH (UID " + uid + " BODY[] {" + size + "}\r\n" + body + ")"
               << "S: " + fetch + " OK done" << "C: " + store + " UID STORE " + uid + " +FLAGS.SILENT (\\Seen)"
               << "S: " + store + " OK done";
    }
    script << logout("A" + QByteArray::number(tag));
    ScriptedImapServer &server = serve(script);

    // A keep time no pause of a loaded machine between the two openings reaches.
    KeptConnections kept(imapBackends(), std::chrono::minutes(5));
    SyncEngine engine(temp.store(), imapBackends(), authenticator, {}, SyncEngine::kDefaultPageSize,
                      kept.factory());
    for (const MessageRow &row : rows)
        EXPECT_TRUE(syncWait(engine.openMessage(row)).text.value_or(QString()).contains("Hello"));
    // Let go, it says goodbye.
    kept.clear();
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.finished(); }, 20000)) << server.problem().toStdString();
}
