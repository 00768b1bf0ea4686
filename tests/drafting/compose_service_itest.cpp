// The compose service against the loopback Dovecot (with and without UIDPLUS) and SMTP server.
#include "sync/queue_itest_support.h"

#include "compose/address_parse.h"
#include "compose/mail_rich_text.h"
#include "drafting/compose_service.h"
#include "l10n/l10n.h"
#include "mail/smtp_mail_sender.h"
#include "settings/app_settings.h"
#include "settings/fake_settings_store.h"
#include "store/message_watch.h"
#include "support/event_loop.h"
#include "support/fake_authenticator.h"
#include "support/temp_mail_store.h"
#include "sync/pending_queue.h"
#include "sync/sync_engine.h"

#include <QFile>
#include <QScopeGuard>
#include <QSslConfiguration>

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// Fixture that gives each test a fresh server login with Sent and Drafts, a temporary store that
// has already synced that account once, and a queue, sync engine and compose service wired over
// that store. Each object is built after everything it takes by reference.
class ComposeOnServers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PELNOR_REQUIRE_TEST_SERVERS();
        servers = &TestServers::instance();
        // The default configuration is process-wide, so every socket the backends open later
        // trusts the test servers' certificates without being handed the configuration.
        QSslConfiguration::setDefaultConfiguration(servers->sslConfiguration());
        // A new login for each test keeps one test's mailboxes and messages out of the next.
        login = servers->newAccount();
        account = serverAccount(login);
        account.displayName = QStringLiteral("Composer");
        // The fake authenticator looks passwords up by account id, so it answers for this account
        // with the server login's password.
        authenticator.passwords.insert(account.id, login.password);
        for (const char *mailbox : {"Sent", "Drafts"})
            servers->createMailbox(login.user, QString::fromLatin1(mailbox));
        syncWait(temp->saveAccount(account));
        settings = syncWait(AppSettings::load(std::make_shared<FakeSettingsStore>()));
        queue = std::make_unique<PendingQueue>(temp.store(), sender, authenticator);
        // The engine's callback hands each account and its open backend to the queue, so a sync
        // also runs queued work. The lambda captures this, and the engine is declared after the
        // queue, so it is destroyed first.
        engine = std::make_unique<SyncEngine>(temp.store(), factory(), authenticator,
                                              [this](Account a, MailBackend &b) { return queue->run(std::move(a), b); });
        service = std::make_unique<ComposeService>(temp.store(), factory(), authenticator, *queue, *engine, *settings);
        // One sync before any test runs, so the store already knows the server's folders, Drafts
        // and Sent among them.
        syncWait(engine->syncAccount(account, std::nullopt));
    }

    static MailBackendFactory factory()
    {
        // Each backend the store side asks for is an IMAP backend that trusts the test authority;
        // the timeout comes from the caller.
        return [](std::chrono::seconds timeout) -> std::unique_ptr<MailBackend> {
            return std::make_unique<ImapMailBackend>(
                timeout, ImapBackendOptions{TestServers::instance().caCertificates(), std::chrono::minutes(25)});
        };
    }

    // The stored account is rewritten too, since the compose calls below get only a draft carrying
    // an account id, not this fixture's Account.
    void useImapPort(quint16 port)
    {
        account.imap.port = port;
        syncWait(temp->saveAccount(account));
    }

    // Scans the stored folders and returns the first with the role, or nothing when the store has
    // none.
    std::optional<LocalFolder> folderWithRole(FolderRole role)
    {
        for (const LocalFolder &folder : syncWait(temp->folders(account.id))) {
            if (folder.role == role)
                return folder;
        }
        return std::nullopt;
    }

    // First row in the role's folder whose subject contains the marker; nothing when the folder
    // itself is missing or no subject matches.
    std::optional<MessageRow> rowWith(FolderRole role, const QString &marker)
    {
        const std::optional<LocalFolder> folder = folderWithRole(role);
        if (!folder)
            return std::nullopt;
        MessageQuery query;
        query.folderId = folder->id;
        for (const MessageRow &row : syncWait(temp->messages(query))) {
            if (row.subject.contains(marker))
                return row;
        }
        return std::nullopt;
    }

    // The account's server with INBOX and Sent only, as the store then sees it.
    void withoutDrafts()
    {
        // The reset leaves the login with INBOX only; Sent is made again, and the sync drops the
        // drafts role from the store.
        servers->resetMailbox(login.user);
        servers->createMailbox(login.user, QStringLiteral("Sent"));
        syncWait(engine->syncAccount(account, std::nullopt));
        // Inside a void helper an ASSERT only returns from the helper; the calling test goes on.
        ASSERT_FALSE(folderWithRole(FolderRole::drafts));
    }

    // Reads Drafts straight from the server over a backend of its own, so the answer doesn't
    // depend on what the store has synced.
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
    // Held by pointer because they can only be built in SetUp; the declaration order makes the
    // service go first, then the engine, the queue and the settings.
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<PendingQueue> queue;
    std::unique_ptr<SyncEngine> engine;
    std::unique_ptr<ComposeService> service;
};

} // namespace

