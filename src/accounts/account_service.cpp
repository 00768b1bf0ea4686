/*
 * Keeps the list of mail accounts and adds, edits and removes accounts against the mail store, the
 * credential store and the servers. Each public change first waits on the gate of the change
 * before it, then runs its worker, and opens its own gate when it ends, so changes run one at a
 * time in call order. Before anything is saved, the workers test the login on IMAP and then SMTP.
 * After every await they check a QPointer to the service and throw if it was destroyed. The
 * in-memory list is replaced as a whole, and accountsChanged is posted to the event loop.
 */
#include "accounts/account_service.h"

#include "common/finally.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace pelnor {

namespace {

// One default catalog, built on first use and shared by every service constructed without its own.
const std::shared_ptr<const ProviderCatalog> &builtInCatalog()
{
    static const std::shared_ptr<const ProviderCatalog> catalog =
        std::make_shared<BuiltInProviderCatalog>();
    return catalog;
}

// Operations wait on the network and the store; the service may be gone when they resume.
void ensureAlive(const QPointer<AccountService> &self)
{
    if (!self)
        throw std::runtime_error("AccountService was destroyed during the operation");
}

// A MailException passes through unchanged; any other error becomes a server-kind MailException.
[[noreturn]] void rethrowAsMailError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MailException &) {
        throw;
    } catch (...) {
        throw MailException(MailErrorKind::server);
    }
}

} // namespace

// Writes the microseconds since the epoch in base 36, then a random 32-bit number in base 36, with
// no separator. For example, 36 microseconds and a random value of 35 give "10" + "z" = "10z".
QString makeAccountId()
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const quint32 random = QRandomGenerator::system()->generate();
    return QString::number(static_cast<qint64>(micros), 36) + QString::number(random, 36);
}

// Empty members of Parts fall back to the built-in catalog, autoconfig discovery and
// makeAccountId. A missing backend factory has no default and is refused.
AccountService::AccountService(MailStore &store, CredentialStore &credentials, MailSender &sender,
                               Parts parts, QObject *parent)
    : QObject(parent), m_store(store), m_credentials(credentials), m_sender(sender),
      m_backends(std::move(parts.backends)),
      m_catalog(parts.catalog ? std::move(parts.catalog) : builtInCatalog()),
      m_discovery(parts.discovery ? std::move(parts.discovery)
                                  : std::make_shared<AutoConfigDiscovery>()),
      m_makeId(parts.makeId ? std::move(parts.makeId) : IdMaker(makeAccountId))
{
    if (!m_backends)
        throw std::invalid_argument("AccountService needs a mail backend factory");
}

bool AccountService::isValidEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(email.trimmed()).hasMatch();
}

void AccountService::replaceAccounts(QList<Account> accounts)
{
    m_accounts = std::move(accounts);
    // The signal is queued, so receivers run from the event loop after this coroutine step and not
    // in the middle of the change.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT accountsChanged(); }, Qt::QueuedConnection);
}

QCoro::Task<QList<Account>> AccountService::existingAccounts()
{
    // An empty list cannot be told apart from one not yet loaded, so in that case the store is
    // read again.
    if (!m_accounts.isEmpty()) {
        // A copy: g++ 12 moves out of a data member named in co_return.
        QList<Account> copy = m_accounts;
        co_return copy;
    }
    co_return co_await m_store.loadAccounts();
}

QCoro::Task<void> AccountService::load()
{
    QPointer<AccountService> self(this);
    QList<Account> accounts = co_await m_store.loadAccounts();
    ensureAlive(self);
    replaceAccounts(std::move(accounts));
}

QCoro::Task<void> AccountService::checkLogin(ServerConfig imap, ServerConfig smtp,
                                             Credentials credentials)
{
    QPointer<AccountService> self(this);
    {
        // The backend lives only in this block, so the IMAP connection is gone before the SMTP
        // check starts.
        const std::unique_ptr<MailBackend> backend = m_backends(kDefaultMailTimeout);
        MailBackend *connection = backend.get();
        auto login = [connection, &imap, &credentials] { return connection->connect(imap, credentials); };
        // Errors from disconnecting are dropped here.
        auto logout = [connection]() -> QCoro::Task<void> {
            try {
                co_await connection->disconnect();
            } catch (...) {
            }
        };
        try {
            co_await awaitFinally(login, logout);
        } catch (...) {
            rethrowAsMailError(std::current_exception());
        }
    }
    ensureAlive(self);
    try {
        co_await m_sender.verify(smtp, credentials);
    } catch (...) {
        rethrowAsMailError(std::current_exception());
    }
}

