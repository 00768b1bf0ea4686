// The compose service against the loopback Dovecot (with and without UIDPLUS) and SMTP server.
#include "sync/queue_itest_support.h"

#include "compose/compose_service.h"
#include "compose/mail_rich_text.h"
#include "l10n/l10n.h"
#include "mail/smtp_mail_sender.h"
#include "settings/app_settings.h"
#include "settings/fake_settings_store.h"
#include "support/fake_authenticator.h"
#include "support/temp_mail_store.h"
#include "sync/pending_queue.h"
#include "sync/sync_engine.h"

#include <QSslConfiguration>

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// Gives each test a fresh server account with Sent and Drafts. The queue must exist before the
// engine, whose hook dereferences queue through this, and the service holds references to the
// queue, engine and settings, so they are built first. A first sync runs before the test body.
class ComposeOnServers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PELNOR_REQUIRE_TEST_SERVERS();
        servers = &TestServers::instance();
        QSslConfiguration::setDefaultConfiguration(servers->sslConfiguration());
        login = servers->newAccount();
        account = serverAccount(login);
        account.displayName = QStringLiteral("Composer");
        authenticator.passwords.insert(account.id, login.password);
        for (const char *mailbox : {"Sent", "Drafts"})
            servers->createMailbox(login.user, QString::fromLatin1(mailbox));
        syncWait(temp->saveAccount(account));
        settings = syncWait(AppSettings::load(std::make_shared<FakeSettingsStore>()));
        queue = std::make_unique<PendingQueue>(temp.store(), sender, authenticator);
        engine = std::make_unique<SyncEngine>(temp.store(), factory(), authenticator,
                                              [this](Account a, MailBackend &b) { return queue->run(std::move(a), b); });
        service = std::make_unique<ComposeService>(temp.store(), factory(), authenticator, *queue, *engine, *settings);
        syncWait(engine->syncAccount(account, std::nullopt));
    }

    // Real IMAP backends that trust the test servers' CA certificates.
    static MailBackendFactory factory()
    {
        return [](std::chrono::seconds timeout) -> std::unique_ptr<MailBackend> {
            return std::make_unique<ImapMailBackend>(
                timeout, ImapBackendOptions{TestServers::instance().caCertificates(), std::chrono::minutes(25)});
        };
    }

    // Changes the port in the fixture's copy of the account and writes it to the store as well.
    void useImapPort(quint16 port)
    {
        account.imap.port = port;
        syncWait(temp->saveAccount(account));
    }

    // Opens its own IMAP connection and returns the subjects of the Drafts messages that match the
    // marker.
    QStringList draftSubjects(const QString &marker)
    {
        auto backend = imapBackend();
        syncWait(backend->connect(account.imap, Credentials{login.user, login.password}));
        QStringList subjects;
        for (const MessageHeader &header : headersWith(*backend, QStringLiteral("Drafts"), marker))
            subjects.append(header.subject);
        syncWait(backend->disconnect());
        return subjects;
    }

    const TestServers *servers = nullptr;
    TestAccount login;
    Account account;
    TempMailStore temp;
    FakeAuthenticator authenticator;
    SmtpMailSender sender;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<PendingQueue> queue;
    std::unique_ptr<SyncEngine> engine;
    std::unique_ptr<ComposeService> service;
};

} // namespace

