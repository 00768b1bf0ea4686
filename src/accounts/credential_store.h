#pragma once
// Where account passwords live: never in the database, only in a protected store.

#include <QString>

#include <QCoroTask>

#include <optional>
#include <stdexcept>

namespace pelnor {

// A failure of the platform's protected store, passed to the caller as it came. The text is the
// store's own; it never holds the password.
class CredentialStoreError : public std::runtime_error
{
public:
    CredentialStoreError(int code, const QString &message)
        : std::runtime_error(message.toStdString()), m_code(code), m_message(message)
    {
    }
    // The store's error code (QKeychain::Error for SecureCredentialStore).
    int code() const { return m_code; }
    const QString &message() const { return m_message; }

private:
    int m_code;
    QString m_message;
};

class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    // The stored password, or nullopt when there is none.
    virtual QCoro::Task<std::optional<QString>> read(QString accountId) = 0;
    // Stores the password, replacing an earlier one.
    virtual QCoro::Task<void> save(QString accountId, QString password) = 0;
    // Removes the account's entry.
    virtual QCoro::Task<void> remove(QString accountId) = 0;
};

} // namespace pelnor