// m_lastChange always holds the newest caller's gate, and each caller waits on the gate it
// replaced. For example, if add then remove are called, remove waits until add's guard opens add's
// gate.
QCoro::Task<void> AccountService::afterPrevious(std::shared_ptr<Gate> gate)
{
    const std::shared_ptr<Gate> previous = std::exchange(m_lastChange, gate);
    if (previous)
        co_await *previous;
}

QCoro::Task<Account> AccountService::add(NewAccount request)
{
    auto gate = std::make_shared<Gate>();
    co_await afterPrevious(gate);
    // The guard opens the gate on return and on throw, so a failed change still lets the next one
    // run.
    const auto open = qScopeGuard([gate] { gate->open(); });
    co_return co_await addNow(std::move(request));
}

QCoro::Task<void> AccountService::update(Account account, std::optional<QString> newPassword)
{
    auto gate = std::make_shared<Gate>();
    co_await afterPrevious(gate);
    const auto open = qScopeGuard([gate] { gate->open(); });
    co_await updateNow(std::move(account), std::move(newPassword));
}

QCoro::Task<void> AccountService::remove(QString accountId)
{
    auto gate = std::make_shared<Gate>();
    co_await afterPrevious(gate);
    const auto open = qScopeGuard([gate] { gate->open(); });
    co_await removeNow(std::move(accountId));
}

QCoro::Task<Account> AccountService::addNow(NewAccount request)
{
    QPointer<AccountService> self(this);
    const QString email = request.email.trimmed();
    if (!isValidEmail(email))
        throw AccountSetupException(AccountSetupProblem::invalidEmail);

    const QList<Account> existing = co_await existingAccounts();
    ensureAlive(self);
    for (const Account &account : existing) {
        if (account.email.compare(email, Qt::CaseInsensitive) == 0)
            throw AccountSetupException(AccountSetupProblem::duplicate);
    }

    // A picked provider gives way to the catalog's preset of the same provider for this domain.
    std::optional<ProviderPreset> preset = m_catalog->byEmail(email);
    // A picked preset is kept unless the catalog found one for this address with the same textKey;
    // in that case the catalog's preset wins.
    if (request.preset && (!preset || preset->textKey != request.preset->textKey))
        preset = request.preset;

    std::optional<ServerConfig> imap = request.imap;
    std::optional<ServerConfig> smtp = request.smtp;
    // Servers given in the request are kept. Only a missing server is filled from the preset or
    // from discovery, and an unsupported preset is refused only then.
    if (!imap || !smtp) {
        if (preset && !preset->supported)
            throw AccountSetupException(AccountSetupProblem::providerUnavailable);
        if (preset) {
            if (!imap)
                imap = preset->imap;
            if (!smtp)
                smtp = preset->smtp;
        } else {
            // The local shared_ptr keeps the discovery object alive across the await.
            const std::shared_ptr<const ConfigDiscovery> discovery = m_discovery;
            const auto discovered = co_await discoverWithSource(*discovery, email);
            ensureAlive(self);
            if (!discovered)
                throw AccountSetupException(AccountSetupProblem::settingsNotFound);
            // Nothing goes to servers the user has not seen yet.
            if (discovered->needsConfirmation)
                throw AccountSetupException(AccountSetupProblem::confirmSettings, discovered);
            if (!imap)
                imap = discovered->imap;
            if (!smtp)
                smtp = discovered->smtp;
        }
    }

    const QString givenLogin = request.login.value_or(QString()).trimmed();
    // A blank or whitespace-only login falls back to the address.
    const QString login = givenLogin.isEmpty() ? email : givenLogin;
    // Named: a braced temporary inside an awaited call is destroyed twice by g++ 12.
    const Credentials credentials{login, request.password};
    co_await checkLogin(*imap, *smtp, credentials);
    ensureAlive(self);

    Account account;
    account.id = m_makeId();
    account.email = email;
    account.displayName = request.displayName.trimmed();
    // The provider is linked only when both servers equal the preset's, so an edited server leaves
    // providerId empty.
    account.providerId =
        preset && *imap == preset->imap && *smtp == preset->smtp ? preset->id : QString();
    account.imap = *imap;
    account.smtp = *smtp;
    account.login = login;
    account.notify = true;
    // The colour cycles through six keys by account count; with 7 existing accounts the key is
    // "1".
    account.colorKey = QString::number(existing.size() % 6);
    account.sortOrder = 0;
    // The new account goes one past the highest sort order; for orders 0 and 4 it gets 5, and with
    // no accounts it stays 0.
    for (const Account &other : existing)
        account.sortOrder = std::max(account.sortOrder, other.sortOrder + 1);

    co_await m_store.saveAccount(account);
    ensureAlive(self);
    // The outcome is held in a flag because co_await is not allowed inside a catch handler.
    bool passwordSaved = true;
    try {
        co_await m_credentials.save(account.id, request.password);
    } catch (...) {
        passwordSaved = false;
    }
    ensureAlive(self);
    // The row was saved first, so it is deleted again rather than left without a password.
    if (!passwordSaved) {
        co_await m_store.deleteAccount(account.id);
        throw AccountSetupException(AccountSetupProblem::credentialStore);
    }

    // The list is built from the snapshot read earlier; the gate keeps other changes from running
    // in between.
    QList<Account> accounts = existing;
    accounts.append(account);
    replaceAccounts(std::move(accounts));
    co_return account;
}

