// Killing the program while a message is written, against the loopback servers. A child process
// (this program, running the disabled test ComposeKillChild.DISABLED_Write) opens a new message
// the way the Write button does, over a real store and the real services, and types into the
// shown screen. It lets one autosave end, types more and kills itself with SIGKILL; the parent
// finds the text of that autosave in Drafts. With the IMAP port closed the autosave is queued:
// the queued copy survives the kill and a drain files it. A third child writes, autosaves and
// sends, and exits: the message is delivered without the draft's marker, filed once in Sent and
// nothing stays in Drafts.
#include "sync/queue_itest_support.h"

#include "accounts/account_service.h"
#include "drafting/compose_service.h"
#include "mail/smtp_mail_sender.h"
#include "settings/app_settings.h"
#include "settings/fake_settings_store.h"
#include "store/sqlite_mail_store.h"
#include "support/by_key.h"
#include "support/crash_child.h"
#include "support/event_loop.h"
#include "support/fake_authenticator.h"
#include "support/fake_compose_platform.h"
#include "support/fake_credential_store.h"
#include "sync/mail_actions.h"
#include "sync/mailbox_service.h"
#include "sync/pending_queue.h"
#include "sync/sync_engine.h"
#include "ui/common/message_selection.h"
#include "ui/common/navigator_key.h"
#include "ui/common/page_stack.h"
#include "ui/compose/compose_launcher.h"
#include "ui/compose/compose_screen.h"
#include "ui/compose/mail_editor.h"
#include "ui/context/ui_services.h"

#include <QLineEdit>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

namespace {

const QString kTest = QStringLiteral("ComposeKillChild.DISABLED_Write");
const QString kFirst = QStringLiteral("First lines of the letter");
const QString kMore = QStringLiteral(" and what came after the autosave");
// The compose screen wants a dot in the domain; the loopback SMTP server takes any recipient.
const QString kRecipient = QStringLiteral("Bob <bob@example.org>");

struct Scenario {
    TestAccount login;
    Account account;
    QString dbPath;
    QString marker;
};

Scenario prepare(const QString &dir, const QString &name)
{
    const TestServers &servers = TestServers::instance();
    Scenario s;
    s.login = servers.newAccount();
    s.account = serverAccount(s.login);
    s.dbPath = dir + QStringLiteral("/mail.db");
    s.marker = name + u' ' + s.login.user;
    seedComposeAccount(s.login, s.account, s.dbPath);
    return s;
}

// "draft": IMAP reachable, killed after typing more; "offline": the same with the account on a
// closed port; "send": autosaved, then sent.
ChildRun runChild(const Scenario &s, const QString &dir, const QString &mode)
{
    const QHash<QString, QString> settings{{QStringLiteral("DB"), s.dbPath},
                                           {QStringLiteral("ACCOUNT"), s.account.id},
                                           {QStringLiteral("PASSWORD"), s.login.password},
                                           {QStringLiteral("MODE"), mode},
                                           {QStringLiteral("MARKER"), s.marker},
                                           {QStringLiteral("CLOSED_PORT"), QString::number(closedPort())}};
    return runCrashChild(kTest, dir + QStringLiteral("/trace-") + mode, 0, settings);
}

// The body texts of the copies in Drafts.
QStringList draftTexts(const Scenario &s)
{
    QStringList texts;
    auto backend = imapBackend();
    syncWait(backend->connect(s.account.imap, Credentials{s.login.user, s.login.password}));
    for (const MessageHeader &header : headersWith(*backend, QStringLiteral("Drafts"), s.marker))
        texts.append(syncWait(backend->fetchBody(QStringLiteral("Drafts"), header.uid)).text.value_or(QString()).trimmed());
    syncWait(backend->disconnect());
    return texts;
}

class ComposeKill : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PELNOR_REQUIRE_TEST_SERVERS();
        QSslConfiguration::setDefaultConfiguration(TestServers::instance().sslConfiguration());
    }

    QTemporaryDir dir;
};

