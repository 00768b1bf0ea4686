#pragma once
// Looks up the mail exchangers of a domain; discovery uses the first one's domain.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

namespace pelnor {

class MxResolver
{
public:
    virtual ~MxResolver() = default;

    // The exchanger host names, lowest preference first, without a trailing dot; empty when the
    // lookup fails or takes longer than `limit`. Never throws.
    virtual QCoro::Task<QStringList> mxHosts(QString domain, std::chrono::milliseconds limit) = 0;
};

// Asks the system's resolver through QDnsLookup.
class DnsMxResolver final : public MxResolver
{
public:
    QCoro::Task<QStringList> mxHosts(QString domain, std::chrono::milliseconds limit) override;
};

} // namespace pelnor
