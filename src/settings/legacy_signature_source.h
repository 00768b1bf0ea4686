#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

namespace pelnor {

// One account's signature text from before named signatures existed.
struct LegacySignature {
    QString accountId;
    QString email;
    QString text;

    friend bool operator==(const LegacySignature &, const LegacySignature &) = default;
};

// Where the legacy per-account signatures live (the mail store implements it).
class LegacySignatureSource
{
public:
    virtual ~LegacySignatureSource() = default;

    // Every stored account with its legacy signature text (possibly blank), in the store's order.
    virtual QCoro::Task<QList<LegacySignature>> legacySignatures() = 0;
    // Empties the account's legacy signature and leaves every other field of it as it is.
    virtual QCoro::Task<void> clearLegacySignature(QString accountId) = 0;
};

} // namespace pelnor
