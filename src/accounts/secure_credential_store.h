#pragma once
// CredentialStore over QtKeychain: the Secret Service on Linux, the Credential Manager on Windows.
// QtKeychain's plain-text fallback is never used: without a protected store every call fails.

#include "accounts/credential_store.h"
#include "common/product.h"

namespace pelnor {

class SecureCredentialStore final : public CredentialStore
{
public:
    static constexpr const char *kDefaultService = kProductName;

    explicit SecureCredentialStore(QString service = QString::fromLatin1(kDefaultService));

    // Entries are keyed "account-password:" + account id; the value is the password alone.
    static QString keyFor(const QString &accountId);

    const QString &service() const { return m_service; }

    QCoro::Task<std::optional<QString>> read(QString accountId) override;
    QCoro::Task<void> save(QString accountId, QString password) override;
    QCoro::Task<void> remove(QString accountId) override;

private:
    QString m_service;
};

} // namespace pelnor
