/*
 * Reads a client-configuration XML document into providers and their server lists, and turns one
 * listed server into a ServerConfig for a given address. Parsing walks the tree with one
 * QXmlStreamReader. parseClientConfig checks the root, readProvider collects the server children,
 * and readServer fills each server. Unknown elements are skipped whole, so the reader stays in
 * step with the nesting.
 */
#include "accounts/client_config.h"

#include "accounts/provider_catalog.h"

#include <QXmlStreamReader>

namespace pelnor {

namespace {

ClientConfigServer readServer(QXmlStreamReader &reader)
{
    ClientConfigServer server;
    // The type is lower-cased here so that later lookups compare directly against "imap" and
    // "smtp".
    server.type = reader.attributes().value(QLatin1String("type")).toString().trimmed().toLower();
    while (reader.readNextStartElement()) {
        const auto name = reader.name();
        if (name == QLatin1String("hostname")) {
            server.hostname = reader.readElementText().trimmed();
        } else if (name == QLatin1String("port")) {
            bool ok = false;
            const int port = reader.readElementText().trimmed().toInt(&ok);
            // A port such as "abc" leaves ok false and stores 0, which serverConfigFrom later
            // refuses.
            server.port = ok ? port : 0;
        } else if (name == QLatin1String("socketType")) {
            server.socketType = reader.readElementText().trimmed();
        } else {
            reader.skipCurrentElement();
        }
    }
    return server;
}

ClientConfigProvider readProvider(QXmlStreamReader &reader)
{
    ClientConfigProvider provider;
    provider.id = reader.attributes().value(QLatin1String("id")).toString();
    while (reader.readNextStartElement()) {
        const auto name = reader.name();
        if (name == QLatin1String("incomingServer"))
            provider.incoming.append(readServer(reader));
        else if (name == QLatin1String("outgoingServer"))
            provider.outgoing.append(readServer(reader));
        else
            reader.skipCurrentElement();
    }
    return provider;
}

} // namespace

std::optional<ClientConfig> parseClientConfig(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    // A document whose root is anything else, such as an HTML error page, gives no config at all.
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("clientConfig"))
        return std::nullopt;
    ClientConfig config;
    while (reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("emailProvider"))
            config.providers.append(readProvider(reader));
        else
            reader.skipCurrentElement();
    }
    // Reads to the end so that broken content after the providers, such as an unclosed tag, still
    // sets hasError and rejects the whole document.
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        return std::nullopt;
    return config;
}

std::optional<ServerConfig> serverConfigFrom(const ClientConfigServer &server, const QString &email)
{
    QString host = server.hostname;
    // The placeholder is matched case-insensitively and replaced by emailDomain(email) before the
    // host is checked for emptiness.
    host.replace(QLatin1String("%EMAILDOMAIN%"), emailDomain(email), Qt::CaseInsensitive);
    if (host.isEmpty() || server.port <= 0 || server.port > 65535)
        return std::nullopt;
    if (server.socketType.compare(QLatin1String("SSL"), Qt::CaseInsensitive) == 0)
        return ServerConfig{host, server.port, Security::ssl};
    if (server.socketType.compare(QLatin1String("STARTTLS"), Qt::CaseInsensitive) == 0)
        return ServerConfig{host, server.port, Security::starttls};
    // Any other socket type, including "plain", yields no setting, so an unencrypted server is
    // never offered.
    return std::nullopt;
}

} // namespace pelnor
