/*
 * Unit tests of AccountService. Fakes stand in for the IMAP backend, the SMTP sender, the
 * credential store and discovery, while a real SQLite store runs in a temporary directory. Every
 * fake appends to one shared log, so the tests can check the order of the steps: logins are proven
 * before anything is stored, the row is written before the password, and the row is rolled back
 * when the password cannot be saved. Separate tests cover address validation, the id format,
 * preset choice, colour and sort order, updating and removing.
 */
#include "accounts/account_service.h"

#include "store/sqlite_mail_store.h"
#include "support/sync_wait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace pelnor;
using pelnor::test::syncWait;

namespace {

// Converts a QString to std::string so that gtest can print it readably when a check fails.
std::string str(const QString &text)
{
    return text.toStdString();
}

// Every fake writes what it was asked into one log, so the order of the steps shows.
using Log = std::shared_ptr<QStringList>;

// connect logs the server, user and password and then runs onConnect, which a test can set to
// throw. Every other backend operation throws logic_error, so any use of it outside login testing
// fails the test.
class RecordingBackend final : public MailBackend
{
public:
    RecordingBackend(Log log, std::function<void()> onConnect)
        : m_log(std::move(log)), m_onConnect(std::move(onConnect))
    {
    }

    QCoro::Task<void> connect(ServerConfig imap, Credentials credentials) override
    {
        m_log->append("imap.connect " + imap.toString() + " " + credentials.user + " "
                      + credentials.password);
        if (m_onConnect)
            m_onConnect();
        co_return;
    }
    QCoro::Task<void> disconnect() override
    {
        m_log->append("imap.disconnect");
        co_return;
    }

    // [[noreturn]] lets the overrides below compile without a return statement even though they
    // return values.
    [[noreturn]] static void unused() { throw std::logic_error("not used by the account service"); }
    QCoro::Task<QList<RemoteFolder>> listFolders() override { unused(); }
    QCoro::Task<FolderStatus> selectFolder(QString) override { unused(); }
    QCoro::Task<QList<MessageHeader>> fetchLatest(QString, int) override { unused(); }
    QCoro::Task<QList<MessageHeader>> fetchHeaders(QString, qint64, std::optional<qint64>) override { unused(); }
    QCoro::Task<QList<MessageHeader>> fetchOlder(QString, qint64, int) override { unused(); }
    QCoro::Task<QHash<qint64, MailFlags>> fetchFlags(QString, QList<qint64>) override { unused(); }
    QCoro::Task<MessageContent> fetchBody(QString, qint64) override { unused(); }
    QCoro::Task<QByteArray> fetchAttachment(QString, qint64, QString) override { unused(); }
    QCoro::Task<void> setFlags(QString, QList<qint64>, MailFlags, MailFlags) override { unused(); }
    QCoro::Task<void> move(QString, QList<qint64>, QString) override { unused(); }
    QCoro::Task<void> deletePermanently(QString, QList<qint64>) override { unused(); }
    QCoro::Task<std::optional<qint64>> append(QString, QByteArray, MailFlags) override { unused(); }
    QCoro::Task<QList<qint64>> search(QString, SearchQuery) override { unused(); }
    QCoro::Task<void> createFolder(QString) override { unused(); }
    QCoro::Task<void> renameFolder(QString, QString) override { unused(); }
    QCoro::Task<void> deleteFolder(QString) override { unused(); }
    std::unique_ptr<IdleStream> idle(QString) override { unused(); }

private:
    Log m_log;
    std::function<void()> m_onConnect;
};

// Sending always throws. verify logs and then runs onVerify, which a test can set to throw.
class RecordingSender final : public MailSender
{
public:
    explicit RecordingSender(Log log) : m_log(std::move(log)) {}

    QCoro::Task<void> send(ServerConfig, Credentials, OutgoingMessage) override
    {
        throw std::logic_error("not used by the account service");
    }
    QCoro::Task<void> sendRendered(ServerConfig, Credentials, OutgoingMessage, QByteArray) override
    {
        throw std::logic_error("not used by the account service");
    }
    QCoro::Task<void> verify(ServerConfig smtp, Credentials credentials) override
    {
        m_log->append("smtp.verify " + smtp.toString() + " " + credentials.user + " "
                      + credentials.password);
        if (onVerify)
            onVerify();
        co_return;
    }