QCoro::Task<void> AccountService::updateNow(Account account, std::optional<QString> newPassword)
{
    QPointer<AccountService> self(this);
    std::optional<Account> stored;
    // The in-memory list is tried first, and the store only when the account is not found there.
    for (const Account &a : m_accounts) {
        if (a.id == account.id)
            stored = a;
    }
    if (!stored) {
        const QList<Account> all = co_await m_store.loadAccounts();
        ensureAlive(self);
        for (const Account &a : all) {
            if (a.id == account.id)
                stored = a;
        }
    }
    // Saving a removed account would bring its row back.
    if (!stored)
        throw MailException(MailErrorKind::notFound);
    // The network is used only when servers or the login change or a new password is given; other
    // edits skip it.
    const bool serversChanged = stored->imap != account.imap
                                || stored->smtp != account.smtp || stored->login != account.login;
    // An empty new password counts as none, and the stored one stays.
    const bool passwordGiven = newPassword && !newPassword->isEmpty();

    if (passwordGiven || serversChanged) {
        QString password;
        if (passwordGiven) {
            password = *newPassword;
        } else {
            // When only the servers changed, the stored password is read so the new servers can be
            // tested with it.
            std::optional<QString> storedPassword;
            bool readFailed = false;
            try {
                storedPassword = co_await m_credentials.read(account.id);
            } catch (...) {
                readFailed = true;
            }
            ensureAlive(self);
            if (readFailed)
                throw AccountSetupException(AccountSetupProblem::credentialStore);
            if (!storedPassword || storedPassword->isEmpty())
                throw MailException::noPassword();
            password = *storedPassword;
        }
        const Credentials credentials{account.login, password};
        co_await checkLogin(account.imap, account.smtp, credentials);
        ensureAlive(self);
    }

    // The password is saved only after the login check passed. A failed save throws before the row
    // is written.
    if (passwordGiven) {
        bool saved = true;
        try {
            co_await m_credentials.save(account.id, *newPassword);
        } catch (...) {
            saved = false;
        }
        ensureAlive(self);
        if (!saved)
            throw AccountSetupException(AccountSetupProblem::credentialStore);
    }
    co_await m_store.saveAccount(account);
    ensureAlive(self);
    // Reloading from the store replaces the list and posts accountsChanged.
    co_await load();
}

QCoro::Task<void> AccountService::removeNow(QString accountId)
{
    QPointer<AccountService> self(this);
    // The row goes first; the password and the list follow only if this succeeds.
    co_await m_store.deleteAccount(accountId);
    ensureAlive(self);
    auto forgetPassword = [this, &accountId] { return m_credentials.remove(accountId); };
    // The row and the account's mail are gone: the list follows even when the password stayed.
    auto leaveList = [this, &self, &accountId] {
        // Removing the password awaited, so the service may be gone by now.
        ensureAlive(self);
        QList<Account> accounts = m_accounts;
        accounts.removeIf([&accountId](const Account &a) { return a.id == accountId; });
        replaceAccounts(std::move(accounts));
    };
    co_await awaitFinally(forgetPassword, leaveList);
}

} // namespace pelnor
