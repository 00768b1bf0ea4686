/*
 * Converts mail model values to and from their text and JSON forms: how an address is shown, flag
 * names for IMAP and for storage, folder roles and error kinds by name, and where a folder path
 * splits. The name tables are indexed by the enum value cast to int, so each table's order must
 * follow its enum. JSON objects use one-letter keys that fromJson reads back.
 */
#include "mail/models.h"

#include <QHashFunctions>

#include <cmath>

namespace pelnor {

namespace {

const QString kBackslashQuote = QStringLiteral("\\\"");

} // namespace

QString cleanPersonalName(const QString &name)
{
    QString text = name.trimmed();
    for (;;) {
        // Size above 3 keeps a lone \" from counting as both the opening and the closing pair.
        if (text.size() > 3 && text.startsWith(kBackslashQuote) && text.endsWith(kBackslashQuote)) {
            text = text.mid(2, text.size() - 4).trimmed();
        } else if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')) {
            text = text.mid(1, text.size() - 2).trimmed();
        } else {
            break;
        }
    }
    text.replace(kBackslashQuote, QStringLiteral("\""));
    text.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    return text;
}

QString Address::display() const
{
    // A name that cleans to nothing falls back to the bare address.
    const QString cleaned = cleanPersonalName(name);
    return cleaned.isEmpty() ? address : cleaned;
}

QString Address::toString() const
{
    const QString cleaned = cleanPersonalName(name);
    if (cleaned.isEmpty())
        return address;
    return cleaned + QStringLiteral(" <") + address + u'>';
}

Json Address::toJson() const
{
    Json json = Json::object();
    json["n"] = toStd(name);
    json["a"] = toStd(address);
    return json;
}

Address Address::fromJson(const Json &json)
{
    return Address{jsonText(json, "n"), jsonText(json, "a")};
}

size_t qHash(const Address &address, size_t seed) noexcept
{
    // Both fields feed the hash, so the same address under two names hashes apart.
    return qHashMulti(seed, address.name, address.address);
}

namespace {

struct FlagNames {
    MailFlag flag;
    const char *imap;
    const char *name;
};

// Looked up by the flag's integer value, so the entries keep MailFlag's order.
constexpr FlagNames kFlagNames[] = {
    {MailFlag::seen, "\\Seen", "seen"},
    {MailFlag::flagged, "\\Flagged", "flagged"},
    {MailFlag::answered, "\\Answered", "answered"},
    {MailFlag::draft, "\\Draft", "draft"},
    {MailFlag::deleted, "\\Deleted", "deleted"},
};

} // namespace

QString imapFlagName(MailFlag flag)
{
    return QString::fromLatin1(kFlagNames[static_cast<int>(flag)].imap);
}

std::optional<MailFlag> mailFlagFromImap(const QString &name)
{
    for (const auto &entry : kFlagNames) {
        // IMAP flag names match without regard to case, so \SEEN gives seen; any other name,
        // keywords included, gives nullopt.
        if (name.compare(QLatin1String(entry.imap), Qt::CaseInsensitive) == 0)
            return entry.flag;
    }
    return std::nullopt;
}

QString mailFlagName(MailFlag flag)
{
    return QString::fromLatin1(kFlagNames[static_cast<int>(flag)].name);
}

std::optional<MailFlag> mailFlagFromName(const QString &name)
{
    for (const auto &entry : kFlagNames) {
        // Storage names must match exactly.
        if (name == QLatin1String(entry.name))
            return entry.flag;
    }
    return std::nullopt;
}

MailFlags::MailFlags(std::initializer_list<MailFlag> flags)
{
    for (MailFlag flag : flags)
        m_bits |= bit(flag);
}

int MailFlags::size() const
{
    int count = 0;
    // Counts only the members of kAllMailFlags that are set.
    for (MailFlag flag : kAllMailFlags)
        count += contains(flag) ? 1 : 0;
    return count;
}

QList<MailFlag> MailFlags::toList() const
{
    QList<MailFlag> list;
    // The list follows kAllMailFlags order, whatever order the flags were added in.
    for (MailFlag flag : kAllMailFlags) {
        if (contains(flag))
            list.append(flag);
    }
    return list;
}

namespace {

// Indexed by FolderRole's integer value; none is the last entry.
constexpr const char *kRoleNames[] = {"inbox", "sent", "drafts", "trash", "junk", "archive", "none"};

constexpr const char *kErrorKindNames[] = {"authFailed", "imapDisabled", "network", "timeout",
                                           "tls",        "server",       "notFound"};

} // namespace

QString folderRoleName(FolderRole role)
{
    return QString::fromLatin1(kRoleNames[static_cast<int>(role)]);
}

