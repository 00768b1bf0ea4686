#pragma once
// The vocabulary of the mail engine: immutable values for addresses, flags, folders, headers,
// bodies, attachment descriptions, search criteria, IDLE events and outgoing messages.

#include "common/json.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <initializer_list>
#include <optional>
#include <string>

namespace pelnor {

// Removes enclosing quotes and backslash-quotes from a display name and unescapes it.
QString cleanPersonalName(const QString &name);

struct Address {
    QString name;
    QString address;

    // The cleaned name when there is one, else the bare address.
    QString display() const;
    // "Name <address>" when there is a cleaned name, else the bare address.
    QString toString() const;

    Json toJson() const;
    static Address fromJson(const Json &json);

    bool operator==(const Address &) const = default;
};

size_t qHash(const Address &address, size_t seed = 0) noexcept;

enum class MailFlag { seen, flagged, answered, draft, deleted };

inline constexpr MailFlag kAllMailFlags[] = {MailFlag::seen, MailFlag::flagged, MailFlag::answered,
                                            MailFlag::draft, MailFlag::deleted};

// "\Seen", "\Flagged", ... : the one table used both ways by the IMAP backend.
QString imapFlagName(MailFlag flag);
// Case-insensitive inverse of imapFlagName; nullopt for keywords and unknown flags.
std::optional<MailFlag> mailFlagFromImap(const QString &name);
// "seen", "flagged", ... as stored in queued action payloads.
QString mailFlagName(MailFlag flag);
std::optional<MailFlag> mailFlagFromName(const QString &name);

// A set of MailFlag; the store keeps it as the bit set 1 << declaration index.
class MailFlags
{
public:
    constexpr MailFlags() = default;
    MailFlags(std::initializer_list<MailFlag> flags);

    static constexpr MailFlags fromBits(int bits) { return MailFlags(bits & kAllBits); }
    constexpr int toBits() const { return m_bits; }

    constexpr bool contains(MailFlag flag) const { return m_bits & bit(flag); }
    constexpr bool isEmpty() const { return m_bits == 0; }
    int size() const;
    MailFlags with(MailFlag flag) const { return MailFlags(m_bits | bit(flag)); }
    MailFlags without(MailFlag flag) const { return MailFlags(m_bits & ~bit(flag)); }
    MailFlags united(MailFlags other) const { return MailFlags(m_bits | other.m_bits); }
    MailFlags subtracted(MailFlags other) const { return MailFlags(m_bits & ~other.m_bits); }
    // The flags in declaration order.
    QList<MailFlag> toList() const;

    constexpr bool operator==(const MailFlags &) const = default;

private:
    static constexpr int kAllBits = 0x1f;
    constexpr explicit MailFlags(int bits) : m_bits(bits) {}
    static constexpr int bit(MailFlag flag) { return 1 << static_cast<int>(flag); }
    int m_bits = 0;
};

enum class FolderRole { inbox, sent, drafts, trash, junk, archive, none };

QString folderRoleName(FolderRole role);
// Unknown names read as none.
FolderRole folderRoleFromName(const QString &name);

enum class MailErrorKind { authFailed, imapDisabled, network, timeout, tls, server, notFound };

QString mailErrorKindName(MailErrorKind kind);
std::optional<MailErrorKind> mailErrorKindFromName(const QString &name);
// network, timeout, tls and authFailed: the queue retries these without counting them.
bool isTransientMailErrorKind(MailErrorKind kind);
bool isTransientMailErrorName(const QString &kindName);

// The one failure of the mail layer. what() names only the kind, never the detail.
class MailException : public std::exception
{
public:
    explicit MailException(MailErrorKind kind, std::optional<QString> detail = std::nullopt);

    MailErrorKind kind() const { return m_kind; }
    const std::optional<QString> &detail() const { return m_detail; }
    QString toString() const;
    const char *what() const noexcept override { return m_what.c_str(); }

