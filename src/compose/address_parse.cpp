/*
 * Parses and formats address lists: parseAddresses splits text on commas, semicolons and line
 * breaks outside quotes and angle brackets, then reads each trimmed non-empty piece as "name
 * <address>" or as a bare address. formatAddresses quotes names that hold a separator, so the text
 * splits back the same way.
 */
#include "compose/address_parse.h"

#include "mail/mime/mime_header_format.h"

#include <QRegularExpression>
#include <QStringList>

namespace pelnor {

namespace {

QString stripOneQuotePair(QString name)
{
    // Each end is checked on its own, so an unbalanced quote at either end is still removed.
    if (name.startsWith(QLatin1Char('"')))
        name.remove(0, 1);
    if (name.endsWith(QLatin1Char('"')))
        name.chop(1);
    return name;
}

Address addressFromPiece(const QString &piece)
{
    // The name part must not cross a line break; \z, since $ would also match before a final one.
    static const QRegularExpression kNameAndAddress(
        QStringLiteral("^([^\\n\\r\\x{2028}\\x{2029}]*?)<([^<>]*)>\\s*\\z"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = kNameAndAddress.match(piece);
    // Without a bracketed address closing the piece, the whole piece becomes the address and the
    // name stays empty.
    if (!match.hasMatch())
        return Address{QString(), piece};
    return Address{stripOneQuotePair(match.captured(1).trimmed()).trimmed(),
                   match.captured(2).trimmed()};
}

} // namespace

QList<Address> parseAddresses(const QString &text)
{
    QStringList pieces;
    QString current;
    bool inQuotes = false;
    bool inBrackets = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            inQuotes = !inQuotes;
        else if (!inQuotes && c == QLatin1Char('<'))
            inBrackets = true;
        else if (!inQuotes && c == QLatin1Char('>'))
            inBrackets = false;

        if (!inQuotes && !inBrackets
            && (c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('\n'))) {
            pieces.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    pieces.append(current);

    QList<Address> addresses;
    for (const QString &piece : pieces) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            addresses.append(addressFromPiece(trimmed));
    }
    return addresses;
}

bool isValidAddress(const QString &address)
{
    const QString trimmed = address.trimmed();
    const qsizetype at = trimmed.indexOf(u'@');
    // Rejects an @ at the start or end and any second @; "a@b@c" fails here before
    // isWritableAddress is asked.
    if (at <= 0 || at == trimmed.size() - 1 || trimmed.indexOf(u'@', at + 1) >= 0)
        return false;
    return mimeheader::isWritableAddress(trimmed);
}

QString formatAddresses(const QList<Address> &addresses)
{
    QStringList parts;
    parts.reserve(addresses.size());
    for (const Address &address : addresses) {
        // Only names holding a separator are quoted here; every other address takes the form its
        // toString gives.
        if (address.name.contains(QLatin1Char(',')) || address.name.contains(QLatin1Char(';')))
            parts.append(QLatin1Char('"') + address.name + QStringLiteral("\" <") + address.address
                         + QLatin1Char('>'));
        else
            parts.append(address.toString());
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace pelnor
