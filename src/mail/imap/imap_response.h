#pragma once
// Typed IMAP server responses (RFC 3501 with CONDSTORE, QRESYNC, UIDPLUS and MOVE additions), as
// the response parser produces them from the bytes of one response.

#include "mail/imap/imap_sequence_set.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace pelnor {

// A value of no particular meaning: what unknown responses, unknown FETCH items and body
// extension data are read into.
struct ImapValue {
    enum class Type { nil, atom, number, string, list };

    Type type = Type::nil;
    QByteArray text; // atom or string
    qint64 number = 0;
    std::vector<ImapValue> items; // list

    bool isNil() const { return type == Type::nil; }
    bool isList() const { return type == Type::list; }
    bool isString() const { return type == Type::string || type == Type::atom; }

    bool operator==(const ImapValue &) const = default;
};

// "[NAME arguments]" at the start of a status response's text. Names are upper-cased.
struct ImapResponseCode {
    QByteArray name;
    QByteArray rawArguments;
    QList<QByteArray> atoms;     // CAPABILITY, PERMANENTFLAGS, BADCHARSET
    std::optional<qint64> number; // UIDVALIDITY, UIDNEXT, UNSEEN, HIGHESTMODSEQ; APPENDUID and
                                  // COPYUID: the UIDVALIDITY
    ImapSequenceSet set;          // APPENDUID: the new UIDs; COPYUID: the source UIDs
    ImapSequenceSet secondSet;    // COPYUID: the destination UIDs

    bool operator==(const ImapResponseCode &) const = default;
};

enum class ImapStatus { ok, no, bad, preauth, bye };

// OK, NO, BAD, PREAUTH or BYE, tagged or not.
struct ImapStatusResponse {
    ImapStatus status = ImapStatus::ok;
    std::optional<ImapResponseCode> code;
    QByteArray text;    // after the code
    QByteArray rawText; // the code in brackets and the text, as the server wrote them

    bool operator==(const ImapStatusResponse &) const = default;
};

// "+ text": the server waits for a literal or for the end of IDLE.
struct ImapContinuation {
    QByteArray text;
    bool operator==(const ImapContinuation &) const = default;
};

struct ImapCapabilityResponse {
    QList<QByteArray> capabilities; // upper-cased
    bool operator==(const ImapCapabilityResponse &) const = default;
};

struct ImapListResponse {
    bool lsub = false;
    QList<QByteArray> attributes; // as the server wrote them
    std::optional<QByteArray> delimiter;
    QByteArray mailbox; // still in modified UTF-7
    bool operator==(const ImapListResponse &) const = default;
};

struct ImapSearchResponse {
    QList<qint64> numbers;
    std::optional<qint64> modSeq;
    bool operator==(const ImapSearchResponse &) const = default;
};

struct ImapFlagsResponse {
    QList<QByteArray> flags;
    bool operator==(const ImapFlagsResponse &) const = default;
};

// "* n EXISTS", "* n RECENT", "* n EXPUNGE".
struct ImapCountResponse {
    enum class Kind { exists, recent, expunge };
    Kind kind = Kind::exists;
    qint64 number = 0;
    bool operator==(const ImapCountResponse &) const = default;
};

struct ImapVanishedResponse {
    bool earlier = false;
    ImapSequenceSet uids;
    bool operator==(const ImapVanishedResponse &) const = default;
};

struct ImapAddress {
    std::optional<QByteArray> name;
    std::optional<QByteArray> adl;
    std::optional<QByteArray> mailbox;
    std::optional<QByteArray> host;

    // RFC 3501 marks a group with (NIL NIL "group" NIL) ... (NIL NIL NIL NIL).
    bool isGroupStart() const { return !host && mailbox; }
    bool isGroupEnd() const { return !host && !mailbox; }

    bool operator==(const ImapAddress &) const = default;
};

