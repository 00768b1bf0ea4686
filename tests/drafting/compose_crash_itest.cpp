// Crash safety of saving and sending against the loopback servers. A child process (this
// program, running the disabled test ComposeCrashChild.DISABLED_Compose) saves a draft with the
// IMAP port closed, saves it twice with the port open and sends it, and kills itself with
// SIGKILL right after its Nth step (a store, IMAP or SMTP call that returned). A second child
// then drains the account's queue with its clock past the claim lease. Wherever the first one
// died, the newest text whose save had returned (or a newer one) is in Drafts or was delivered.
#include "sync/queue_itest_support.h"

#include "drafting/compose_service.h"
#include "settings/app_settings.h"
#include "settings/fake_settings_store.h"
#include "store/sqlite_mail_store.h"
#include "support/crash_child.h"
#include "support/fake_authenticator.h"
#include "sync/pending_queue.h"
#include "sync/sync_engine.h"

#include <QDateTime>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace pelnor;
using namespace pelnor::test;

namespace {

const QString kTest = QStringLiteral("ComposeCrashChild.DISABLED_Compose");

constexpr qint64 kPastTheLease = SqliteMailStore::kClaimLeaseMs + 60 * 1000;
const QStringList kTexts{QStringLiteral("version one"), QStringLiteral("version two"),
                         QStringLiteral("version three")};

// The queue's store calls and every server call of saving and sending are kill points.
const QStringList kKillPoints{QStringLiteral("store.enqueue"),       QStringLiteral("store.claim"),
                              QStringLiteral("store.done"),          QStringLiteral("store.replaceAction"),
                              QStringLiteral("imap.append"),         QStringLiteral("imap.deletePermanently"),
                              QStringLiteral("imap.search"),         QStringLiteral("smtp.send")};

struct Scenario {
    TestAccount login;
    Account account;
    QString dbPath;
    QString marker;
};

Scenario prepare(const QString &dir)
{
    const TestServers &servers = TestServers::instance();
    Scenario s;
    s.login = servers.newAccount();
    s.account = serverAccount(s.login);
    s.dbPath = dir + QStringLiteral("/mail.db");
    s.marker = QStringLiteral("crash-draft ") + s.login.user;
    seedComposeAccount(s.login, s.account, s.dbPath);
    return s;
}

ChildRun runChild(const Scenario &s, const QString &dir, const QString &mode, int killAt)
{
    const QHash<QString, QString> settings{{QStringLiteral("DB"), s.dbPath},
                                           {QStringLiteral("ACCOUNT"), s.account.id},
                                           {QStringLiteral("PASSWORD"), s.login.password},
                                           {QStringLiteral("MODE"), mode},
                                           {QStringLiteral("MARKER"), s.marker},
                                           {QStringLiteral("CLOSED_PORT"), QString::number(closedPort())},
                                           {QStringLiteral("REAL_PORT"), QString::number(s.account.imap.port)}};
    return runCrashChild(kTest, dir + QStringLiteral("/trace-%1-%2").arg(mode).arg(killAt), killAt, settings);
}

struct Outcome {
    QStringList drafts;    // the texts of the copies in Drafts
    QStringList delivered; // the texts delivered
    int sent = 0;
};

QString textOf(const QByteArray &raw)
{
    return mimeContent(MimeMessage::parse(raw)).text.value_or(QString()).trimmed();
}

Outcome observe(const Scenario &s)
{
    Outcome o;
    for (const SmtpDelivery &delivery : deliveriesWith(s.marker))
        o.delivered.append(textOf(delivery.data));
    auto backend = imapBackend();
    syncWait(backend->connect(s.account.imap, Credentials{s.login.user, s.login.password}));
    for (const MessageHeader &header : headersWith(*backend, QStringLiteral("Drafts"), s.marker))
        o.drafts.append(syncWait(backend->fetchBody(QStringLiteral("Drafts"), header.uid)).text.value_or(QString()).trimmed());
    o.sent = int(headersWith(*backend, QStringLiteral("Sent"), s.marker).size());
    syncWait(backend->disconnect());
    return o;
}

class ComposeCrash : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PELNOR_REQUIRE_TEST_SERVERS();
        QSslConfiguration::setDefaultConfiguration(TestServers::instance().sslConfiguration());
    }
};

} // namespace

