/*
 * Packs message ids into a compact JSON object under the message-rows MIME type, with a random
 * token made once per process, and reads such payloads back. Reading gives nullopt in any of these
 * cases: the type is missing, the data is not a JSON object, the token differs, any id is not a
 * positive whole number, or the list is empty.
 */
#include "ui/list/message_drag.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QRandomGenerator>

namespace pelnor {

namespace {

const QString &processToken()
{
    // The token is made on first use from 16 bytes of the system random generator, written as 32
    // hex characters, and kept for the life of the process.
    static const QString token = [] {
        QByteArray bytes(16, '\0');
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), 4);
        return QString::fromLatin1(bytes.toHex());
    }();
    return token;
}

} // namespace

QMimeData *messageRowsMimeData(const QList<qint64> &ids)
{
    QJsonArray list;
    for (qint64 id : ids)
        list.append(QJsonValue(static_cast<double>(id)));
    QJsonObject object;
    object.insert(QStringLiteral("token"), processToken());
    object.insert(QStringLiteral("ids"), list);
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(kMessageRowsMimeType),
                  QJsonDocument(object).toJson(QJsonDocument::Compact));
    return mime;
}

std::optional<QList<qint64>> messageRowsFromMime(const QMimeData *mime)
{
    const QString type = QString::fromLatin1(kMessageRowsMimeType);
    if (!mime || !mime->hasFormat(type))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(mime->data(type), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("token")).toString() != processToken())
        return std::nullopt;
    const QJsonValue idsValue = object.value(QStringLiteral("ids"));
    if (!idsValue.isArray())
        return std::nullopt;
    QList<qint64> ids;
    for (const QJsonValue &value : idsValue.toArray()) {
        if (!value.isDouble())
            return std::nullopt;
        const double number = value.toDouble();
        const auto id = static_cast<qint64>(number);
        // Casting to qint64 and back rejects fractions: 12.5 becomes 12, which differs from 12.5,
        // so the whole payload is refused. Zero and negative ids are refused as well.
        if (static_cast<double>(id) != number || id <= 0)
            return std::nullopt;
        ids.append(id);
    }
    if (ids.isEmpty())
        return std::nullopt;
    return ids;
}

} // namespace pelnor