    // Raised by an operation on a backend without a connection.
    static MailException notConnected();
    // Raised when no password is stored for an account.
    static MailException noPassword();

private:
    MailErrorKind m_kind;
    std::optional<QString> m_detail;
    std::string m_what;
};

struct Credentials {
    QString user;
    QString password;

    // Names the user only.
    QString toString() const;
    bool operator==(const Credentials &) const = default;
};

struct RemoteFolder {
    QString path;
    QString delimiter;
    FolderRole role = FolderRole::none;
    QStringList attributes;
    // The name exactly as the server listed it (modified UTF-7, or whatever the server sent):
    // `path` is its decoded form, and a name that is not canonical modified UTF-7 would not
    // survive encoding `path` again. Empty for a folder the program names itself.
    QByteArray mailboxName{};

    // The last level of the path.
    QString name() const;
    // The path above the last level; nullopt for a top-level folder or without a delimiter.
    std::optional<QString> parentPath() const;

    bool operator==(const RemoteFolder &) const = default;
};

// The personal namespace a server announces (NAMESPACE, RFC 2342): where a top-level folder
// of the user goes ("INBOX." on some servers) and the hierarchy delimiter there.
struct FolderNamespace {
    QString prefix; // decoded
    QString delimiter;

    // The full path of a top-level folder the user names `name`.
    QString pathFor(const QString &name) const;

    bool operator==(const FolderNamespace &) const = default;
};

struct FolderStatus {
    qint64 uidValidity = 0;
    qint64 uidNext = 0;
    std::optional<qint64> highestModSeq;

    bool operator==(const FolderStatus &) const = default;
};

struct MessageHeader {
    qint64 uid = 0;
    Address from;
    QList<Address> to;
    QList<Address> cc;
    QString subject;
    qint64 date = 0; // milliseconds since the epoch; 0 when unreadable
    MailFlags flags;
    bool hasAttachments = false;
    qint64 size = 0;
    QString preview;
    std::optional<QString> messageId;

    bool operator==(const MessageHeader &) const = default;
};

struct AttachmentMeta {
    QString partId;
    QString fileName;
    QString mimeType;
    qint64 size = 0;
    std::optional<QString> contentId;

    Json toJson() const;
    static AttachmentMeta fromJson(const Json &json);

    bool operator==(const AttachmentMeta &) const = default;
};

struct MessageContent {
    std::optional<QString> text;
    std::optional<QString> html;
    QList<AttachmentMeta> attachments;
    QList<AttachmentMeta> inlineParts;

    bool operator==(const MessageContent &) const = default;
};

struct SearchQuery {
    QString text;
    bool unseenOnly = false;
    // Messages whose Message-ID header holds this text (angle brackets included): how a copy
    // filed without a known uid is found again. Not a text search, which servers may tokenise.
    std::optional<QString> messageId = {};
    // Only messages whose uid is below this one.
    std::optional<qint64> belowUid = {};

    bool operator==(const SearchQuery &) const = default;
};

enum class IdleEventKind { newMessages, expunged, flagsChanged, connectionLost };

struct IdleEvent {
    IdleEventKind kind = IdleEventKind::newMessages;
    std::optional<qint64> count; // the folder's message count, for newMessages only

    bool operator==(const IdleEvent &) const = default;
};

struct OutgoingAttachment {
    QString name;
    QString mimeType;
    QByteArray bytes;
    std::optional<QString> contentId; // without angle brackets

    bool operator==(const OutgoingAttachment &) const = default;
};

struct OutgoingMessage {
    Address from;
    QList<Address> to;
    QList<Address> cc;
    QList<Address> bcc;
    QString subject;
    QString text;
    std::optional<QString> html;
    QList<OutgoingAttachment> attachments;
    QList<OutgoingAttachment> inlineParts;
    std::optional<QString> inReplyTo;
    QStringList references;

    // To, then Cc, then Bcc.
    QList<Address> recipients() const;

    bool operator==(const OutgoingMessage &) const = default;
};

} // namespace pelnor