TEST_F(ComposeOnServers, AReplySavedOfflineThenOnlineThenSentArrivesOnce)
{
    // The locale is fixed so the reply subject checked below has a known prefix.
    L10n::use(QLocale(QStringLiteral("en")));
    const QString marker = QStringLiteral("reply-") + login.user;
    const QString bobId = QStringLiteral("<question.%1@localhost>").arg(login.user);
    servers->addMessage(login.user, QStringLiteral("INBOX"), plainMessage(QStringLiteral("Question ") + marker, bobId));
    settings->addSignature(QStringLiteral("Work"), QStringLiteral("Composer\nACME"), true);
    syncWait(engine->syncAccount(account, std::nullopt));
    MessageQuery query;
    std::optional<MessageRow> question;
    for (const LocalFolder &folder : syncWait(temp->folders(account.id))) {
        if (folder.role == FolderRole::inbox)
            query.folderId = folder.id;
    }
    for (const MessageRow &row : syncWait(temp->messages(query))) {
        if (row.subject.contains(marker))
            question = row;
    }
    ASSERT_TRUE(question);

    auto draft = std::make_shared<Draft>(syncWait(service->replyDraft(*question)));
    EXPECT_EQ(draft->to.first().address, QStringLiteral("bob@localhost"));
    draft->to = {Address{QStringLiteral("Bob"), servers->bob().address}};
    draft->text = QStringLiteral("My answer.") + draft->text;
    draft->html = MailRichText::draftHtml(MailRichText::fromPlain(draft->text));

    const quint16 realPort = account.imap.port;
    // Saving against the closed port leaves the draft pending; the next save, back on the real
    // port, must leave one copy in Drafts and an empty pending queue.
    useImapPort(closedPort());
    syncWait(service->saveDraft(draft));
    EXPECT_TRUE(draft->pendingId);
    useImapPort(realPort);
    // Cuts exactly the first prefix off, keeping the quoted text and signature that follow.
    draft->text = QStringLiteral("My better answer.") + draft->text.mid(QStringLiteral("My answer.").size());
    draft->html = MailRichText::draftHtml(MailRichText::fromPlain(draft->text));
    syncWait(service->saveDraft(draft));
    EXPECT_EQ(draftSubjects(marker), QStringList{QStringLiteral("Re: Question ") + marker});
    EXPECT_TRUE(syncWait(temp->pending(account.id)).isEmpty());

    // After sending: one delivery with the new text, the signature after "-- ", the quote and an
    // HTML part, none of the "pelnor-delta" data, In-Reply-To pointing at the question, Drafts
    // empty, one copy in Sent and an empty outbox.
    EXPECT_EQ(syncWait(service->send(draft)), SendResult::sent);
    const QList<SmtpDelivery> delivered = deliveriesWith(marker);
    ASSERT_EQ(delivered.size(), 1);
    const MimeMessage message = MimeMessage::parse(delivered.first().data);
    const MessageContent content = mimeContent(message);
    // Line ends are made plain line feeds so the multi-line signature can be matched.
    const QString text = content.text.value_or(QString()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_TRUE(text.contains(QStringLiteral("My better answer.")));
    EXPECT_TRUE(text.contains(QStringLiteral("-- \nComposer\nACME"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("> Hello.")));
    EXPECT_TRUE(content.html);
    EXPECT_FALSE(delivered.first().data.contains("pelnor-delta"));
    EXPECT_EQ(bareMessageId(message.header("In-Reply-To").value_or(QString())), bareMessageId(bobId));
    EXPECT_TRUE(servers->uids(login.user, QStringLiteral("Drafts")).isEmpty());
    EXPECT_EQ(servers->uids(login.user, QStringLiteral("Sent")).size(), 1);
    EXPECT_TRUE(syncWait(service->outbox()).isEmpty());
}

TEST_F(ComposeOnServers, SavesLeaveOneCopyWithAndWithoutUidplus)
{
    const QString marker = QStringLiteral("saves-") + login.user;
    auto draft = std::make_shared<Draft>(account.id, QStringLiteral("first"));
    draft->subject = QStringLiteral("Note ") + marker;
    syncWait(service->saveDraft(draft));
    draft->text = QStringLiteral("second");
    syncWait(service->saveDraft(draft));
    EXPECT_EQ(servers->uids(login.user, QStringLiteral("Drafts")).size(), 1);

    // The same mailbox through the server that reports no uids.
    account.imap.port = servers->imapBasicTlsPort();
    syncWait(temp->saveAccount(account));
    for (const char *text : {"third", "fourth", "fifth"}) {
        draft->text = QString::fromLatin1(text);
        syncWait(service->saveDraft(draft));
    }
    const QList<quint32> uids = servers->uids(login.user, QStringLiteral("Drafts"));
    ASSERT_EQ(uids.size(), 1);
    EXPECT_EQ(draft->savedUid, qint64(uids.first()));
    EXPECT_TRUE(syncWait(temp->pending(account.id)).isEmpty());
}
