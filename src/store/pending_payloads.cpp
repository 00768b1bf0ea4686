/*
 * Converts the JSON payload of each queued action kind to a typed struct and back. Each fromJson
 * first requires an object and records its member names in order. It then reads fields through
 * helpers that either throw PayloadError on a wrong type (required and optional fields) or quietly
 * drop the value (the IfAny helpers and flag names); a null member counts as absent. Each toJson
 * writes the fields it holds and passes them through inKeyOrder, so a payload read and written
 * again keeps its members' stored order, while members that no field reads are not written back.
 */
#include "store/pending_payloads.h"

#include <algorithm>

namespace pelnor {

// The linear search keeps the first position of a repeated key, so the list stays in first-seen
// order.
void PayloadKeys::add(const std::string &key)
{
    if (std::find(m_keys.begin(), m_keys.end(), key) == m_keys.end())
        m_keys.push_back(key);
}

namespace {

[[noreturn]] void wrongType(const char *key, const char *expected)
{
    // Never returns; the message quotes the key, e.g. queued action: "path" must be a string.
    throw PayloadError(std::string("queued action: \"") + key + "\" must be " + expected);
}

const Json *member(const Json &json, const char *key)
{
    // A member that is present but null is reported as absent, so optional readers return nullopt
    // and required ones throw as if it were missing.
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return nullptr;
    return &*it;
}

void requireObject(const Json &json)
{
    if (!json.is_object())
        throw PayloadError("queued action: the payload must be an object");
}

PayloadKeys keysOf(const Json &json)
{
    PayloadKeys keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.add(it.key());
    return keys;
}

std::optional<QString> optionalString(const Json &json, const char *key)
{
    const Json *value = member(json, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "a string");
    return fromStd(value->get<std::string>());
}

QString requiredString(const Json &json, const char *key)
{
    // A missing or null member and a non-string one both end in the same error.
    const std::optional<QString> value = optionalString(json, key);
    if (!value)
        wrongType(key, "a string");
    return *value;
}

// Taken only when it is a string; the action does without it otherwise.
std::optional<QString> stringIfAny(const Json &json, const char *key)
{
    const auto it = json.find(key);
    // Unlike optionalString, a number or null here is dropped instead of throwing.
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return fromStd(it->get<std::string>());
}

std::optional<qint64> optionalInt(const Json &json, const char *key)
{
    const Json *value = member(json, key);
    if (!value)
        return std::nullopt;
    // Strict: a float such as 5.0 fails is_number_integer and throws, where intIfAny would return
    // nullopt.
    if (!value->is_number_integer())
        wrongType(key, "an integer");
    return value->get<qint64>();
}

std::optional<qint64> intIfAny(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<qint64>();
}

const Json &arrayMember(const Json &json, const char *key)
{
    // The static empty array lets callers take a reference even when the member is missing or
    // null, and it then reads as zero elements.
    static const Json empty = Json::array();
    const Json *value = member(json, key);
    if (!value)
        return empty;
    if (!value->is_array())
        wrongType(key, "an array");
    return *value;
}

QList<qint64> intList(const Json &json, const char *key)
{
    QList<qint64> values;
    for (const Json &element : arrayMember(json, key)) {
        // One bad element rejects the whole list, e.g. [1, "2"] throws.
        if (!element.is_number_integer())
            wrongType(key, "an array of integers");
        values.append(element.get<qint64>());
    }
    return values;
}

std::optional<QList<qint64>> optionalIntList(const Json &json, const char *key)
{
    // Tells a missing list (nullopt) apart from a present empty one ([] gives an empty list).
    if (!member(json, key))
        return std::nullopt;
    return intList(json, key);
}

// Flag names as in MailFlag; unknown names and elements that are not text are passed over.
QList<MailFlag> flagList(const Json &json, const char *key)
{
    QList<MailFlag> flags;
    for (const Json &element : arrayMember(json, key)) {
        if (!element.is_string())
            continue;
        if (const std::optional<MailFlag> flag = mailFlagFromName(fromStd(element.get<std::string>())))
            flags.append(*flag);
    }
    return flags;
}

QByteArray base64Data(const Json &json, const char *key)
{
    const QString text = requiredString(json, key);
    // AbortOnBase64DecodingErrors makes text with characters outside the Base64 alphabet fail
    // instead of skipping them, and that failure is raised as PayloadError.
    const auto decoded = QByteArray::fromBase64Encoding(
        text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw PayloadError(std::string("queued action: \"") + key + "\" is not valid Base64");
    return decoded.decoded;
}

Json intArray(const QList<qint64> &values)
{
    Json array = Json::array();
    for (qint64 value : values)
        array.push_back(value);
    return array;
}

Json flagArray(const QList<MailFlag> &flags)
{
    Json names = Json::array();
    for (MailFlag flag : flags)
        names.push_back(toStd(mailFlagName(flag)));
    return names;
}

Json itemArray(const QList<MoveItem> &items)
{
    Json array = Json::array();
    for (const MoveItem &item : items) {
        Json object = Json::object();
        // An item without an id gets no "id" member; "uid" is always written.
        if (item.id)
            object["id"] = *item.id;
        object["uid"] = item.uid;
        array.push_back(std::move(object));
    }
    return array;
}

// The members of canonical (in the kind's order) in the order of keys, then the rest.
Json inKeyOrder(Json canonical, const PayloadKeys &keys)
{
    // Example: keys ["path","uids","note"] and canonical {path, uids, order} give path, uids,
    // order; "note" has no value in canonical and is dropped.
    Json ordered = Json::object();
    for (const std::string &key : keys.list()) {
        const auto it = canonical.find(key);
        if (it != canonical.end())
            ordered[key] = *it;
    }
    // Members the stored payload lacked, such as a field set in code after parsing, follow in the
    // order toJson inserted them.
    for (auto it = canonical.begin(); it != canonical.end(); ++it) {
        if (!ordered.contains(it.key()))
            ordered[it.key()] = it.value();
    }
    return ordered;
}

} // namespace

std::optional<QueuePlace> payloadPlace(const Json &json)
{
    // Lenient throughout: a missing, empty or non-array "order", or any non-integer element,
    // yields nullopt rather than an error; [3, 7] gives a place of 3 then 7, and [3, "x"] gives
    // none.
    const auto it = json.find("order");
    if (it == json.end() || !it->is_array() || it->empty())
        return std::nullopt;
    QueuePlace place;
    for (const Json &element : *it) {
        if (!element.is_number_integer())
            return std::nullopt;
        place.append(element.get<qint64>());
    }
    return place;
}

SetFlagsPayload SetFlagsPayload::fromJson(const Json &json)
{
    requireObject(json);
    SetFlagsPayload payload;
    // Recorded before any field is read so toJson can restore the stored member order.
    payload.keys = keysOf(json);
    payload.folderId = intIfAny(json, "folderId");
    payload.path = stringIfAny(json, "path");
    const auto all = json.find("all");
    // Only a boolean true sets all; "all": 1 or "yes" leaves it false.
    payload.all = all != json.end() && all->is_boolean() && all->get<bool>();
    payload.uids = optionalIntList(json, "uids");
    const auto messageIds = json.find("messageIds");
    // messageIds is read only when it is an array, so any other type is ignored, but an array that
    // holds a non-integer still throws through intList.
    if (messageIds != json.end() && messageIds->is_array())
        payload.messageIds = intList(json, "messageIds");
    // Missing add or remove lists read as empty, and toJson always writes both, so a payload
    // without them gains empty arrays when written back.
    payload.add = flagList(json, "add");
    payload.remove = flagList(json, "remove");
    payload.maxUid = optionalInt(json, "maxUid");
    payload.uidValidity = optionalInt(json, "uidValidity");
    payload.order = payloadPlace(json);
    payload.exceptUids = optionalIntList(json, "exceptUids");
    return payload;
}

Json SetFlagsPayload::toJson() const
{
    Json json = Json::object();
    if (folderId)
        json["folderId"] = *folderId;
    if (path)
        json["path"] = toStd(*path);
    if (all)
        json["all"] = true;
    if (uids)
        json["uids"] = intArray(*uids);
    if (messageIds)
        json["messageIds"] = intArray(*messageIds);
    json["add"] = flagArray(add);
    json["remove"] = flagArray(remove);
    if (maxUid)
        json["maxUid"] = *maxUid;
    if (uidValidity)
        json["uidValidity"] = *uidValidity;
    if (order)
        json["order"] = intArray(*order);
    if (exceptUids)
        json["exceptUids"] = intArray(*exceptUids);
    return inKeyOrder(std::move(json), keys);
}

MovePayload MovePayload::fromJson(const Json &json)
{
    requireObject(json);
    MovePayload payload;
    payload.keys = keysOf(json);
    payload.folderId = intIfAny(json, "folderId");
    payload.path = requiredString(json, "path");
    for (const Json &item : arrayMember(json, "items")) {
        // intIfAny first confirms the uid is an integer, so the at("uid") below cannot throw; a
        // non-integer id is dropped rather than rejected.
        if (!item.is_object() || !intIfAny(item, "uid"))
            wrongType("items", "an array of objects with an integer \"uid\"");
        payload.items.append(MoveItem{intIfAny(item, "id"), item.at("uid").get<qint64>()});
    }
    payload.targetFolderId = intIfAny(json, "targetFolderId");
    payload.targetPath = requiredString(json, "targetPath");
    payload.order = payloadPlace(json);
    return payload;
}

Json MovePayload::toJson() const
{
    Json json = Json::object();
    if (folderId)
        json["folderId"] = *folderId;
    json["path"] = toStd(path);
    json["items"] = itemArray(items);
    if (targetFolderId)
        json["targetFolderId"] = *targetFolderId;
    json["targetPath"] = toStd(targetPath);
    if (order)
        json["order"] = intArray(*order);
    return inKeyOrder(std::move(json), keys);
}

DeleteMessagesPayload DeleteMessagesPayload::fromJson(const Json &json)
{
    requireObject(json);
    DeleteMessagesPayload payload;
    payload.keys = keysOf(json);
    payload.path = requiredString(json, "path");
    // uids is required only by type: a missing or null list reads as empty, while a non-array
    // throws.
    payload.uids = intList(json, "uids");
    payload.order = payloadPlace(json);
    return payload;
}

Json DeleteMessagesPayload::toJson() const
{
    Json json = Json::object();
    json["path"] = toStd(path);
    json["uids"] = intArray(uids);
    if (order)
        json["order"] = intArray(*order);
    return inKeyOrder(std::move(json), keys);
}

AppendPayload AppendPayload::fromJson(const Json &json)
{
    requireObject(json);
    AppendPayload payload;
    payload.keys = keysOf(json);
    payload.path = requiredString(json, "path");
    payload.data = base64Data(json, "data");
    payload.flags = flagList(json, "flags");
    // replaceUid is lenient while replacePath is strict: a non-string replacePath throws, but a
    // non-integer replaceUid is dropped.
    payload.replaceUid = intIfAny(json, "replaceUid");
    payload.replacePath = optionalString(json, "replacePath");
    return payload;
}

Json AppendPayload::toJson() const
{
    Json json = Json::object();
    json["path"] = toStd(path);
    // Written back as standard padded Base64, which base64Data accepts when the payload is read
    // again.
    json["data"] = data.toBase64().toStdString();
    json["flags"] = flagArray(flags);
    if (replaceUid)
        json["replaceUid"] = *replaceUid;
    if (replacePath)
        json["replacePath"] = toStd(*replacePath);
    return inKeyOrder(std::move(json), keys);
}

SendPayload SendPayload::fromJson(const Json &json)
{
    requireObject(json);
    SendPayload payload;
    payload.keys = keysOf(json);
    const Json *message = member(json, "message");
    // The message must be a non-null object; it is kept whole as JSON without further checks.
    if (!message || !message->is_object())
        wrongType("message", "an object");
    payload.message = *message;
    payload.sentPath = stringIfAny(json, "sentPath");
    payload.draftUid = intIfAny(json, "draftUid");
    payload.draftPath = stringIfAny(json, "draftPath");
    return payload;
}

Json SendPayload::toJson() const
{
    Json json = Json::object();
    json["message"] = message;
    if (sentPath)
        json["sentPath"] = toStd(*sentPath);
    if (draftUid)
        json["draftUid"] = *draftUid;
    if (draftPath)
        json["draftPath"] = toStd(*draftPath);
    return inKeyOrder(std::move(json), keys);
}

CreateFolderPayload CreateFolderPayload::fromJson(const Json &json)
{
    requireObject(json);
    CreateFolderPayload payload;
    payload.keys = keysOf(json);
    payload.path = requiredString(json, "path");
    return payload;
}

Json CreateFolderPayload::toJson() const
{
    Json json = Json::object();
    json["path"] = toStd(path);
    return inKeyOrder(std::move(json), keys);
}

RenameFolderPayload RenameFolderPayload::fromJson(const Json &json)
{
    requireObject(json);
    RenameFolderPayload payload;
    payload.keys = keysOf(json);
    // Both names are required strings; if either is missing, null or not a string, the whole
    // payload is rejected.
    payload.from = requiredString(json, "from");
    payload.to = requiredString(json, "to");
    return payload;
}

Json RenameFolderPayload::toJson() const
{
    Json json = Json::object();
    json["from"] = toStd(from);
    json["to"] = toStd(to);
    return inKeyOrder(std::move(json), keys);
}

DeleteFolderPayload DeleteFolderPayload::fromJson(const Json &json)
{
    requireObject(json);
    DeleteFolderPayload payload;
    payload.keys = keysOf(json);
    payload.path = requiredString(json, "path");
    payload.order = payloadPlace(json);
    return payload;
}

Json DeleteFolderPayload::toJson() const
{
    Json json = Json::object();
    json["path"] = toStd(path);
    if (order)
        json["order"] = intArray(*order);
    return inKeyOrder(std::move(json), keys);
}

EmptyFolderPayload EmptyFolderPayload::fromJson(const Json &json)
{
    requireObject(json);
    EmptyFolderPayload payload;
    payload.keys = keysOf(json);
    payload.folderId = intIfAny(json, "folderId");
    payload.path = requiredString(json, "path");
    // Strict as in SetFlagsPayload: a non-integer maxUid or uidValidity throws, while a
    // non-integer folderId is dropped.
    payload.maxUid = optionalInt(json, "maxUid");
    payload.uidValidity = optionalInt(json, "uidValidity");
    payload.order = payloadPlace(json);
    payload.exceptUids = optionalIntList(json, "exceptUids");
    return payload;
}

Json EmptyFolderPayload::toJson() const
{
    Json json = Json::object();
    if (folderId)
        json["folderId"] = *folderId;
    json["path"] = toStd(path);
    if (maxUid)
        json["maxUid"] = *maxUid;
    if (uidValidity)
        json["uidValidity"] = *uidValidity;
    if (order)
        json["order"] = intArray(*order);
    if (exceptUids)
        json["exceptUids"] = intArray(*exceptUids);
    return inKeyOrder(std::move(json), keys);
}

} // namespace pelnor
