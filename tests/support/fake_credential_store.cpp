/*
 * Each call checks the configured failure first, so a failing store leaves the passwords
 * unchanged.
 */
#include "support/fake_credential_store.h"

namespace pelnor::test {

QCoro::Task<std::optional<QString>> FakeCredentialStore::read(QString accountId)
{
    if (failure)
        throw *failure;
    const auto found = passwords.constFind(accountId);
    // A missing account gives nullopt, while a stored empty password is returned as an empty
    // string.
    if (found == passwords.constEnd())
        co_return std::nullopt;
    co_return *found;
}

QCoro::Task<void> FakeCredentialStore::save(QString accountId, QString password)
{
    if (failure)
        throw *failure;
    passwords.insert(accountId, password);
    co_return;
}

QCoro::Task<void> FakeCredentialStore::remove(QString accountId)
{
    if (failure)
        throw *failure;
    passwords.remove(accountId);
    co_return;
}

} // namespace pelnor::test