TEST_F(ComposeOnServers, AReplySavedOfflineThenOnlineThenSentArrivesOnce)
{
    // Pins the language so the strings the service builds, such as the reply subject checked
    // below, are the English ones.
    L10n::use(QLocale(QStringLiteral("en")));
    const QString marker = QStringLiteral("reply-") + login.user;
    // The Message-ID holds the login, so the In-Reply-To check can only match this question.
    const QString bobId = QStringLiteral("<question.%1@localhost>").arg(login.user);
    servers->addMessage(login.user, QStringLiteral("INBOX"), plainMessage(QStringLiteral("Question ") + marker, bobId));
    // The signature must reach the sent text after the "-- " separator line.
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

    // Shared, because saveDraft and send write what they learn back into the same draft, such as
    // pendingId here and savedUid later.
    auto draft = std::make_shared<Draft>(syncWait(service->replyDraft(*question)));
    EXPECT_EQ(draft->to.first().address, QStringLiteral("bob@localhost"));
    // The reply goes to bob@localhost; To is replaced with the test server's Bob before the
    // message is saved and sent.
    draft->to = {Address{QStringLiteral("Bob"), servers->bob().address}};
    draft->text = QStringLiteral("My answer.") + draft->text;
    // The HTML part is rebuilt from the text after every change to it, so both parts carry the
    // same words.
    draft->html = MailRichText::draftHtml(MailRichText::fromPlain(draft->text));

    const quint16 realPort = account.imap.port;
    // With IMAP pointing at a closed port the save can't reach the server, so it ends up queued,
    // which the pendingId shows.
    useImapPort(closedPort());
    syncWait(service->saveDraft(draft));
    EXPECT_TRUE(draft->pendingId);
    useImapPort(realPort);
    // mid(10) drops exactly "My answer.", keeping the quoted question and the signature behind the
    // new sentence.
    draft->text = QStringLiteral("My better answer.") + draft->text.mid(QStringLiteral("My answer.").size());
    draft->html = MailRichText::draftHtml(MailRichText::fromPlain(draft->text));
    // The online save must take the place of the queued one: one draft on the server and an empty
    // pending queue afterwards.
    syncWait(service->saveDraft(draft));
    EXPECT_EQ(draftSubjects(marker), QStringList{QStringLiteral("Re: Question ") + marker});
    EXPECT_TRUE(syncWait(temp->pending(account.id)).isEmpty());

    // A single send must produce exactly one SMTP delivery carrying the marker.
    EXPECT_EQ(syncWait(service->send(draft)), SendResult::sent);
    const QList<SmtpDelivery> delivered = deliveriesWith(marker);
    ASSERT_EQ(delivered.size(), 1);
    const MimeMessage message = MimeMessage::parse(delivered.first().data);
    const MessageContent content = mimeContent(message);
    // Line ends are made "\n" so the signature check can use "-- \n" rather than the wire's CRLF.
    const QString text = content.text.value_or(QString()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_TRUE(text.contains(QStringLiteral("My better answer.")));
    EXPECT_TRUE(text.contains(QStringLiteral("-- \nComposer\nACME"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("> Hello.")));
    EXPECT_TRUE(content.html);
    // The literal "pelnor-delta" must appear nowhere in the bytes that went out.
    EXPECT_FALSE(delivered.first().data.contains("pelnor-delta"));
    // Both sides go through bareMessageId, so only the ids themselves are compared.
    EXPECT_EQ(bareMessageId(message.header("In-Reply-To").value_or(QString())), bareMessageId(bobId));
    // After the send the draft is gone from Drafts, Sent holds one copy and the outbox is empty.
    EXPECT_TRUE(servers->uids(login.user, QStringLiteral("Drafts")).isEmpty());
    EXPECT_EQ(servers->uids(login.user, QStringLiteral("Sent")).size(), 1);
    EXPECT_TRUE(syncWait(service->outbox()).isEmpty());
}

TEST_F(ComposeOnServers, SavesLeaveOneCopyWithAndWithoutUidplus)
{
    const QString marker = QStringLiteral("saves-") + login.user;
    // A new draft from an account id and its text; its subject carries the marker.
    auto draft = std::make_shared<Draft>(account.id, QStringLiteral("first"));
    draft->subject = QStringLiteral("Note ") + marker;
    syncWait(service->saveDraft(draft));
    draft->text = QStringLiteral("second");
    syncWait(service->saveDraft(draft));
    // Two saves against the server that reports uids leave one copy: the second replaced the
    // first.
    EXPECT_EQ(servers->uids(login.user, QStringLiteral("Drafts")).size(), 1);

    // The same mailbox through the server that reports no uids.
    account.imap.port = servers->imapBasicTlsPort();
    syncWait(temp->saveAccount(account));
    // Three more saves where no uid is reported; each must still find and remove the copy before
    // it.
    for (const char *text : {"third", "fourth", "fifth"}) {
        draft->text = QString::fromLatin1(text);
        syncWait(service->saveDraft(draft));
    }
    const QList<quint32> uids = servers->uids(login.user, QStringLiteral("Drafts"));
    ASSERT_EQ(uids.size(), 1);
    // The uid the draft holds is that of the one message left, so the service learned it without
    // the server reporting it.
    EXPECT_EQ(draft->savedUid, qint64(uids.first()));
    EXPECT_TRUE(syncWait(temp->pending(account.id)).isEmpty());
}

TEST_F(ComposeOnServers, AReplyReopenedFromDraftsKeepsEveryFieldAndItsThread)
{
    L10n::use(QLocale(QStringLiteral("en")));
    const QString marker = QStringLiteral("thread-") + login.user;
    const QString root = QStringLiteral("<root.%1@localhost>").arg(login.user);
    const QString middle = QStringLiteral("<middle.%1@localhost>").arg(login.user);
    const QString parentId = QStringLiteral("<parent.%1@localhost>").arg(login.user);
    QByteArray parent = plainMessage(QStringLiteral("Question ") + marker, parentId);
    // Inserts a References header folded over two lines, root then middle, so the reply must build
    // root, middle, parent.
    parent.replace("Message-ID:", "References: " + root.toUtf8() + "\r\n " + middle.toUtf8() + "\r\nMessage-ID:");
    servers->addMessage(login.user, QStringLiteral("INBOX"), parent);
    syncWait(engine->syncAccount(account, std::nullopt));
    const std::optional<MessageRow> question = rowWith(FolderRole::inbox, marker);
    ASSERT_TRUE(question);

    // The second argument makes it a reply to all, which the reopened mode confirms below.
    auto draft = std::make_shared<Draft>(syncWait(service->replyDraft(*question, true)));
    EXPECT_EQ(draft->references, (QStringList{root, middle, parentId}));
    // A name without an address is kept as typed, beside a Bcc recipient.
    draft->to = parseAddresses(QStringLiteral("bob@localhost, John Smith"));
    draft->bcc = {Address{QStringLiteral("Al"), servers->alice().address}};

    const std::optional<LocalFolder> drafts = folderWithRole(FolderRole::drafts);
    ASSERT_TRUE(drafts);
    MessageQuery inDrafts;
    inDrafts.folderId = drafts->id;
    // The watch on Drafts copies each rowsChanged list into listed, so the test can wait on what a
    // list of drafts would show.
    MessageWatch watch(&temp.store(), inDrafts);
    QList<MessageRow> listed;
    QObject::connect(&watch, &MessageWatch::rowsChanged, [&](const QList<MessageRow> &rows) { listed = rows; });
    watch.start();
    const auto listedWith = [&](const QString &subject) {
        return std::any_of(listed.begin(), listed.end(),
                           [&](const MessageRow &row) { return row.subject == subject; });
    };

    syncWait(service->saveDraft(draft));
    ASSERT_TRUE(draft->savedUid);
    EXPECT_EQ(servers->uids(login.user, QStringLiteral("Drafts")).size(), 1);
    // The row must appear in the watched list once the first save is filed.
    EXPECT_TRUE(waitUntil([&] { return listedWith(draft->subject); }));
    draft->subject += QStringLiteral(" (2)");
    syncWait(service->saveDraft(draft));
    // After the subject changes and the draft is saved again, only the new row is listed: the old
    // copy left the store as well.
    EXPECT_TRUE(waitUntil([&] { return listedWith(draft->subject) && listed.size() == 1; }));

    const std::optional<MessageRow> saved = rowWith(FolderRole::drafts, marker);
    ASSERT_TRUE(saved);
    // openDraft rebuilds a draft from the stored message; every field set before the save must
    // come back, the saved uid included.
    auto reopened = std::make_shared<Draft>(syncWait(service->openDraft(*saved)));
    EXPECT_EQ(reopened->to, draft->to);
    EXPECT_EQ(reopened->bcc, draft->bcc);
    EXPECT_EQ(reopened->mode, ComposeMode::replyAll);
    EXPECT_EQ(reopened->inReplyTo, std::optional<QString>(parentId));
    EXPECT_EQ(reopened->references, draft->references);
    EXPECT_EQ(reopened->savedUid, draft->savedUid);

    // To is narrowed to Bob's address alone; Bcc stays, so Alice must still be among the envelope
    // recipients.
    reopened->to = {Address{QString(), servers->bob().address}};
    EXPECT_EQ(syncWait(service->send(reopened)), SendResult::sent);
    const QList<SmtpDelivery> delivered = deliveriesWith(marker);
    ASSERT_EQ(delivered.size(), 1);
    EXPECT_TRUE(delivered.first().recipients.contains(servers->alice().address));
    const MimeMessage message = MimeMessage::parse(delivered.first().data);
    EXPECT_EQ(message.header("In-Reply-To").value_or(QString()).trimmed(), parentId);
    // simplified() makes the folding of the References header irrelevant to the comparison.
    EXPECT_EQ(message.header("References").value_or(QString()).simplified(),
              QStringList({root, middle, parentId}).join(u' '));
    EXPECT_TRUE(servers->uids(login.user, QStringLiteral("Drafts")).isEmpty());
    // Sending removes the draft from the server and, through the store, from the watched list.
    EXPECT_TRUE(waitUntil([&] { return listed.isEmpty(); }));
}

TEST_F(ComposeOnServers, AnAccountWithoutDraftsGetsTheFolderThroughTheQueue)
{
    // The account starts with no drafts folder on the server or in the store.
    withoutDrafts();
    const QString marker = QStringLiteral("nodrafts-") + login.user;
    auto draft = std::make_shared<Draft>(account.id, QStringLiteral("Typed on an account without Drafts."));
    draft->subject = QStringLiteral("Kept ") + marker;
    // The save has to create Drafts on the server, file the draft there and give the new folder
    // the drafts role locally.
    syncWait(service->saveDraft(draft));

    EXPECT_TRUE(servers->mailboxes(login.user).contains(QStringLiteral("Drafts")));
    EXPECT_EQ(draftSubjects(marker), QStringList{draft->subject});
    const std::optional<LocalFolder> drafts = folderWithRole(FolderRole::drafts);
    ASSERT_TRUE(drafts);
    EXPECT_EQ(drafts->path, QStringLiteral("Drafts"));
    EXPECT_TRUE(rowWith(FolderRole::drafts, marker));
    EXPECT_TRUE(syncWait(temp->pending(account.id)).isEmpty());
    // The next sync keeps it as the drafts folder.
    syncWait(engine->syncAccount(account, std::nullopt));
    EXPECT_EQ(folderWithRole(FolderRole::drafts).value_or(LocalFolder()).path, QStringLiteral("Drafts"));
}

TEST_F(ComposeOnServers, ARefusedDraftsFolderIsReportedAndLeavesNothingBehind)
{
    withoutDrafts();
    // Dovecot cannot make a mailbox where it may not write.
    const QString maildir = servers->value(QStringLiteral("MAIL_ROOT")) + u'/' + login.user + QStringLiteral("/Maildir");
    // The permissions are kept so the guard gives them back to the maildir however the test ends.
    const QFile::Permissions before = QFile::permissions(maildir);
    // Read and search for everyone, write for no one, so no new mailbox can be made inside it.
    ASSERT_TRUE(QFile::setPermissions(maildir, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                                   | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    const auto restore = qScopeGuard([&] { QFile::setPermissions(maildir, before); });

    auto draft = std::make_shared<Draft>(account.id, QStringLiteral("Nowhere to go."));
    draft->subject = QStringLiteral("Refused");
    // The refusal surfaces as DraftsFolderRefused, and afterwards there is no drafts folder,
    // nothing queued and neither a uid nor a pending id on the draft.
    EXPECT_THROW(syncWait(service->saveDraft(draft)), DraftsFolderRefused);
    EXPECT_FALSE(folderWithRole(FolderRole::drafts));
    EXPECT_TRUE(syncWait(temp->pending(account.id)).isEmpty());
    EXPECT_FALSE(draft->savedUid || draft->pendingId);
}
