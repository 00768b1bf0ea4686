#pragma once
// A refused account set-up or edit; the account screens turn each problem into a sentence.

#include "accounts/config_discovery.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace pelnor {

enum class AccountSetupProblem {
    invalidEmail,
    duplicate,
    settingsNotFound,
    providerUnavailable,
    confirmSettings,
    credentialStore,
};

QString accountSetupProblemName(AccountSetupProblem problem);

class AccountSetupException : public std::exception
{
public:
    explicit AccountSetupException(AccountSetupProblem problem,
                                   std::optional<DiscoveredSettings> settings = std::nullopt);

    AccountSetupProblem problem() const { return m_problem; }
    // Set only with confirmSettings: the settings to show the user.
    const std::optional<DiscoveredSettings> &settings() const { return m_settings; }
    // "AccountSetupException(problem)"
    QString toString() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    AccountSetupProblem m_problem;
    std::optional<DiscoveredSettings> m_settings;
    std::string m_what;
};

} // namespace pelnor
