/*
 * Reads the account's password from the credential store and pairs it with the login; a missing or
 * empty password throws MailException::noPassword.
 */
#include "accounts/password_authenticator.h"

namespace pelnor {

QCoro::Task<Credentials> PasswordAuthenticator::credentialsFor(Account account)
{
    const std::optional<QString> password = co_await m_store.read(account.id);
    if (!password || password->isEmpty())
        throw MailException::noPassword();
    co_return Credentials{account.login, *password};
}

} // namespace pelnor
