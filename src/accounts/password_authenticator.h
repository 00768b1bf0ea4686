#pragma once
// Authenticator that pairs the account's login with its stored password.

#include "accounts/authenticator.h"
#include "accounts/credential_store.h"

namespace pelnor {

class PasswordAuthenticator final : public Authenticator
{
public:
    // The store must outlive the authenticator.
    explicit PasswordAuthenticator(CredentialStore &store) : m_store(store) {}

    // Failures of the credential store reach the caller unchanged.
    QCoro::Task<Credentials> credentialsFor(Account account) override;

private:
    CredentialStore &m_store;
};

} // namespace pelnor
