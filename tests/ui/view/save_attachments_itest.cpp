// "Save all" of the reading pane against the loopback Dovecot: a message with three attachments,
// fetched over one connection, lands in the chosen folder byte for byte.
#include "view_fixture.h"

#include "support/fake_authenticator.h"
#include "support/fake_credential_store.h"
#include "support/fake_mail_sender.h"
#include "support/temp_mail_store.h"
#include "support/test_servers.h"

#include "accounts/account_service.h"
#include "mail/imap_mail_backend.h"
#include "settings/app_settings.h"
#include "settings/ini_settings_store.h"
#include "sync/mail_actions.h"
#include "sync/mailbox_service.h"
#include "sync/pending_queue.h"
#include "sync/sync_engine.h"
#include "ui/common/message_selection.h"
#include "ui/view/attachment_box.h"

#include <QFile>
#include <QPushButton>
#include <QTest>

using namespace pelnor;
using namespace pelnor::test;
using namespace std::chrono_literals;

namespace {

// Fills `size` bytes from a linear congruential generator seeded from `seed`, so the same seed
// always yields the same bytes and the expectation can be rebuilt. Each step keeps only the top
// byte of the 32-bit state, the part that varies most between steps.
QByteArray part(int seed, int size)
{
    // Leaving the buffer uninitialized is fine because the loop below overwrites every byte.
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = quint32(seed) * 2654435761u + 1;
    for (char &byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return bytes;
}

// Builds a multipart/mixed message with a short text part, then one base64 attachment part per
// file. Each file's name goes into both the Content-Type name and the Content-Disposition
// filename.
QByteArray messageWith(const QList<std::pair<QString, QByteArray>> &files)
{
    QByteArray raw = "From: Nora <nora@example.com>\r\nTo: someone@localhost\r\nSubject: Three files\r\n"
                     "Date: Tue, 5 Mar 2024 09:00:00 +0000\r\nMessage-ID: <three@example.com>\r\nMIME-Version: 1.0\r\n"
                     "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
                     "Content-Type: text/plain; charset=utf-8\r\n\r\nThree files attached.\r\n";
    for (const auto &[name, bytes] : files) {
        raw += "--b1\r\nContent-Type: application/octet-stream; name=\"" + name.toUtf8()
               + "\"\r\nContent-Disposition: attachment; filename=\"" + name.toUtf8()
               + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        const QByteArray encoded = bytes.toBase64();
        // Splits the base64 into 76-character lines, as MIME requires. For example, 70000 bytes
        // encode to 93336 characters, which gives 1229 lines, the last holding 8 characters.
        for (qsizetype i = 0; i < encoded.size(); i += 76)
            raw += encoded.mid(i, 76) + "\r\n";
    }
    // The closing boundary ends the multipart body; without it the last attachment part would be
    // left open.
    raw += "--b1--\r\n";
    return raw;
}

} // namespace

TEST(SaveAttachmentsDovecot, SaveAllWritesTheThreePartsExactBytes)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    const TestServers &servers = TestServers::instance();
    const TestAccount user = servers.newAccount();
    // Sizes 70000 and 150001 leave a remainder when divided by 3, so their base64 ends in padding.
    // The text file mixes CRLF, a bare LF and control bytes. Its explicit length keeps the bytes
    // after the NUL, which a plain C string would cut off.
    const QList<std::pair<QString, QByteArray>> files = {
        {QStringLiteral("report.pdf"), part(1, 70000)},
        {QStringLiteral("photo.jpg"), part(2, 150001)},
        {QStringLiteral("notes.txt"), QByteArray("line one\r\nline two\n\x00\x01 end", 24)},
    };
    // The message goes straight into the server's INBOX, already flagged seen, before the client
    // syncs.
    servers.addMessage(user.user, QStringLiteral("INBOX"), messageWith(files), {QStringLiteral("\\Seen")});

