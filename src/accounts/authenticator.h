#pragma once
// Gives the login of an account for a server task.

#include "mail/account.h"
#include "mail/models.h"

#include <QCoroTask>

namespace pelnor {

class Authenticator
{
public:
    virtual ~Authenticator() = default;

    // Fails with MailException::noPassword() when the account has no usable password.
    virtual QCoro::Task<Credentials> credentialsFor(Account account) = 0;
};

} // namespace pelnor