    std::function<void()> onVerify;

private:
    Log m_log;
};

// Each call logs first and then throws if its switch is set, so a failed call still shows up in
// the log.
class MemoryCredentialStore final : public CredentialStore
{
public:
    explicit MemoryCredentialStore(Log log) : m_log(std::move(log)) {}

    QCoro::Task<std::optional<QString>> read(QString accountId) override
    {
        m_log->append("password.read");
        if (failRead)
            throw CredentialStoreError(1, "locked");
        // An unknown id gives nullopt, which update reports as a login failure with the detail "no
        // password".
        co_return passwords.contains(accountId) ? std::optional(passwords.value(accountId))
                                                : std::nullopt;
    }
    QCoro::Task<void> save(QString accountId, QString password) override
    {
        m_log->append("password.save " + password);
        if (failSave)
            throw CredentialStoreError(1, "locked");
        passwords.insert(accountId, password);
        co_return;
    }
    QCoro::Task<void> remove(QString accountId) override
    {
        m_log->append("password.remove");
        if (failRemove)
            throw CredentialStoreError(1, "locked");
        passwords.remove(accountId);
        co_return;
    }

    QHash<QString, QString> passwords;
    bool failRead = false;
    bool failSave = false;
    bool failRemove = false;

private:
    Log m_log;
};

// The real store, with its account writes logged and a switch that makes deleting fail.
class ObservedStore final : public SqliteMailStore
{
public:
    // Each fixture opens a new database file in its own temporary directory, so it starts with no
    // accounts.
    explicit ObservedStore(Log log) : m_log(std::move(log))
    {
        syncWait(open(m_dir.filePath(QStringLiteral("mail.db"))));
    }

    QCoro::Task<void> saveAccount(Account account) override
    {
        m_log->append("row.save " + account.id);
        co_await SqliteMailStore::saveAccount(std::move(account));
    }
    QCoro::Task<void> deleteAccount(QString accountId) override
    {
        m_log->append("row.delete " + accountId);
        // The delete is logged before it fails, so a rollback attempt is visible even when it does
        // not succeed.
        if (failDelete)
            throw std::runtime_error("database is locked");
        co_await SqliteMailStore::deleteAccount(std::move(accountId));
    }

    QList<Account> rows() { return syncWait(loadAccounts()); }
    // Seeding goes through the base class, so the seeded rows leave no "row.save" entries in the
    // log.
    void setRows(const QList<Account> &accounts)
    {
        for (const Account &a : accounts)
            syncWait(SqliteMailStore::saveAccount(a));
    }

    bool failDelete = false;

private:
    QTemporaryDir m_dir;
    Log m_log;
};

// Answers every lookup with whatever result holds (nullopt by default, meaning nothing was found)
// and records each address asked for.
class FixedDiscovery final : public ConfigDiscovery
{
public:
    QCoro::Task<std::optional<DiscoveredSettings>> find(QString email) const override
    {
        asked->append(email);
        std::optional<DiscoveredSettings> copy = result; // co_return of a member moves it
        co_return copy;
    }

    std::optional<DiscoveredSettings> result;
    std::shared_ptr<QStringList> asked = std::make_shared<QStringList>();
};

ServerConfig server(const char *host, int port, Security security = Security::ssl)
{
    return ServerConfig{QString::fromLatin1(host), port, security};
}

// A seeded account whose login is its address.
Account storedAccount(const char *id, const char *email, int sortOrder)
{
    Account a;
    a.id = QString::fromLatin1(id);
    a.email = QString::fromLatin1(email);
    a.imap = server("imap.example.org", 993);
    a.smtp = server("smtp.example.org", 465);
    a.login = a.email;
    a.sortOrder = sortOrder;
    return a;
}

class AccountServiceTest : public ::testing::Test
{
protected:
    AccountServiceTest()
        : log(std::make_shared<QStringList>()), store(log), credentials(log), sender(log),
          discovery(std::make_shared<FixedDiscovery>())
    {
        AccountService::Parts parts;
        // The factory checks that the service asks for a 30-second timeout. It copies
        // onImapConnect each time a backend is made, so a test sets that hook before calling add.
        parts.backends = [this](std::chrono::seconds timeout) {
            EXPECT_EQ(timeout, std::chrono::seconds(30));
            return std::make_unique<RecordingBackend>(log, onImapConnect);
        };
        parts.discovery = discovery;
        // Ids are id1, id2 and so on in creation order, so the expected log lines can name them.
        parts.makeId = [this] { return QStringLiteral("id%1").arg(++madeIds); };
        service = std::make_unique<AccountService>(store, credentials, sender, parts);
    }