FolderRole folderRoleFromName(const QString &name)
{
    for (int i = 0; i < static_cast<int>(std::size(kRoleNames)); ++i) {
        if (name == QLatin1String(kRoleNames[i]))
            return static_cast<FolderRole>(i);
    }
    // An unknown name gives none rather than failing.
    return FolderRole::none;
}

QString mailErrorKindName(MailErrorKind kind)
{
    return QString::fromLatin1(kErrorKindNames[static_cast<int>(kind)]);
}

std::optional<MailErrorKind> mailErrorKindFromName(const QString &name)
{
    for (int i = 0; i < static_cast<int>(std::size(kErrorKindNames)); ++i) {
        if (name == QLatin1String(kErrorKindNames[i]))
            return static_cast<MailErrorKind>(i);
    }
    return std::nullopt;
}

bool isTransientMailErrorKind(MailErrorKind kind)
{
    switch (kind) {
    case MailErrorKind::network:
    case MailErrorKind::timeout:
    case MailErrorKind::tls:
    case MailErrorKind::authFailed:
        // Only these four kinds count as transient; server, notFound and imapDisabled do not.
        return true;
    default:
        return false;
    }
}

bool isTransientMailErrorName(const QString &kindName)
{
    const auto kind = mailErrorKindFromName(kindName);
    // An unknown kind name counts as not transient.
    return kind && isTransientMailErrorKind(*kind);
}

MailException::MailException(MailErrorKind kind, std::optional<QString> detail)
    : m_kind(kind), m_detail(std::move(detail)), m_what(toString().toStdString())
{
}

QString MailException::toString() const
{
    // Names only the kind; the detail is left out of this text and out of what().
    return QStringLiteral("MailException(") + mailErrorKindName(m_kind) + u')';
}

MailException MailException::notConnected()
{
    return MailException(MailErrorKind::network, QStringLiteral("not connected"));
}

MailException MailException::noPassword()
{
    return MailException(MailErrorKind::authFailed, QStringLiteral("no password"));
}

QString Credentials::toString() const
{
    // Shows the user only, so no other field of the credentials reaches the text.
    return QStringLiteral("Credentials(") + user + u')';
}

QString RemoteFolder::name() const
{
    if (delimiter.isEmpty())
        return path;
    const qsizetype at = path.lastIndexOf(delimiter);
    if (at < 0)
        return path;
    // The segment after the last delimiter: INBOX.Work.Old with "." gives Old.
    return path.mid(at + delimiter.size());
}

std::optional<QString> RemoteFolder::parentPath() const
{
    if (delimiter.isEmpty())
        return std::nullopt;
    const qsizetype at = path.lastIndexOf(delimiter);
    // A delimiter at position 0 (as in /Top) gives no parent, as does no delimiter.
    if (at < 1)
        return std::nullopt;
    return path.left(at);
}

QString FolderNamespace::pathFor(const QString &name) const
{
    // A prefix normally ends with its delimiter ("INBOX."); one that does not gets it.
    if (prefix.isEmpty() || delimiter.isEmpty() || prefix.endsWith(delimiter))
        return prefix + name;
    // Prefix INBOX, delimiter "." and name Work give INBOX.Work.
    return prefix + delimiter + name;
}

Json AttachmentMeta::toJson() const
{
    Json json = Json::object();
    json["p"] = toStd(partId);
    json["f"] = toStd(fileName);
    json["m"] = toStd(mimeType);
    json["s"] = size;
    // The c key is written only when a content id is set.
    if (contentId)
        json["c"] = toStd(*contentId);
    return json;
}

AttachmentMeta AttachmentMeta::fromJson(const Json &json)
{
    AttachmentMeta meta;
    meta.partId = jsonText(json, "p");
    meta.fileName = jsonText(json, "f");
    meta.mimeType = jsonText(json, "m");
    const auto size = json.find("s");
    // A missing or null s leaves size at its default. Any other value that is not a number throws.
    if (size != json.end() && !size->is_null()) {
        if (!size->is_number())
            throw Json::type_error::create(302, "\"s\" is not a number", &json);
        // A float is truncated toward zero, so 12.9 gives 12.
        meta.size = size->is_number_float() ? static_cast<qint64>(std::trunc(size->get<double>()))
                                            : size->get<qint64>();
    }
    meta.contentId = jsonOptionalText(json, "c");
    return meta;
}

QList<Address> OutgoingMessage::recipients() const
{
    QList<Address> all;
    all.reserve(to.size() + cc.size() + bcc.size());
    // Order is to, then cc, then bcc; an address in two lists appears twice.
    all << to << cc << bcc;
    return all;
}

} // namespace pelnor
