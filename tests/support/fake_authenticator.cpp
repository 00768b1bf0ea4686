/*
 * An in-memory authenticator that records each request and answers with stored passwords or a
 * configured failure.
 */
#include "support/fake_authenticator.h"

namespace pelnor::test {

QCoro::Task<Credentials> FakeAuthenticator::credentialsFor(Account account)
{
    // The id is recorded before the failure check, so failed calls are counted too.
    requested.append(account.id);
    if (failure)
        throw *failure;
    const QString password = passwords.value(account.id);
    if (password.isEmpty())
        throw MailException::noPassword();
    co_return Credentials{account.login, password};
}

} // namespace pelnor::test
