#pragma once
// Authenticator with passwords by account id; an account without one fails like a missing
// password.

#include "accounts/authenticator.h"

#include <QHash>

#include <optional>

namespace pelnor::test {

class FakeAuthenticator final : public Authenticator
{
public:
    QCoro::Task<Credentials> credentialsFor(Account account) override;

    QHash<QString, QString> passwords;
    // When set, every call throws it.
    std::optional<MailException> failure;
    // The ids of the accounts asked for, in order.
    QStringList requested;
};

} // namespace pelnor::test
