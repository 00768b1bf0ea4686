#pragma once
// The one way accounts are added, edited and removed. Both logins are proven against the real
// servers before anything is stored; the password goes only to the credential store.

#include "accounts/account_setup_exception.h"
#include "accounts/config_discovery.h"
#include "accounts/credential_store.h"
#include "accounts/provider_catalog.h"
#include "common/gate.h"
#include "mail/account.h"
#include "mail/mail_backend.h"
#include "mail/mail_sender.h"
#include "store/mail_store.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pelnor {

// What the user gave to add an account; missing server settings are completed by add().
struct NewAccount {
    QString displayName;
    QString email;
    std::optional<ServerConfig> imap;
    std::optional<ServerConfig> smtp;
    std::optional<QString> login;         // the e-mail when missing or blank
    QString password;                     // used exactly as given
    std::optional<ProviderPreset> preset; // the provider the user picked
};

// The current time in microseconds and a random 32-bit number, each in base 36, joined.
QString makeAccountId();

class AccountService : public QObject
{
    Q_OBJECT
public:
    using IdMaker = std::function<QString()>;

    struct Parts {
        MailBackendFactory backends;                      // required: the caller picks the backend
        std::shared_ptr<const ProviderCatalog> catalog; // the built-in catalog when not given
        std::shared_ptr<const ConfigDiscovery> discovery; // AutoConfigDiscovery when not given
        IdMaker makeId;                                   // makeAccountId when not given
    };

    // The store, the credential store and the sender must outlive the service.
    AccountService(MailStore &store, CredentialStore &credentials, MailSender &sender,
                   Parts parts = {}, QObject *parent = nullptr);

    // Empty until load() has run. Replaced whole on every change, never changed in place.
    const QList<Account> &accounts() const { return m_accounts; }

    // Reads every account from the store (by sort order, then e-mail).
    QCoro::Task<void> load();
    // Throws AccountSetupException, or the MailException of a failed login; stores nothing then.
    QCoro::Task<Account> add(NewAccount request);
    // Saves an edited account. The logins are tested first when the servers, the login or the
    // password change; a new password is saved before the row. An account that is no longer
    // stored fails with MailException(notFound) and nothing is written.
    QCoro::Task<void> update(Account account, std::optional<QString> newPassword = std::nullopt);
    // Deletes the account's row (with its mail) and its password. Once the row is gone the
    // account leaves the list even when deleting the password fails; that failure is thrown
    // afterwards.
    QCoro::Task<void> remove(QString accountId);

    // add, update and remove run one after another in the order they were called, so that a
    // second add of one address sees the first.

    // The trimmed text has the form local@domain.tld, without white space or further at signs.
    static bool isValidEmail(const QString &email);

Q_SIGNALS:
    // After every load, add, update and remove; on a later turn of the event loop.
    void accountsChanged();

private:
    QCoro::Task<Account> addNow(NewAccount request);
    QCoro::Task<void> updateNow(Account account, std::optional<QString> newPassword);
    QCoro::Task<void> removeNow(QString accountId);
    // Waits for the change before it; the gate opens when this change is done.
    QCoro::Task<void> afterPrevious(std::shared_ptr<Gate> gate);
    QCoro::Task<void> checkLogin(ServerConfig imap, ServerConfig smtp, Credentials credentials);
    QCoro::Task<QList<Account>> existingAccounts();
    void replaceAccounts(QList<Account> accounts);

    MailStore &m_store;
    CredentialStore &m_credentials;
    MailSender &m_sender;
    MailBackendFactory m_backends;
    std::shared_ptr<const ProviderCatalog> m_catalog;
    std::shared_ptr<const ConfigDiscovery> m_discovery;
    IdMaker m_makeId;
    QList<Account> m_accounts;
    std::shared_ptr<Gate> m_lastChange;
};

} // namespace pelnor