MailBackendFactory serverBackends()
{
    return [](std::chrono::seconds timeout) -> std::unique_ptr<MailBackend> {
        return std::make_unique<ImapMailBackend>(
            timeout, ImapBackendOptions{.extraRootCertificates = TestServers::instance().caCertificates(),
                                        .idleRenewal = std::chrono::minutes(25)});
    };
}

} // namespace

// The program as far as writing a message needs it. Run by ComposeKill only, with its settings
// in the environment.
TEST(ComposeKillChild, DISABLED_Write)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    ASSERT_FALSE(childSetting(QStringLiteral("DB")).isEmpty());
    QSslConfiguration::setDefaultConfiguration(TestServers::instance().sslConfiguration());
    const QString mode = childSetting(QStringLiteral("MODE"));
    KillSwitch kill;
    SqliteMailStore store;
    syncWait(store.open(childSetting(QStringLiteral("DB"))));
    std::optional<Account> account;
    for (const Account &stored : syncWait(store.loadAccounts())) {
        if (stored.id == childSetting(QStringLiteral("ACCOUNT")))
            account = stored;
    }
    ASSERT_TRUE(account);
    if (mode == QLatin1String("offline")) {
        account->imap.port = childSetting(QStringLiteral("CLOSED_PORT")).toInt();
        syncWait(store.saveAccount(*account));
    }

    const QString password = childSetting(QStringLiteral("PASSWORD"));
    FakeAuthenticator authenticator;
    authenticator.passwords.insert(account->id, password);
    FakeCredentialStore credentials;
    credentials.passwords.insert(account->id, password);
    SmtpMailSender sender;
    const MailBackendFactory factory = serverBackends();
    std::unique_ptr<AppSettings> settings = syncWait(AppSettings::load(std::make_shared<FakeSettingsStore>()));
    AccountService accounts(store, credentials, sender, {factory, {}, {}, {}});
    PendingQueue queue(store, sender, authenticator);
    SyncEngine engine(store, factory, authenticator,
                      [&queue](Account a, MailBackend &backend) { return queue.run(std::move(a), backend); });
    MailboxService mailbox(accounts, engine, store, factory, authenticator);
    MailActions actions(store, factory, authenticator, queue, [&mailbox]() { return mailbox.reloadFolders(); });
    MessageSelection selection;
    UiServices services(*settings, store, accounts, authenticator, engine, actions, selection, mailbox);
    ComposeService compose(store, factory, authenticator, queue, engine, *settings);
    NavigatorKey navigator;
    ComposeLauncher launcher(navigator);
    FakeComposePlatform platform;
    services.provide<ComposeService>(compose);
    services.provide<ComposeLauncher>(launcher);
    services.provide<ComposePlatform>(platform);
    syncWait(accounts.load());

    PageStack::setAnimationsEnabled(false);
    ComposeScreen::setAutosaveInterval(200);
    QWidget window;
    services.provideTo(&window);
    auto *stack = new PageStack(&window);
    auto *home = new QWidget;
    stack->setRoot(home);
    window.resize(1000, 700);
    stack->resize(window.size());
    navigator.attach(stack);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    // Write, as the Write button does.
    QCoro::Task<void> writing = ComposeUi::newMessage(home);
    ASSERT_TRUE(waitUntil([stack] { return qobject_cast<ComposeScreen *>(stack->top()) != nullptr; }));
    auto *screen = qobject_cast<ComposeScreen *>(stack->top());
    auto *to = byKey<QLineEdit>(screen, QStringLiteral("compose.to"));
    to->setFocus();
    QTest::keyClicks(to, kRecipient);
    auto *subject = byKey<QLineEdit>(screen, QStringLiteral("compose.subject"));
    subject->setFocus();
    QTest::keyClicks(subject, childSetting(QStringLiteral("MARKER")));
    auto *body = byKey<MailEditor>(screen, QStringLiteral("compose.body"));
    body->setFocus();
    if (mode == QLatin1String("send")) {
        // One bold word, so the draft carries its HTML with the marker.
        QTest::keyClick(body, Qt::Key_B, Qt::ControlModifier);
        QTest::keyClicks(body, QStringLiteral("Hello"));
        QTest::keyClick(body, Qt::Key_B, Qt::ControlModifier);
        QTest::keyClicks(body, u' ' + kFirst);
    } else {
        QTest::keyClicks(body, kFirst);
    }

    // One autosave ends.
    ASSERT_TRUE(waitUntil([screen] { return screen->isSaved() && !screen->isDirty(); }, std::chrono::seconds(60)));
    syncWait(compose.whenIdle());
    kill.mark(QStringLiteral("saved"));

    if (mode == QLatin1String("send")) {
        QTest::keyClick(body, Qt::Key_Return, Qt::ControlModifier);
        syncWait(std::move(writing));
        syncWait(compose.whenIdle());
        kill.mark(QStringLiteral("sent"));
        syncWait(mailbox.stopLive());
        syncWait(store.close());
        return;
    }
    // More typing, and the program dies before it is saved.
    QTest::keyClicks(body, kMore);
    kill.die();
}

