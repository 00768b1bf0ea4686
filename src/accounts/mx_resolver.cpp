/*
 * Resolves a domain's MX records with QDnsLookup inside a coroutine bounded by a time limit and
 * returns the exchanger names, lower-cased and ordered by preference. A zero or negative limit, a
 * timeout or a lookup error each give an empty list.
 */
#include "accounts/mx_resolver.h"

#include <QCoroSignal>
#include <QDnsLookup>

#include <algorithm>
#include <memory>

namespace pelnor {

QCoro::Task<QStringList> DnsMxResolver::mxHosts(QString domain, std::chrono::milliseconds limit)
{
    if (limit.count() <= 0)
        co_return QStringList();
    // deleteLater: the lookup may still be running on Qt's resolver thread when we give up.
    std::unique_ptr<QDnsLookup, void (*)(QDnsLookup *)> lookup(
        new QDnsLookup(QDnsLookup::MX, domain), [](QDnsLookup *l) { l->deleteLater(); });
    lookup->lookup();
    const auto finished = co_await qCoro(lookup.get(), &QDnsLookup::finished, limit);
    if (!finished) {
        lookup->abort();
        co_return QStringList();
    }
    if (lookup->error() != QDnsLookup::NoError)
        co_return QStringList();
    QList<QDnsMailExchangeRecord> records = lookup->mailExchangeRecords();
    // stable_sort keeps the resolver's order among equal preferences: records at 10, 5, 10 come
    // out as 5, then the two tens in their first order.
    std::stable_sort(records.begin(), records.end(), [](const auto &a, const auto &b) {
        return a.preference() < b.preference();
    });
    QStringList hosts;
    for (const QDnsMailExchangeRecord &record : records) {
        QString host = record.exchange();
        // A loop, so a name ending in two dots loses both; a name of dots alone becomes empty and
        // is skipped.
        while (host.endsWith(u'.'))
            host.chop(1);
        if (!host.isEmpty())
            hosts.append(host.toLower());
    }
    co_return hosts;
}

} // namespace pelnor