    // syncWait runs the coroutine to the end and lets its exception propagate to the caller.
    Account add(NewAccount request) { return syncWait(service->add(std::move(request))); }

    // The problem of a refused add, or nullopt when it succeeded.
    std::optional<AccountSetupProblem> addProblem(NewAccount request)
    {
        // Only AccountSetupException is turned into a problem value; MailException and any other
        // error still reach the test.
        try {
            add(std::move(request));
        } catch (const AccountSetupException &e) {
            return e.problem();
        }
        return std::nullopt;
    }

    // The default password has inner and trailing spaces. The tests use it to show that the
    // password is passed on and stored untrimmed, while the address, the name and the login are
    // trimmed.
    static NewAccount request(const char *email, const char *password = "pw 1 ")
    {
        NewAccount r;
        r.email = QString::fromUtf8(email);
        r.password = QString::fromUtf8(password);
        return r;
    }

    bool logHas(const QString &prefix) const
    {
        return std::any_of(log->begin(), log->end(), [&](const QString &l) { return l.startsWith(prefix); });
    }

    Log log;
    ObservedStore store;
    MemoryCredentialStore credentials;
    RecordingSender sender;
    std::shared_ptr<FixedDiscovery> discovery;
    std::function<void()> onImapConnect;
    int madeIds = 0;
    std::unique_ptr<AccountService> service;
};

} // namespace

TEST(AccountServiceEmail, Validity)
{
    // Surrounding whitespace is accepted, but any space inside is refused, ASCII or not. A double
    // dot and a trailing dot after a full domain pass. A domain that ends right after its only dot
    // fails, as do a missing dot, a second @, an empty local part and an empty string.
    const std::pair<const char *, bool> cases[] = {
        {"  me@example.org \t", true},
        {"me@example", false},
        {"me@ex@ample.org", false},
        {"m e@example.org", false},
        {"me@example.", false},
        {"me@example..org", true},
        {"me@example.org.", true},
        {"me@exa\xc2\xa0mple.org", false},  // no-break space
        {"me\xe2\x80\x83@example.org", false}, // em space
        {"@example.org", false},
        {"", false},
    };
    for (const auto &[email, valid] : cases)
        EXPECT_EQ(AccountService::isValidEmail(QString::fromUtf8(email)), valid) << email;
}

TEST(AccountServiceIds, FormatAndUniqueness)
{
    // Ids are lowercase base 36 with no separators.
    static const QRegularExpression base36(QStringLiteral("^[0-9a-z]+$"));
    QSet<QString> ids;
    for (int i = 0; i < 2000; ++i) {
        const QString id = makeAccountId();
        EXPECT_TRUE(base36.match(id).hasMatch()) << str(id);
        ids.insert(id);
    }
    // Most of these share a microsecond; the random part keeps them apart.
    EXPECT_EQ(ids.size(), 2000);
    // An id starts with the current time in microseconds written in base 36. Only six leading
    // digits are compared, so the check still holds when the clock moves on between the two calls,
    // unless the sixth digit happens to roll over.
    const qint64 micros = QDateTime::currentMSecsSinceEpoch() * 1000;
    EXPECT_TRUE(makeAccountId().startsWith(QString::number(micros, 36).left(6)));
}

TEST_F(AccountServiceTest, AddWithPresetProvesLoginsThenStores)
{
    QSignalSpy changed(service.get(), &AccountService::accountsChanged);
    // The mixed-case gmail.com domain still picks the gmail preset. The blank login falls back to
    // the trimmed address, and the display name is trimmed.
    NewAccount r = request(" Someone@GMail.com ");
    r.displayName = "  Some One ";
    r.login = "   ";
    const Account account = add(r);

    // IMAP is logged in to and closed before SMTP is verified, and the row is saved before the
    // password. Both logins use the untrimmed password.
    EXPECT_EQ(*log, (QStringList{
                        "imap.connect imap.gmail.com:993/ssl Someone@GMail.com pw 1 ",
                        "imap.disconnect",
                        "smtp.verify smtp.gmail.com:465/ssl Someone@GMail.com pw 1 ",
                        "row.save id1",
                        "password.save pw 1 ",
                    }));
    EXPECT_EQ(str(account.id), "id1");
    EXPECT_EQ(str(account.email), "Someone@GMail.com");
    EXPECT_EQ(str(account.displayName), "Some One");
    EXPECT_EQ(str(account.providerId), "gmail");
    EXPECT_EQ(str(account.login), "Someone@GMail.com");
    EXPECT_TRUE(account.notify);
    EXPECT_TRUE(account.signature.isEmpty());
    EXPECT_EQ(str(account.colorKey), "0");
    EXPECT_EQ(account.sortOrder, 0);
    EXPECT_EQ(store.rows(), QList<Account>{account});
    EXPECT_EQ(str(credentials.passwords.value("id1")), "pw 1 ");
    EXPECT_EQ(service->accounts(), QList<Account>{account});
    // Events are processed before counting, so a queued emission of accountsChanged is counted
    // too.
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.size(), 1);
}

