/*
 * Names each set-up problem with a fixed string and builds the exception that carries the problem,
 * the optional discovered settings, and a what() text made once from that name.
 */
#include "accounts/account_setup_exception.h"

namespace pelnor {

QString accountSetupProblemName(AccountSetupProblem problem)
{
    switch (problem) {
    case AccountSetupProblem::invalidEmail:
        return QStringLiteral("invalidEmail");
    case AccountSetupProblem::duplicate:
        return QStringLiteral("duplicate");
    case AccountSetupProblem::settingsNotFound:
        return QStringLiteral("settingsNotFound");
    case AccountSetupProblem::providerUnavailable:
        return QStringLiteral("providerUnavailable");
    case AccountSetupProblem::confirmSettings:
        return QStringLiteral("confirmSettings");
    case AccountSetupProblem::credentialStore:
        return QStringLiteral("credentialStore");
    }
    // Reached only for a value outside the six listed enumerators, which then gets an empty name.
    return QString();
}

// m_what is built last because toString reads m_problem, and the member declaration order makes
// m_problem ready first.
AccountSetupException::AccountSetupException(AccountSetupProblem problem,
                                             std::optional<DiscoveredSettings> settings)
    : m_problem(problem), m_settings(std::move(settings)), m_what(toString().toStdString())
{
}

QString AccountSetupException::toString() const
{
    return QStringLiteral("AccountSetupException(") + accountSetupProblemName(m_problem) + u')';
}

} // namespace pelnor
