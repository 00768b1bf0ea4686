#pragma once
// Small helpers shared by the MIME tests.

#include "mail/mime/mime_message.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <memory>
#include <ostream>

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toUtf8().toPercentEncoding(" !\"#$&'()*+,-./:;<=>?@[]^_`{|}~").constData() << '"';
}
inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << bytes.toPercentEncoding(" !\"#$&'()*+,-./:;<=>?@[]^_`{|}~").constData() << '"';
}

namespace pelnor::test {

// "\n" written as "\r\n", as a server sends it.
inline QByteArray crlf(const char *text)
{
    return QByteArray(text).replace("\n", "\r\n");
}

// The part tree as "multipart/mixed(text/plain,application/pdf)", from the effective types.
inline QString structureOf(const MimeMessage &message)
{
    QString out;
    int depth = -1;
    for (const MimePartDescription &part : message.parts()) {
        if (part.depth > depth)
            out += depth < 0 ? QString() : QStringLiteral("(");
        for (; depth > part.depth; --depth)
            out += u')';
        if (part.depth == depth)
            out += u',';
        out += part.effectiveType;
        depth = part.depth;
    }
    for (; depth > 0; --depth)
        out += u')';
    return out;
}

// A fixed moment and counting ids, so that built messages are the same every time.
inline MimeBuildSources fixedSources()
{
    auto counter = std::make_shared<int>(0);
    return MimeBuildSources{
        [] {
            return QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3), QTimeZone(3 * 3600));
        },
        [counter] { return QStringLiteral("id%1").arg(++*counter, 16, 10, QLatin1Char('0')); }};
}

inline OutgoingAttachment file(const char *name, const char *mimeType, const QByteArray &bytes,
                               std::optional<QString> contentId = std::nullopt)
{
    return OutgoingAttachment{QString::fromUtf8(name), QString::fromUtf8(mimeType), bytes,
                              std::move(contentId)};
}

inline OutgoingMessage basicMessage()
{
    OutgoingMessage message;
    message.from = Address{QStringLiteral("Anna"), QStringLiteral("anna@example.org")};
    message.to = {Address{QString(), QStringLiteral("bob@example.net")}};
    message.subject = QStringLiteral("Hello");
    message.text = QStringLiteral("Hello Bob");
    return message;
}

// The rendered lines, split at CR LF.
inline QList<QByteArray> renderedLines(const QByteArray &rendered)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < rendered.size()) {
        qsizetype end = rendered.indexOf("\r\n", start);
        if (end < 0)
            end = rendered.size();
        lines.append(rendered.mid(start, end - start));
        start = end + 2;
    }
    return lines;
}

} // namespace pelnor::test