TEST_F(AccountServiceTest, RefusedBeforeAnythingIsSent)
{
    store.setRows({storedAccount("a", "me@example.org", 0)});
    // Duplicates are found regardless of case against the seeded row.
    EXPECT_EQ(addProblem(request("ME@Example.ORG")), AccountSetupProblem::duplicate);
    EXPECT_EQ(addProblem(request("not an address")), AccountSetupProblem::invalidEmail);

    // Outlook is listed but cannot be set up with a password.
    EXPECT_EQ(addProblem(request("me@hotmail.com")), AccountSetupProblem::providerUnavailable);

    // This is the only one of these requests that reaches discovery: duplicates, invalid addresses
    // and listed providers that cannot be used are refused before it.
    EXPECT_EQ(addProblem(request("me@own-domain.example")), AccountSetupProblem::settingsNotFound);
    EXPECT_EQ(*discovery->asked, QStringList{"me@own-domain.example"});

    // With the third field true the add stops and returns the found settings for confirmation.
    // PresetAndSettingsChoice uses false and gets the settings applied directly.
    discovery->result = DiscoveredSettings{server("imap.host.example", 993),
                                           server("smtp.host.example", 465), true};
    try {
        add(request("me@own-domain.example"));
        ADD_FAILURE() << "no confirmation asked";
    } catch (const AccountSetupException &e) {
        EXPECT_EQ(e.problem(), AccountSetupProblem::confirmSettings);
        EXPECT_EQ(e.settings(), discovery->result);
        EXPECT_EQ(str(e.toString()), "AccountSetupException(confirmSettings)");
    }

    // None of the refusals reached a server or the credential store, and the seeded row is still
    // the only one.
    EXPECT_FALSE(logHas("imap.") || logHas("smtp.") || logHas("password."));
    EXPECT_EQ(store.rows().size(), 1);
}

