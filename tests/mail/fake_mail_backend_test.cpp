/*
 * Drives the in-memory FakeMailServer through a backend made by its factory: connection counting,
 * moves between folders, one-shot failures injected with failNext, and the log of calls that the
 * engine's tests read back.
 */
#include "support/fake_mail_backend.h"
#include "support/sync_wait.h"

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

// The fake must behave like a server where the engine's tests rely on it.
TEST(FakeMailBackend, ConnectionsLogAndFailures)
{
    auto server = FakeMailServer::create();
    server->addFolder(QStringLiteral("Trash"), FolderRole::trash);
    MessageHeader header;
    header.subject = QStringLiteral("hello");
    const qint64 uid = server->addMessage(QStringLiteral("INBOX"), header);
    // The first message added here gets UID 1.
    EXPECT_EQ(uid, 1);

    auto backend = server->factory()(kDefaultMailTimeout);
    EXPECT_THROW(syncWait(backend->listFolders()), MailException); // not connected
    syncWait(backend->connect(ServerConfig{}, Credentials{QStringLiteral("u"), QStringLiteral("p")}));
    EXPECT_EQ(server->openConnections, 1);

    syncWait(backend->move(QStringLiteral("INBOX"), {uid}, QStringLiteral("Trash")));
    EXPECT_TRUE(server->folder(QStringLiteral("INBOX"))->messages.isEmpty());
    EXPECT_EQ(server->folder(QStringLiteral("Trash"))->messages.size(), 1);

    // failNext makes only the next listFolders throw; the retry right after it succeeds.
    server->failNext(QStringLiteral("listFolders"), MailException(MailErrorKind::timeout));
    EXPECT_THROW(syncWait(backend->listFolders()), MailException);
    EXPECT_EQ(syncWait(backend->listFolders()).size(), 2);

    syncWait(backend->disconnect());
    EXPECT_EQ(server->openConnections, 0);
    // The first entry comes from the listFolders refused before connect, so a call is logged even
    // when it fails for want of a connection.
    EXPECT_EQ(server->log.first(), QStringLiteral("listFolders"));
    EXPECT_TRUE(server->log.contains(QStringLiteral("move INBOX 1 Trash")));
}