TEST_F(ComposeKill, TheAutosavedTextIsInDraftsAfterAKill)
{
    const Scenario s = prepare(dir.path(), QStringLiteral("kill-draft"));
    const ChildRun child = runChild(s, dir.path(), QStringLiteral("draft"));
    ASSERT_TRUE(child.killed);
    ASSERT_EQ(child.marks, QStringList{QStringLiteral("saved")});
    EXPECT_EQ(draftTexts(s), QStringList{kFirst});
    EXPECT_TRUE(queuedIn(s.dbPath, s.account.id).isEmpty());
}

TEST_F(ComposeKill, AQueuedAutosaveSurvivesAKillAndADrainFilesIt)
{
    const Scenario s = prepare(dir.path(), QStringLiteral("kill-offline"));
    const ChildRun child = runChild(s, dir.path(), QStringLiteral("offline"));
    ASSERT_TRUE(child.killed);
    ASSERT_EQ(child.marks, QStringList{QStringLiteral("saved")});
    EXPECT_TRUE(draftTexts(s).isEmpty());
    const QList<PendingAction> queued = queuedIn(s.dbPath, s.account.id);
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued.first().kind, PendingActionKind::append);

    // The next start drains the queue on the reachable server.
    SqliteMailStore store;
    syncWait(store.open(s.dbPath));
    FakeAuthenticator authenticator;
    authenticator.passwords.insert(s.account.id, s.login.password);
    SmtpMailSender sender;
    PendingQueue queue(store, sender, authenticator);
    auto backend = imapBackend();
    syncWait(backend->connect(s.account.imap, Credentials{s.login.user, s.login.password}));
    syncWait(queue.run(s.account, *backend));
    syncWait(backend->disconnect());
    EXPECT_TRUE(syncWait(store.pending(s.account.id)).isEmpty());
    syncWait(store.close());
    EXPECT_EQ(draftTexts(s), QStringList{kFirst});
}

TEST_F(ComposeKill, AnAutosavedMessageSentGoesOutWithoutMarkerAndLeavesNoDraft)
{
    const Scenario s = prepare(dir.path(), QStringLiteral("kill-send"));
    const ChildRun child = runChild(s, dir.path(), QStringLiteral("send"));
    ASSERT_TRUE(child.finished);
    ASSERT_EQ(child.marks, (QStringList{QStringLiteral("saved"), QStringLiteral("sent")}));

    const QList<SmtpDelivery> delivered = deliveriesWith(s.marker);
    ASSERT_EQ(delivered.size(), 1);
    const MessageContent content = mimeContent(MimeMessage::parse(delivered.first().data));
    ASSERT_TRUE(content.html);
    EXPECT_TRUE(content.html->contains(QStringLiteral("Hello")));
    EXPECT_FALSE(delivered.first().data.contains("pelnor-delta"));
    EXPECT_TRUE(content.text.value_or(QString()).contains(kFirst));
    EXPECT_TRUE(draftTexts(s).isEmpty());
    auto backend = imapBackend();
    syncWait(backend->connect(s.account.imap, Credentials{s.login.user, s.login.password}));
    EXPECT_EQ(headersWith(*backend, QStringLiteral("Sent"), s.marker).size(), 1);
    syncWait(backend->disconnect());
    EXPECT_TRUE(queuedIn(s.dbPath, s.account.id).isEmpty());
}
