#pragma once
// An MX resolver with fixed answers per domain; records the domains asked.

#include "accounts/mx_resolver.h"

#include <QHash>

namespace pelnor::test {

class FakeMxResolver final : public MxResolver
{
public:
    QHash<QString, QStringList> answers;
    QStringList asked;

    QCoro::Task<QStringList> mxHosts(QString domain, std::chrono::milliseconds) override
    {
        asked.append(domain);
        co_return answers.value(domain);
    }
};

} // namespace pelnor::test
