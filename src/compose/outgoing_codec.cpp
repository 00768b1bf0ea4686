/*
 * Converts an outgoing message to and from its JSON outbox object, and renders it as MIME bytes.
 * encodeOutgoing writes each field, with part bytes in Base64. decodeOutgoing reads the fields
 * back through member, optionalString, array, readAddresses and readParts. These helpers treat a
 * missing key and an explicit null alike, and they throw OutgoingTypeError with the path of a
 * wrongly typed value, such as "to[2].a". Besides the message being an object, only "from" is
 * required; every other key falls back to an empty value or a default.
 */
#include "compose/outgoing_codec.h"

#include "mail/mime/mime_message.h"

#include <string>

namespace pelnor {

namespace {

Json addressList(const QList<Address> &addresses)
{
    Json array = Json::array();
    for (const Address &address : addresses)
        array.push_back(address.toJson());
    return array;
}

Json partList(const QList<OutgoingAttachment> &parts)
{
    Json array = Json::array();
    for (const OutgoingAttachment &part : parts) {
        Json object = Json::object();
        object["name"] = toStd(part.name);
        object["type"] = toStd(part.mimeType);
        object["data"] = part.bytes.toBase64().toStdString();
        // "cid" is written only for a part that has a content ID, so decoding such a part gives an
        // empty optional again.
        if (part.contentId)
            object["cid"] = toStd(*part.contentId);
        array.push_back(std::move(object));
    }
    return array;
}

// Being noreturn lets callers use it where a value would be returned; for example, where "to[0]."
// and key "n" give "outgoing message: to[0].n must be a string".
[[noreturn]] void wrongType(const std::string &where, const char *expected)
{
    throw OutgoingTypeError("outgoing message: " + where + " must be " + expected);
}

// Null for a missing key as well as for an explicit null.
const Json *member(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<QString> optionalString(const Json &object, const char *key, const std::string &where)
{
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(where + key, "a string");
    return fromStd(value->get<std::string>());
}

// A missing or null key reads as an empty QString; `where` is a prefix such as "from." so that
// errors name the full path.
QString string(const Json &object, const char *key, const std::string &where = {})
{
    return optionalString(object, key, where).value_or(QString());
}

// The elements of an array member; a missing key or null gives none.
const Json &array(const Json &object, const char *key)
{
    // A shared static lets a missing array be returned by reference without a temporary; it must
    // stay empty.
    static const Json empty = Json::array();
    const Json *value = member(object, key);
    if (!value)
        return empty;
    // The error names only the key, which fits its calls on the message object itself.
    if (!value->is_array())
        wrongType(key, "an array");
    return *value;
}

std::string elementName(const char *key, size_t index)
{
    return std::string(key) + '[' + std::to_string(index) + ']';
}

QList<Address> readAddresses(const Json &object, const char *key)
{
    QList<Address> addresses;
    const Json &elements = array(object, key);
    for (size_t i = 0; i < elements.size(); ++i) {
        const Json &element = elements[i];
        const std::string where = elementName(key, i);
        if (!element.is_object())
            wrongType(where, "an object");
        // Both keys are optional and default to empty, as they are for "from".
        addresses.append(Address{string(element, "n", where + '.'), string(element, "a", where + '.')});
    }
    return addresses;
}

QList<OutgoingAttachment> readParts(const Json &object, const char *key)
{
    QList<OutgoingAttachment> parts;
    const Json &elements = array(object, key);
    for (size_t i = 0; i < elements.size(); ++i) {
        const Json &element = elements[i];
        // Member errors use this prefix ending in '.', while the not-an-object error below uses
        // the bare element name, as in "inline[1] must be an object".
        const std::string where = elementName(key, i) + '.';
        if (!element.is_object())
            wrongType(elementName(key, i), "an object");
        OutgoingAttachment part;
        part.name = string(element, "name", where);
        // A missing or null type gives the generic binary type instead of an error.
        part.mimeType = optionalString(element, "type", where)
                            .value_or(QStringLiteral("application/octet-stream"));
        // A missing or null "data" leaves the part's bytes empty rather than failing.
        if (const std::optional<QString> data = optionalString(element, "data", where)) {
            const auto decoded = QByteArray::fromBase64Encoding(
                data->toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
            // toLatin1 would turn a character beyond Latin-1 into '?', which the decoder rejects.
            if (!decoded)
                throw OutgoingFormatError("outgoing message: " + where + "data is not valid Base64");
            part.bytes = decoded.decoded;
        }
        part.contentId = optionalString(element, "cid", where);
        parts.append(std::move(part));
    }
    return parts;
}

} // namespace

Json encodeOutgoing(const OutgoingMessage &message)
{
    Json object = Json::object();
    object["from"] = message.from.toJson();
    object["to"] = addressList(message.to);
    object["cc"] = addressList(message.cc);
    object["bcc"] = addressList(message.bcc);
    object["subject"] = toStd(message.subject);
    object["text"] = toStd(message.text);
    // An absent html or inReplyTo is written as an explicit null, which member reads back as
    // absent.
    object["html"] = message.html ? Json(toStd(*message.html)) : Json(nullptr);
    object["inReplyTo"] = message.inReplyTo ? Json(toStd(*message.inReplyTo)) : Json(nullptr);
    Json references = Json::array();
    for (const QString &reference : message.references)
        references.push_back(toStd(reference));
    object["references"] = std::move(references);
    object["attachments"] = partList(message.attachments);
    // An empty inline list omits the key, and a missing "inline" decodes to an empty list, so both
    // forms read back the same.
    if (!message.inlineParts.isEmpty())
        object["inline"] = partList(message.inlineParts);
    return object;
}

OutgoingMessage decodeOutgoing(const Json &object)
{
    if (!object.is_object())
        wrongType("the message", "an object");
    const Json *from = member(object, "from");
    if (!from || !from->is_object())
        wrongType("from", "an object");

    OutgoingMessage message;
    // `from` is checked to be an object above; its name and address may still be missing, giving
    // empty strings.
    message.from = Address{string(*from, "n", "from."), string(*from, "a", "from.")};
    message.to = readAddresses(object, "to");
    message.cc = readAddresses(object, "cc");
    message.bcc = readAddresses(object, "bcc");
    // Top-level keys get no prefix, so their errors name the key alone.
    message.subject = string(object, "subject");
    message.text = string(object, "text");
    message.html = optionalString(object, "html", {});
    message.inReplyTo = optionalString(object, "inReplyTo", {});
    const Json &references = array(object, "references");
    for (size_t i = 0; i < references.size(); ++i) {
        // Each reference must itself be a string; for example, a number at index 3 gives
        // "references[3] must be a string".
        if (!references[i].is_string())
            wrongType(elementName("references", i), "a string");
        message.references.append(fromStd(references[i].get<std::string>()));
    }
    message.attachments = readParts(object, "attachments");
    message.inlineParts = readParts(object, "inline");
    return message;
}

QByteArray renderOutgoing(const OutgoingMessage &message)
{
    return buildMimeMessage(message).render();
}

} // namespace pelnor
