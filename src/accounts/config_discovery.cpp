/*
 * Looks up server settings for an address by fetching published client configurations and, failing
 * that, by probing common host names. find copies its options, then tries its sources in a fixed
 * order, all sharing one deadline and one network manager. The sources are the domain's own
 * addresses, the registrable domain of its first MX host, the public database for both domains,
 * and probing. The first answer found is reduced by settingsFrom to one IMAP and one SMTP setting.
 * That result is flagged for confirmation when the answer is untrusted and a host lies outside the
 * mail domain.
 */
#include "accounts/config_discovery.h"

#include "accounts/client_config.h"
#include "accounts/mail_domain.h"
#include "accounts/provider_catalog.h"

#include <QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace pelnor {

namespace {

// Configurations are a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxConfigBytes = 1024 * 1024;

// A unique_ptr deleter that defers deletion to the event loop instead of deleting immediately, so
// a reply or manager is not destroyed inside its own signal handling.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

std::chrono::milliseconds remainingTime(const QDeadlineTimer &deadline)
{
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
    return std::clamp(left, std::chrono::milliseconds(0), std::chrono::milliseconds(86400000));
}

// What a source answered, and whether its hosts are trusted without asking the user.
struct Answer {
    ClientConfig config;
    // Set only for an HTTPS answer from the address's own domain. It decides whether hosts outside
    // the mail domain need the user's confirmation.
    bool trusted = false;
};

QUrl configUrl(QString pattern, const QString &domain, const QString &email)
{
    pattern.replace(QLatin1String("{domain}"), domain);
    pattern.replace(QLatin1String("{email}"), QString::fromLatin1(QUrl::toPercentEncoding(email)));
    return QUrl(pattern, QUrl::StrictMode);
}

// The body of a 200 answer; absent on any error, another status, an oversized body or the end of
// the time.
QCoro::Task<std::optional<QByteArray>> fetch(QNetworkAccessManager *network, QUrl url,
                                             QDeadlineTimer deadline)
{
    const auto left = remainingTime(deadline);
    // A spent deadline or an invalid URL returns before any request is sent, so sources reached
    // after a timeout cost nothing.
    if (left.count() <= 0 || !url.isValid())
        co_return std::nullopt;
    QNetworkRequest request(url);
    // Bypasses any cached copy so that each lookup sees the configuration as currently published.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(network->get(request));
    QNetworkReply *raw = reply.get();
    // Aborts once more than kMaxConfigBytes have arrived, so an oversized body is not downloaded
    // in full. The size check after readAll still applies.
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw](qint64 received, qint64) {
        if (received > kMaxConfigBytes)
            raw->abort();
    });
    // An abort at the deadline ends the reply with an error, so the await returns either way.
    QTimer::singleShot(left, Qt::PreciseTimer, raw, [raw] { raw->abort(); });
    // The reply is the context object of both the progress connection and the timer, so both end
    // with it when the unique_ptr schedules its deletion.
    co_await raw;
    // Any transport error, including the two aborts above, and any status other than 200, such as
    // a redirect, count as no answer.
    if (raw->error() != QNetworkReply::NoError
        || raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return std::nullopt;
    const QByteArray body = raw->readAll();
    if (body.size() > kMaxConfigBytes)
        co_return std::nullopt;
    co_return body;
}

QCoro::Task<std::optional<ClientConfig>> fetchConfig(QNetworkAccessManager *network, QUrl url,
                                                     QDeadlineTimer deadline)
{
    const auto body = co_await fetch(network, url, deadline);
    if (!body)
        co_return std::nullopt;
    co_return parseClientConfig(*body);
}