struct ImapEnvelope {
    std::optional<QByteArray> date;
    std::optional<QByteArray> subject;
    QList<ImapAddress> from;
    QList<ImapAddress> sender;
    QList<ImapAddress> replyTo;
    QList<ImapAddress> to;
    QList<ImapAddress> cc;
    QList<ImapAddress> bcc;
    std::optional<QByteArray> inReplyTo;
    std::optional<QByteArray> messageId;

    bool operator==(const ImapEnvelope &) const = default;
};

struct ImapBodyParameter {
    QByteArray name;
    QByteArray value;
    bool operator==(const ImapBodyParameter &) const = default;
};

struct ImapBodyDisposition {
    QByteArray type;
    QList<ImapBodyParameter> parameters;
    bool operator==(const ImapBodyDisposition &) const = default;
};

// One node of BODYSTRUCTURE (or BODY). A multipart holds its children; a message/rfc822 part
// holds its envelope and its body as the only child.
struct ImapBodyPart {
    QByteArray type;    // lower-cased
    QByteArray subtype; // lower-cased
    QList<ImapBodyParameter> parameters;
    std::optional<QByteArray> id;
    std::optional<QByteArray> description;
    QByteArray encoding; // lower-cased; empty for multiparts
    qint64 size = 0;
    std::optional<qint64> lines;
    std::optional<ImapEnvelope> envelope;
    std::vector<ImapBodyPart> children;
    std::optional<QByteArray> md5;
    std::optional<ImapBodyDisposition> disposition;
    std::vector<ImapValue> extension; // language, location and later extension data

    bool isMultipart() const { return type == "multipart"; }
    bool isMessage() const { return type == "message" && envelope.has_value(); }
    std::optional<QByteArray> parameter(const QByteArray &name) const;

    // The part with the given IMAP section number ("1", "2.1"), or nullptr.
    const ImapBodyPart *partAt(const QByteArray &section) const;

    bool operator==(const ImapBodyPart &) const = default;
};

// "BODY[section]<origin>": the section as written between the brackets (upper-cased), the
// origin when one was given, and the data (absent for NIL).
struct ImapBodySection {
    QByteArray section;
    std::optional<qint64> origin;
    std::optional<QByteArray> data;
    bool operator==(const ImapBodySection &) const = default;
};

struct ImapFetchResponse {
    qint64 sequence = 0;
    std::optional<qint64> uid;
    // Set when the response could not be read: why. It was skipped to its end, and of its data
    // only the sequence number and, when it could be found, the UID are kept.
    std::optional<QString> unreadable;
    std::optional<QList<QByteArray>> flags;
    std::optional<qint64> size;
    std::optional<qint64> modSeq;
    std::optional<QByteArray> internalDate;
    std::optional<ImapEnvelope> envelope;
    std::optional<ImapBodyPart> bodyStructure;
    QList<ImapBodySection> sections;

    const ImapBodySection *section(const QByteArray &name) const;
    // Adds the items of a later response for the same message.
    void merge(ImapFetchResponse &&later);

    bool operator==(const ImapFetchResponse &) const = default;
};

// An untagged response the client has no use for (ENABLED, ID, NAMESPACE, STATUS, ...).
struct ImapOtherResponse {
    std::optional<qint64> number;
    QByteArray name; // upper-cased
    std::vector<ImapValue> values;
    // Set when the values could not be read: why. The response was skipped to its end and
    // holds no values, so a client that ignores it loses nothing.
    std::optional<QString> unreadable;
    bool operator==(const ImapOtherResponse &) const = default;
};

struct ImapResponse {
    enum class Type { untagged, tagged, continuation };
    using Body = std::variant<ImapStatusResponse, ImapContinuation, ImapCapabilityResponse,
                              ImapListResponse, ImapSearchResponse, ImapFlagsResponse,
                              ImapCountResponse, ImapVanishedResponse, ImapFetchResponse,
                              ImapOtherResponse>;

    Type type = Type::untagged;
    QByteArray tag;
    Body body;

    const ImapStatusResponse *status() const { return std::get_if<ImapStatusResponse>(&body); }
    template<typename T>
    const T *as() const { return std::get_if<T>(&body); }

    bool operator==(const ImapResponse &) const = default;
};

} // namespace pelnor