    const QList<QSslCertificate> roots = servers.caCertificates();
    // Every backend is built with the loopback server's CA roots, so the TLS connections to it
    // verify.
    MailBackendFactory backends = [roots](std::chrono::seconds timeout) -> std::unique_ptr<MailBackend> {
        return std::make_unique<ImapMailBackend>(timeout, ImapBackendOptions{roots, 25min});
    };
    TempMailStore temp;
    FakeAuthenticator authenticator;
    FakeCredentialStore credentials;
    FakeMailSender sender;
    QTemporaryDir settingsDir;
    std::unique_ptr<AppSettings> settings = syncWait(
        AppSettings::load(std::make_shared<IniSettingsStore>(settingsDir.filePath(QStringLiteral("settings.ini")))));
    AccountService accounts(temp.store(), credentials, sender, AccountService::Parts{backends, {}, {}, {}});
    PendingQueue queue(temp.store(), sender, authenticator);
    // The engine gets a callback that flushes the pending queue with the account and backend the
    // engine already has open.
    SyncEngine engine(temp.store(), backends, authenticator,
                      [&queue](Account account, MailBackend &backend) { return queue.run(account, backend); });
    MailboxService mailbox(accounts, engine, temp.store(), backends, authenticator);
    MailActions actions(temp.store(), backends, authenticator, queue, [&mailbox] { return mailbox.reloadFolders(); });
    MessageSelection selection;
    UiServices services(*settings, temp.store(), accounts, authenticator, engine, actions, selection, mailbox);
    FakeMessagePlatform platform;
    services.provide<MessagePlatform>(platform);

    Account account;
    account.id = QStringLiteral("acc");
    account.email = user.address;
    account.displayName = QStringLiteral("Test");
    account.login = user.user;
    account.imap = ServerConfig{servers.host(), servers.imapTlsPort(), Security::ssl};
    account.smtp = ServerConfig{servers.host(), servers.smtpTlsPort(), Security::ssl};
    // The fake authenticator hands out the server password keyed by account id, so the id set
    // above must match.
    authenticator.passwords.insert(account.id, user.password);
    // Order matters: the account is stored, then loaded into the service, then synced, so that
    // INBOX and its row exist locally before the search below.
    syncWait(temp->saveAccount(account));
    syncWait(accounts.load());
    syncWait(mailbox.syncAccount(account));

    std::optional<MessageRow> row;
    // Looks through the synced folders for INBOX and requires exactly the one seeded message in
    // it.
    for (const LocalFolder &folder : syncWait(temp->folders(account.id))) {
        if (folder.path != QLatin1String("INBOX"))
            continue;
        MessageQuery query;
        query.folderId = folder.id;
        const QList<MessageRow> rows = syncWait(temp->messages(query));
        ASSERT_EQ(rows.size(), 1);
        row = rows.first();
    }
    ASSERT_TRUE(row);

    QWidget window;
    services.provideTo(&window);
    FakeFileDialogs dialogs;
    QTemporaryDir folder;
    // The folder dialog answers with the temporary directory at once, so "Save all" writes there
    // without a real dialog.
    dialogs.folderPath = folder.path();
    auto *view = new MessageView(&window);
    view->setFileDialogs(&dialogs);
    view->resize(900, 700);
    window.show();
    syncWait(mailbox.open(*row));
    // The attachment box exists only once the opened message's content is shown.
    ASSERT_TRUE(waitUntil([&] { return view->attachments() != nullptr; }));
    ASSERT_EQ(mailbox.openContent()->attachments.size(), 3);

    QTest::mouseClick(byKey<QPushButton>(view, QStringLiteral("message.saveAttachments")), Qt::LeftButton);
    // Succeeds only when saving is no longer busy and all three files exist. The 60-second limit
    // allows for fetching about 220 KB of parts over IMAP.
    ASSERT_TRUE(waitUntil([&] { return !view->attachments()->busy() && QDir(folder.path()).entryList(QDir::Files).size() == 3; }, 60s));
    for (const auto &[name, bytes] : files) {
        QFile saved(folder.filePath(name));
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << name.toStdString();
        EXPECT_EQ(saved.readAll(), bytes) << name.toStdString();
    }
    delete view;
    // Stops the mailbox's live session before the services it uses are destroyed at the end of the
    // scope.
    syncWait(mailbox.stopLive());
}
