#pragma once
// CredentialStore in memory; can be told to fail like a platform store that is not available.

#include "accounts/credential_store.h"

#include <QHash>

#include <optional>

namespace pelnor::test {

class FakeCredentialStore final : public CredentialStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString accountId) override;
    QCoro::Task<void> save(QString accountId, QString password) override;
    QCoro::Task<void> remove(QString accountId) override;

    // The stored passwords by account id; tests may set them directly.
    QHash<QString, QString> passwords;
    // When set, every operation throws it and changes nothing.
    std::optional<CredentialStoreError> failure;
};

} // namespace pelnor::test
