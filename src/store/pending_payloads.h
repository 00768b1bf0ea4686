#pragma once
// The arguments of each kind of queued action, and their stored JSON form.
//
// fromJson throws PayloadError when a key the kind needs is missing or of the wrong type; keys
// that the action can do without are taken only when they have their type. toJson writes the
// keys in the order they were read, then the ones set since, in the order given to keys.add or
// else in the kind's own order, so that a payload read back and written again keeps its bytes.

#include "common/json.h"
#include "mail/models.h"
#include "store/pending_action.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelnor {

// A payload that does not have the shape its kind needs; the queue records it as "unexpected".
class PayloadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class PayloadKeys
{
public:
    // Puts the key after the ones already listed, unless it is listed.
    void add(const std::string &key);
    const std::vector<std::string> &list() const { return m_keys; }
    bool operator==(const PayloadKeys &) const = default;

private:
    std::vector<std::string> m_keys;
};

// A queue place: the payload's "order", compared element by element.
using QueuePlace = QList<qint64>;
// The payload's place: a non-empty array of integers; none otherwise, so the action stays at its id.
std::optional<QueuePlace> payloadPlace(const Json &payload);

struct SetFlagsPayload {
    static constexpr PendingActionKind kind = PendingActionKind::setFlags;
    // By uid: folderId, path and uids. By row: messageIds, for rows still waiting for a move.
    // Whole folder: folderId, path, all, maxUid and uidValidity, and exceptUids.
    std::optional<qint64> folderId;
    std::optional<QString> path;
    bool all = false;
    std::optional<QList<qint64>> uids;
    std::optional<QList<qint64>> messageIds;
    QList<MailFlag> add;
    QList<MailFlag> remove;
    std::optional<qint64> maxUid;
    std::optional<qint64> uidValidity;
    std::optional<QueuePlace> order;
    std::optional<QList<qint64>> exceptUids;
    PayloadKeys keys;

    static SetFlagsPayload fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const SetFlagsPayload &) const = default;
};

struct MoveItem {
    std::optional<qint64> id; // the message row
    qint64 uid = 0;           // its uid in the source folder
    bool operator==(const MoveItem &) const = default;
};

struct MovePayload {
    static constexpr PendingActionKind kind = PendingActionKind::move;
    std::optional<qint64> folderId;
    QString path;
    QList<MoveItem> items;
    std::optional<qint64> targetFolderId;
    QString targetPath;
    std::optional<QueuePlace> order;
    PayloadKeys keys;

    static MovePayload fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const MovePayload &) const = default;
};

struct DeleteMessagesPayload {
    static constexpr PendingActionKind kind = PendingActionKind::deleteMessages;
    QString path;
    QList<qint64> uids;
    std::optional<QueuePlace> order;
    PayloadKeys keys;

    static DeleteMessagesPayload fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const DeleteMessagesPayload &) const = default;
};

struct AppendPayload {
    static constexpr PendingActionKind kind = PendingActionKind::append;
    QString path;
    QByteArray data; // stored as Base64
    QList<MailFlag> flags;
    // The copy this one replaces, removed once it is in; its path defaults to path.
    std::optional<qint64> replaceUid;
    std::optional<QString> replacePath;
    PayloadKeys keys;

    static AppendPayload fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const AppendPayload &) const = default;
};

struct SendPayload {
    static constexpr PendingActionKind kind = PendingActionKind::send;
    Json message = Json::object(); // the outgoing message's own stored form
    std::optional<QString> sentPath;
    // The saved draft removed once the message is delivered.
    std::optional<qint64> draftUid;
    std::optional<QString> draftPath;
    PayloadKeys keys;

    static SendPayload fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const SendPayload &) const = default;
};

struct CreateFolderPayload {
    static constexpr PendingActionKind kind = PendingActionKind::createFolder;
    QString path;
    PayloadKeys keys;

    static CreateFolderPayload fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const CreateFolderPayload &) const = default;
};

struct RenameFolderPayload {
    static constexpr PendingActionKind kind = PendingActionKind::renameFolder;
    QString from;
    QString to;
    PayloadKeys keys;

    static RenameFolderPayload fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const RenameFolderPayload &) const = default;
};

struct DeleteFolderPayload {
    static constexpr PendingActionKind kind = PendingActionKind::deleteFolder;
    QString path;
    std::optional<QueuePlace> order;
    PayloadKeys keys;

    static DeleteFolderPayload fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const DeleteFolderPayload &) const = default;
};

struct EmptyFolderPayload {
    static constexpr PendingActionKind kind = PendingActionKind::emptyFolder;
    std::optional<qint64> folderId;
    QString path;
    std::optional<qint64> maxUid;
    std::optional<qint64> uidValidity;
    std::optional<QueuePlace> order;
    std::optional<QList<qint64>> exceptUids;
    PayloadKeys keys;

    static EmptyFolderPayload fromJson(const Json &json);
    Json toJson() const;
    bool operator==(const EmptyFolderPayload &) const = default;
};

// An action of the payload's kind, not queued yet.
template <typename Payload>
PendingAction pendingActionOf(const QString &accountId, const Payload &payload)
{
    PendingAction action;
    action.accountId = accountId;
    action.kind = Payload::kind;
    action.payload = payload.toJson();
    return action;
}

// The payload of an action of that kind; none when the action is of another kind or its payload
// does not have the shape (for readers that pass over such actions).
template <typename Payload>
std::optional<Payload> payloadOf(const PendingAction &action)
{
    if (action.kind != Payload::kind)
        return std::nullopt;
    try {
        return Payload::fromJson(action.payload);
    } catch (const PayloadError &) {
        return std::nullopt;
    }
}

} // namespace pelnor