// The process that dies ("compose" mode) and the one that drains after it ("drain" mode). Run by
// ComposeCrash only, with its settings in the environment.
TEST(ComposeCrashChild, DISABLED_Compose)
{
    PELNOR_REQUIRE_TEST_SERVERS();
    ASSERT_FALSE(childSetting(QStringLiteral("DB")).isEmpty());
    QSslConfiguration::setDefaultConfiguration(TestServers::instance().sslConfiguration());
    KillSwitch kill(kKillPoints);
    const bool drainMode = childSetting(QStringLiteral("MODE")) == QLatin1String("drain");
    const qint64 shift = drainMode ? kPastTheLease : 0;
    CrashStore store([shift] { return QDateTime::currentMSecsSinceEpoch() + shift; }, kill);
    syncWait(store.open(childSetting(QStringLiteral("DB"))));
    std::optional<Account> account;
    for (const Account &stored : syncWait(store.loadAccounts())) {
        if (stored.id == childSetting(QStringLiteral("ACCOUNT")))
            account = stored;
    }
    ASSERT_TRUE(account);
    FakeAuthenticator authenticator;
    authenticator.passwords.insert(account->id, childSetting(QStringLiteral("PASSWORD")));
    CrashSender sender(kill);
    PendingQueue queue(store, sender, authenticator);
    MailBackendFactory factory = [&kill](std::chrono::seconds) -> std::unique_ptr<MailBackend> {
        return std::make_unique<CrashBackend>(kill);
    };
    if (drainMode) {
        // The dead process may have left the account on the closed port.
        account->imap.port = childSetting(QStringLiteral("REAL_PORT")).toInt();
        syncWait(store.saveAccount(*account));
        CrashBackend backend(kill);
        syncWait(backend.connect(account->imap, Credentials{account->login, childSetting(QStringLiteral("PASSWORD"))}));
        syncWait(queue.run(*account, backend));
        syncWait(backend.disconnect());
        syncWait(store.close());
        return;
    }
    SyncEngine engine(store, factory, authenticator, [](Account, MailBackend &) -> QCoro::Task<void> { co_return; });
    std::unique_ptr<AppSettings> settings = syncWait(AppSettings::load(std::make_shared<FakeSettingsStore>()));
    ComposeService service(store, factory, authenticator, queue, engine, *settings);

    auto draft = std::make_shared<Draft>(account->id, kTexts[0]);
    draft->subject = childSetting(QStringLiteral("MARKER"));
    draft->to = {Address{QStringLiteral("Bob"), TestServers::instance().bob().address}};
    const quint16 realPort = quint16(account->imap.port);
    account->imap.port = childSetting(QStringLiteral("CLOSED_PORT")).toInt();
    syncWait(store.saveAccount(*account));
    syncWait(service.saveDraft(draft));
    kill.mark(QStringLiteral("saved 0"));
    account->imap.port = realPort;
    syncWait(store.saveAccount(*account));
    for (int i = 1; i < kTexts.size(); ++i) {
        draft->text = kTexts[i];
        syncWait(service.saveDraft(draft));
        kill.mark(QStringLiteral("saved %1").arg(i));
    }
    syncWait(service.send(draft));
    kill.mark(QStringLiteral("sent"));
    syncWait(store.close());
}

TEST_F(ComposeCrash, TheLastSavedTextSurvivesEveryKillPoint)
{
    QTemporaryDir referenceDir;
    const Scenario reference = prepare(referenceDir.path());
    const ChildRun whole = runChild(reference, referenceDir.path(), QStringLiteral("compose"), 0);
    ASSERT_TRUE(whole.finished);
    ASSERT_EQ(whole.marks.last(), QStringLiteral("sent"));
    const int steps = int(whole.steps.size());
    ASSERT_GT(steps, 10);
    const Outcome clean = observe(reference);
    EXPECT_TRUE(clean.drafts.isEmpty());
    EXPECT_EQ(clean.delivered, QStringList{kTexts.last()});
    EXPECT_EQ(clean.sent, 1);

    int extraDrafts = 0, repeatedDeliveries = 0;
    for (int killAt = 1; killAt <= steps; ++killAt) {
        QTemporaryDir dir;
        const Scenario s = prepare(dir.path());
        const ChildRun dying = runChild(s, dir.path(), QStringLiteral("compose"), killAt);
        ASSERT_TRUE(dying.killed) << "kill point " << killAt;
        const QString point = dying.steps.value(dying.steps.size() - 1);
        SCOPED_TRACE(QStringLiteral("kill point %1: after %2").arg(killAt).arg(point).toStdString());
        const ChildRun restart = runChild(s, dir.path(), QStringLiteral("drain"), 0);
        ASSERT_TRUE(restart.finished);
        const Outcome o = observe(s);

        // The newest text whose save had returned, or a newer one, is kept.
        int newestSaved = -1;
        for (const QString &mark : dying.marks) {
            if (mark.startsWith(QLatin1String("saved ")))
                newestSaved = mark.mid(6).toInt();
        }
        int newestKept = -1;
        for (const QString &text : o.drafts + o.delivered)
            newestKept = std::max(newestKept, int(kTexts.indexOf(text)));
        EXPECT_GE(newestKept, newestSaved) << "drafts " << o.drafts.join(u'|').toStdString() << ", delivered "
                                           << o.delivered.join(u'|').toStdString();
        EXPECT_LE(o.drafts.size(), 2);
        // Repeats only where the SMTP server had accepted and the record of it was lost.
        EXPECT_LE(o.delivered.size(), point.startsWith(QLatin1String("smtp.send")) ? 2 : 1);
        if (!o.delivered.isEmpty())
            EXPECT_TRUE(o.drafts.isEmpty());
        extraDrafts += std::max<int>(0, int(o.drafts.size()) - 1);
        repeatedDeliveries += std::max<int>(0, int(o.delivered.size()) - 1);
    }
    std::printf("compose crash safety: kill points %d, extra draft copies %d, repeated deliveries %d\n", steps,
                extraDrafts, repeatedDeliveries);
}