TEST_F(AccountServiceTest, FailedLoginStoresNothing)
{
    struct Case {
        const char *name;
        std::function<void()> imap;
        std::function<void()> smtp;
        MailErrorKind kind;
        bool smtpTried;
    };
    // An error that is not a MailException is reported as MailErrorKind::server. SMTP is tried
    // only when the IMAP login succeeded.
    const Case cases[] = {
        {"IMAP refuses", [] { throw MailException(MailErrorKind::authFailed, "NO [AUTHENTICATIONFAILED]"); },
         nullptr, MailErrorKind::authFailed, false},
        {"IMAP breaks oddly", [] { throw std::runtime_error("boom"); }, nullptr, MailErrorKind::server, false},
        {"SMTP refuses", nullptr, [] { throw MailException(MailErrorKind::authFailed); },
         MailErrorKind::authFailed, true},
        {"SMTP breaks oddly", nullptr, [] { throw std::logic_error("boom"); }, MailErrorKind::server, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log->clear();
        onImapConnect = c.imap;
        sender.onVerify = c.smtp;
        try {
            add(request("me@gmail.com"));
            ADD_FAILURE() << "login failure not reported";
        } catch (const MailException &e) {
            EXPECT_EQ(e.kind(), c.kind);
        }
        // The backend is disconnected even when its connect threw.
        EXPECT_TRUE(logHas("imap.disconnect"));
        EXPECT_EQ(logHas("smtp.verify"), c.smtpTried);
        EXPECT_TRUE(store.rows().isEmpty());
        EXPECT_TRUE(credentials.passwords.isEmpty());
        EXPECT_TRUE(service->accounts().isEmpty());
    }
}

TEST_F(AccountServiceTest, FailingCredentialStoreRollsTheRowBack)
{
    store.setRows({storedAccount("a", "first@example.org", 0)});
    syncWait(service->load());
    credentials.failSave = true;
    EXPECT_EQ(addProblem(request("me@gmail.com")), AccountSetupProblem::credentialStore);
    // The last three steps: the row is saved, saving the password fails, and the row is deleted
    // again. The account list keeps only the seeded account.
    EXPECT_EQ(log->mid(log->size() - 3), (QStringList{"row.save id1", "password.save pw 1 ", "row.delete id1"}));
    EXPECT_EQ(store.rows().size(), 1);
    EXPECT_EQ(service->accounts().size(), 1);

    // When the row cannot be deleted either, that error is the one reported.
    store.failDelete = true;
    // With the rollback failing as well, the store's runtime_error replaces the credentialStore
    // problem.
    EXPECT_THROW(add(request("me@gmail.com")), std::runtime_error);
}

TEST_F(AccountServiceTest, PresetAndSettingsChoice)
{
    const BuiltInProviderCatalog catalog;
    const auto preset = [&](const char *id) {
        for (const ProviderPreset &p : catalog.presets()) {
            if (p.id == QLatin1String(id))
                return p;
        }
        throw std::logic_error("no preset");
    };

    // The picked GMX preset gives way to the one serving the address's domain.
    NewAccount gmx = request("me@GMX.com");
    gmx.preset = preset("gmx");
    // A gmx.com address takes the gmxcom preset over the gmx one that was picked.
    Account a = add(gmx);
    EXPECT_EQ(str(a.providerId), "gmxcom");
    EXPECT_EQ(a.imap, preset("gmxcom").imap);

    // A picked preset serves an address the catalog does not know.
    NewAccount own = request("me@own-domain.example");
    own.preset = preset("zoho");
    a = add(own);
    EXPECT_EQ(str(a.providerId), "zoho");
    EXPECT_EQ(a.smtp, preset("zoho").smtp);

    // With both settings given an unsupported preset is not in the way; its id is kept only when
    // the settings are its own.
    NewAccount outlook = request("me@hotmail.com");
    outlook.imap = preset("outlook").imap;
    outlook.smtp = preset("outlook").smtp;
    // Both servers match the outlook preset, so its id is kept even though that provider is
    // otherwise refused.
    EXPECT_EQ(str(add(outlook).providerId), "outlook");
    NewAccount outlook2 = request("me@live.com");
    outlook2.imap = preset("outlook").imap;
    outlook2.smtp = server("smtp.relay.example", 587, Security::starttls);
    // The SMTP server differs from the preset's, so no provider id is kept.
    EXPECT_EQ(str(add(outlook2).providerId), "");

    // Only the missing setting comes from discovery.
    discovery->result = DiscoveredSettings{server("imap.found.example", 993),
                                           server("smtp.found.example", 465), false};
    NewAccount partial = request("me@found.example");
    partial.imap = server("imap.mine.example", 143, Security::starttls);
    partial.login = " login-name ";
    // Only SMTP comes from discovery, and the login is trimmed to "login-name".
    a = add(partial);
    EXPECT_EQ(a.imap, server("imap.mine.example", 143, Security::starttls));
    EXPECT_EQ(a.smtp, server("smtp.found.example", 465));
    EXPECT_EQ(str(a.login), "login-name");
    EXPECT_EQ(str(a.providerId), "");
    EXPECT_EQ(str(log->last()), "password.save pw 1 ");
}

TEST_F(AccountServiceTest, ColourAndSortOrder)
{
    store.setRows({storedAccount("a", "a@example.org", 0), storedAccount("b", "b@example.org", 5),
                  storedAccount("c", "c@example.org", 2)});
    Account next = add(request("d@gmail.com"));
    // The sort order is the highest stored value plus one: 5 + 1 = 6. The colour key follows the
    // number of existing accounts, 3.
    EXPECT_EQ(next.sortOrder, 6);
    EXPECT_EQ(str(next.colorKey), "3");
    EXPECT_EQ(service->accounts().size(), 4);
    for (const char *email : {"e@gmail.com", "f@gmail.com"})
        add(request(email));
    next = add(request("g@gmail.com"));
    // The accounts added here get colour keys 3, 4, 5 and then 0, so the keys wrap after six.
    // Their sort orders run 6, 7, 8, 9.
    EXPECT_EQ(str(next.colorKey), "0"); // the seventh account
    EXPECT_EQ(next.sortOrder, 9);
}

TEST_F(AccountServiceTest, Update)
{
    Account stored = storedAccount("a", "me@example.org", 0);
    store.setRows({stored});
    credentials.passwords.insert("a", "old");
    syncWait(service->load());

    // The display name alone: no server, no credential store.
    log->clear();
    // An empty password and unchanged servers mean only the row is written.
    syncWait(service->update(stored.copyWith(QStringLiteral("New Name")), QString()));
    EXPECT_EQ(*log, QStringList{"row.save a"});
    EXPECT_EQ(str(service->accounts().at(0).displayName), "New Name");

    // Another port: tested with the stored password.
    log->clear();
    Account moved = service->accounts().at(0);
    moved.imap.port = 1993;
    syncWait(service->update(moved));
    // A changed server makes the service read the stored password and test both logins with it
    // before saving the row.
    EXPECT_EQ(*log, (QStringList{"password.read", "imap.connect imap.example.org:1993/ssl me@example.org old",
                                 "imap.disconnect", "smtp.verify smtp.example.org:465/ssl me@example.org old",
                                 "row.save a"}));

    // A new password is tested, then saved before the row.
    log->clear();
    syncWait(service->update(moved, QStringLiteral("new")));
    // The first two entries are skipped. The rest shows SMTP verified with the new password, and
    // the password saved before the row.
    EXPECT_EQ(log->mid(2), (QStringList{"smtp.verify smtp.example.org:465/ssl me@example.org new",
                                        "password.save new", "row.save a"}));

    // A failing save of the password leaves the row as it was.
    log->clear();
    credentials.failSave = true;
    Account renamed = moved.copyWith(QStringLiteral("Other"));
    try {
        syncWait(service->update(renamed, QStringLiteral("newer")));
        ADD_FAILURE();
    } catch (const AccountSetupException &e) {
        EXPECT_EQ(e.problem(), AccountSetupProblem::credentialStore);
    }
    // The failed password save happens before the row is written, so no row is saved.
    EXPECT_FALSE(logHas("row.save"));

    // Without a stored password a login test cannot run.
    credentials.passwords.clear();
    moved.smtp.port = 587;
    try {
        syncWait(service->update(moved));
        ADD_FAILURE();
    } catch (const MailException &e) {
        EXPECT_EQ(e.kind(), MailErrorKind::authFailed);
        // The login test is refused as authFailed with "no password" before any server is
        // contacted.
        EXPECT_EQ(e.detail(), QStringLiteral("no password"));
    }
    credentials.failRead = true;
    try {
        syncWait(service->update(moved));
        ADD_FAILURE();
    } catch (const AccountSetupException &e) {
        // A failed read of the password is reported as a credential store problem rather than a
        // login failure.
        EXPECT_EQ(e.problem(), AccountSetupProblem::credentialStore);
    }
    // After both failures the stored SMTP port is still 465.
    EXPECT_EQ(store.rows().at(0).smtp.port, 465);
}

TEST_F(AccountServiceTest, Remove)
{
    store.setRows({storedAccount("a", "a@example.org", 0), storedAccount("b", "b@example.org", 1)});
    credentials.passwords = {{"a", "pa"}, {"b", "pb"}};
    syncWait(service->load());

    // Removing deletes both the row and the password.
    syncWait(service->remove("a"));
    EXPECT_EQ(store.rows().size(), 1);
    EXPECT_FALSE(credentials.passwords.contains("a"));
    ASSERT_EQ(service->accounts().size(), 1);

    // The row is gone, so the account leaves the list; the stuck password is still reported.
    credentials.failRemove = true;
    EXPECT_THROW(syncWait(service->remove("b")), CredentialStoreError);
    EXPECT_TRUE(store.rows().isEmpty());
    EXPECT_TRUE(service->accounts().isEmpty());

    // A row that cannot be deleted leaves everything as it was.
    store.setRows({storedAccount("c", "c@example.org", 0)});
    syncWait(service->load());
    store.failDelete = true;
    credentials.failRemove = false;
    log->clear();
    EXPECT_THROW(syncWait(service->remove("c")), std::runtime_error);
    EXPECT_EQ(service->accounts().size(), 1);
    // No password call happened, so the row is deleted first and its failure stops the removal.
    EXPECT_FALSE(logHas("password."));
}