// The domain's own configuration: its HTTPS addresses, then its plain ones.
QCoro::Task<std::optional<Answer>> ownConfig(QNetworkAccessManager *network,
                                             DiscoveryEndpoints endpoints, QString domain,
                                             QString email, bool isMailDomain,
                                             QDeadlineTimer deadline)
{
    for (const QString &pattern : endpoints.secureConfigUrls) {
        const auto config = co_await fetchConfig(network, configUrl(pattern, domain, email), deadline);
        // Stops at the first address that returns a parseable document. That answer ends the
        // search in find even if its servers later prove unusable.
        if (config)
            co_return Answer{*config, isMailDomain};
    }
    for (const QString &pattern : endpoints.plainConfigUrls) {
        const auto config = co_await fetchConfig(network, configUrl(pattern, domain, email), deadline);
        // Plain HTTP answers are never trusted, even from the mail domain itself.
        if (config)
            co_return Answer{*config, false};
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<Answer>> databaseConfig(QNetworkAccessManager *network,
                                                  DiscoveryEndpoints endpoints, QString domain,
                                                  QString email, QDeadlineTimer deadline)
{
    // An empty database address turns this source off.
    if (endpoints.databaseUrl.isEmpty())
        co_return std::nullopt;
    const auto config =
        co_await fetchConfig(network, configUrl(endpoints.databaseUrl, domain, email), deadline);
    if (!config)
        co_return std::nullopt;
    co_return Answer{*config, false};
}

std::optional<DiscoveredSettings> settingsFrom(const Answer &answer, const QString &email,
                                               const QString &mailDomain)
{
    if (answer.config.providers.isEmpty())
        return std::nullopt;
    // Only the first provider counts; later providers are ignored even when the first lacks a
    // usable pair.
    const ClientConfigProvider &provider = answer.config.providers.first();
    // The first listed server of each kind, even when a later one would do.
    const auto imapEntry = std::find_if(provider.incoming.begin(), provider.incoming.end(),
                                        [](const auto &s) { return s.type == u"imap"; });
    const auto smtpEntry = std::find_if(provider.outgoing.begin(), provider.outgoing.end(),
                                        [](const auto &s) { return s.type == u"smtp"; });
    if (imapEntry == provider.incoming.end() || smtpEntry == provider.outgoing.end())
        return std::nullopt;
    const auto imap = serverConfigFrom(*imapEntry, email);
    const auto smtp = serverConfigFrom(*smtpEntry, email);
    if (!imap || !smtp)
        return std::nullopt;
    // An answer for example.org that names imap.mailhost.net is foreign, so unless the answer is
    // trusted the result asks for confirmation.
    const bool foreignHost =
        !isHostUnderDomain(imap->host, mailDomain) || !isHostUnderDomain(smtp->host, mailDomain);
    return DiscoveredSettings{*imap, *smtp, !answer.trusted && foreignHost};
}

} // namespace

DiscoveryEndpoints DiscoveryEndpoints::standard()
{
    DiscoveryEndpoints endpoints;
    endpoints.secureConfigUrls = {
        QStringLiteral("https://autoconfig.{domain}/mail/config-v1.1.xml?emailaddress={email}"),
        QStringLiteral("https://{domain}/.well-known/autoconfig/mail/config-v1.1.xml"),
    };
    endpoints.plainConfigUrls = {
        QStringLiteral("http://autoconfig.{domain}/mail/config-v1.1.xml?emailaddress={email}"),
        QStringLiteral("http://{domain}/.well-known/autoconfig/mail/config-v1.1.xml"),
    };
    endpoints.databaseUrl = QStringLiteral("https://autoconfig.thunderbird.net/v1.1/{domain}");
    return endpoints;
}

AutoConfigDiscovery::AutoConfigDiscovery() : AutoConfigDiscovery(Options{}) {}

AutoConfigDiscovery::AutoConfigDiscovery(Options options) : m_options(std::move(options))
{
    // A missing resolver is filled in here, so find can always call options.resolver.
    if (!m_options.resolver)
        m_options.resolver = std::make_shared<DnsMxResolver>();
}

QCoro::Task<std::optional<DiscoveredSettings>> AutoConfigDiscovery::find(QString email) const
{
    // Copied before the first suspension, so the lookup does not depend on this object.
    const Options options = m_options;
    const QString address = email.trimmed();
    const auto domain = normalizedDomain(emailDomain(address));
    if (!domain)
        co_return std::nullopt;
    // One deadline covers every source below, so a slow early source leaves less time for the
    // later ones.
    const QDeadlineTimer deadline(options.limit);
    const std::unique_ptr<QNetworkAccessManager, DeleteLater> network(new QNetworkAccessManager);

    auto answer =
        co_await ownConfig(network.get(), options.endpoints, *domain, address, true, deadline);
    QString mxDomain;
    if (!answer) {
        // MX hosts are asked for only when the domain's own configuration gave nothing, and the
        // DNS lookup gets only what remains of the shared deadline.
        const QStringList mxHosts = co_await options.resolver->mxHosts(*domain, remainingTime(deadline));
        if (!mxHosts.isEmpty())
            mxDomain = registrableDomain(mxHosts.first());
        if (mxDomain == *domain)
            mxDomain.clear();
    }
    if (!answer && !mxDomain.isEmpty())
        answer = co_await ownConfig(network.get(), options.endpoints, mxDomain, address, false,
                                    deadline);
    if (!answer)
        answer = co_await databaseConfig(network.get(), options.endpoints, *domain, address, deadline);
    if (!answer && !mxDomain.isEmpty())
        answer = co_await databaseConfig(network.get(), options.endpoints, mxDomain, address, deadline);
    if (!answer) {
        // Probing gets the address's domain and then, when known, the MX domain.
        QStringList domains{*domain};
        if (!mxDomain.isEmpty())
            domains.append(mxDomain);
        const auto probed = co_await probeCommonServers(domains, options.probeTargets, deadline);
        if (probed)
            answer = Answer{*probed, false};
    }
    if (!answer)
        co_return std::nullopt;
    // The first answer decides alone: if its servers are unusable the result is absent, and no
    // later source is tried.
    co_return settingsFrom(*answer, address, *domain);
}

QCoro::Task<std::optional<DiscoveredSettings>> discoverWithSource(const ConfigDiscovery &source,
                                                                  QString email)
{
    co_return co_await source.find(std::move(email));
}

} // namespace pelnor
