/*
 * Implements MailBackend over one ImapClient. Each public operation wraps its do* coroutine in
 * guard, which turns any failure into a MailException. The last SELECT is cached (path, status,
 * and whether an earlier task left it), so selectStep skips repeated SELECTs of the same folder.
 * m_mailboxNames maps decoded folder paths to the exact bytes the server listed; LIST refills it,
 * and create, rename and delete keep it current. Header fetches gather responses in a
 * HeaderCollector and ask again, without the body structure, for messages whose answer could not
 * be read.
 */
#include "mail/imap_mail_backend.h"

#include "mail/folder_roles.h"
#include "mail/imap/header_text.h"
#include "mail/imap/modified_utf7.h"
#include "mail/imap_idle_stream.h"
#include "mail/mail_errors.h"
#include "mail/mime/mime_message.h"

#include <QRegularExpression>
#include <QVarLengthArray>

#include <algorithm>

namespace pelnor {

namespace {

// UID is fetched along with FLAGS so that each answer can be matched to a uid.
constexpr const char *kFlagItems = "(UID FLAGS)";
// PEEK reads the whole message without setting \Seen on it.
constexpr const char *kWholeMessageItem = "BODY.PEEK[]";

// The mailbox attributes kept in RemoteFolder.attributes, spelled as listed here.
const char *const kFolderAttributes[] = {
    "\\HasChildren", "\\HasNoChildren", "\\Noselect", "\\Noinferiors", "\\Marked",   "\\Unmarked",
    "\\Subscribed",  "\\Remote",        "\\NonExistent", "\\All",      "\\Inbox",    "\\Sent",
    "\\Drafts",      "\\Junk",          "\\Trash",     "\\Archive",    "\\Flagged"};

// Returns the table's own spelling, so any casing the server uses is stored one way. Attributes
// not in the table give nullopt and are dropped by doListFolders.
std::optional<QString> knownAttribute(const QByteArray &attribute)
{
    for (const char *known : kFolderAttributes) {
        if (attribute.compare(known, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(known);
    }
    return std::nullopt;
}

QList<QByteArray> imapFlagNames(MailFlags flags)
{
    QList<QByteArray> names;
    for (MailFlag flag : flags.toList())
        names.append(imapFlagName(flag).toLatin1());
    return names;
}

// The model's flag table, as bytes; case-insensitive like mailFlagFromImap.
std::optional<MailFlag> flagFromImap(const QByteArray &name)
{
    // Built once, on first use, from kAllMailFlags; an IMAP name not in it gives nullopt, and its
    // flag is dropped.
    static const QList<std::pair<QByteArray, MailFlag>> table = [] {
        QList<std::pair<QByteArray, MailFlag>> names;
        for (MailFlag flag : kAllMailFlags)
            names.append({imapFlagName(flag).toLatin1(), flag});
        return names;
    }();
    for (const auto &[imapName, flag] : table) {
        if (name.compare(imapName, Qt::CaseInsensitive) == 0)
            return flag;
    }
    return std::nullopt;
}

// The address is the mailbox, '@' and the host when a non-empty host is given, and the bare
// mailbox otherwise. A name is only set when it is non-empty; it is decoded with decodeHeaderText
// and then cleaned.
Address addressFrom(const ImapAddress &a)
{
    Address address;
    if (a.name && !a.name->isEmpty())
        address.name = cleanPersonalName(decodeHeaderText(*a.name));
    const QByteArrayView mailbox = a.mailbox ? QByteArrayView(*a.mailbox) : QByteArrayView();
    if (a.host && !a.host->isEmpty()) {
        // Stack storage covers the usual lengths without a heap allocation.
        QVarLengthArray<char, 256> bare;
        bare.append(mailbox.data(), mailbox.size());
        bare.append('@');
        bare.append(a.host->constData(), a.host->size());
        address.address = QString::fromUtf8(bare.constData(), bare.size());
    } else {
        address.address = QString::fromUtf8(mailbox);
    }
    return address;
}

// Group start and end markers of an envelope address list are not addresses and are passed over. A
// list with no real address gives an empty Address.
Address firstAddress(const QList<ImapAddress> &list)
{
    for (const ImapAddress &a : list) {
        if (!a.isGroupStart() && !a.isGroupEnd())
            return addressFrom(a);
    }
    return Address();
}

QList<Address> addressesFrom(const QList<ImapAddress> &list)
{
    QList<Address> addresses;
    addresses.reserve(list.size());
    for (const ImapAddress &a : list) {
        if (a.isGroupStart() || a.isGroupEnd())
            continue;
        addresses.append(addressFrom(a));
    }
    return addresses;
}

// Walks the structure depth first and stops at the first part whose disposition type is exactly
// "attachment".
bool hasAttachmentPart(const ImapBodyPart &part)
{
    if (part.disposition && part.disposition->type == "attachment")
        return true;
    for (const ImapBodyPart &child : part.children) {
        if (hasAttachmentPart(child))
            return true;
    }
    return false;
}

// Part numbers as the body reader writes them: "1", "2.1", ... Anything else could smuggle
// syntax into the FETCH command.
bool isPartNumber(const QString &partId)
{
    // Example: "2.1" matches, while "0", "01", "1.", "1..2" and anything with blanks or brackets
    // do not. Each component has at most 9 digits.
    static const QRegularExpression pattern(QStringLiteral("^[1-9][0-9]{0,8}(\\.[1-9][0-9]{0,8})*$"));
    return pattern.match(partId).hasMatch();
}

QList<QByteArray> deletedFlag()
{
    return {imapFlagName(MailFlag::deleted).toLatin1()};
}

// The first value of a header field (name in lower case), unfolded and trimmed; empty when
// the header has none.
QByteArray headerValue(const QByteArray &header, const QByteArray &name)
{
    // The name must be given in lower case, since only the field name is lowered. Reading stops at
    // the first empty line, the end of the header; trimming removes the CR of CRLF lines. Example:
    // "Content-Transfer-Encoding:\r\n base64\r\n" gives "" plus " base64", trimmed to "base64".
    const QList<QByteArray> lines = header.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || line.left(colon).trimmed().toLower() != name)
            continue;
        QByteArray value = line.mid(colon + 1);
        for (qsizetype j = i + 1; j < lines.size() && !lines[j].isEmpty()
                                  && (lines[j].front() == ' ' || lines[j].front() == '\t');
             ++j)
            value += ' ' + lines[j].trimmed();
        return value.trimmed();
    }
    return QByteArray();
}

MailException notFound(const QString &detail)
{
    return MailException(MailErrorKind::notFound, detail);
}

// A stable sort keeps headers with equal uids in arrival order.
void sortByUid(QList<MessageHeader> &headers)
{
    std::stable_sort(headers.begin(), headers.end(),
                     [](const MessageHeader &a, const MessageHeader &b) { return a.uid < b.uid; });
}

} // namespace

// Headers built while the FETCH answer is still arriving, one per message number.
struct ImapMailBackend::HeaderCollector {
    // These lists run in parallel: index i of headers, sequences and unreadable describe the same
    // message.
    QList<MessageHeader> headers;
    QList<qint64> sequences;
    // Why the answer for the message could not be read; its header then holds at most the UID.
    QList<std::optional<QString>> unreadable;
    // Maps a message sequence number to its index in the lists.
    QHash<qint64, qsizetype> bySequence;

    void add(ImapFetchResponse &&fetched)
    {
        // A further FETCH response for a message already seen is merged into its header. Its
        // unreadable reason only replaces the old one when it has one, so a later readable
        // response never clears an earlier failure.
        const auto known = bySequence.constFind(fetched.sequence);
        if (known != bySequence.constEnd()) {
            applyFetchToHeader(headers[*known], fetched);
            if (fetched.unreadable)
                unreadable[*known] = fetched.unreadable;
            return;
        }
        bySequence.insert(fetched.sequence, headers.size());
        sequences.append(fetched.sequence);
        unreadable.append(fetched.unreadable);
        headers.append(messageHeaderFromFetch(fetched));
    }
};

// Only fields present in the answer are written, which lets several partial responses for one
// message build up a single header. Flags are replaced as a whole, not merged.
void applyFetchToHeader(MessageHeader &header, const ImapFetchResponse &fetched)
{
    if (fetched.uid)
        header.uid = *fetched.uid;
    if (!fetched.envelope) {
        // Without ENVELOPE the header itself, when the answer holds it, says the same.
        for (const ImapBodySection &section : fetched.sections) {
            // The section counts when it is HEADER, HEADER.FIELDS, or the empty section (the whole
            // message); a partial section with an origin is skipped.
            const bool isHeader = section.section == "HEADER" || section.section.startsWith("HEADER.FIELDS")
                                  || section.section.isEmpty();
            if (!isHeader || !section.data || section.origin)
                continue;
            const MimeHeaderSummary summary = mimeHeaderSummary(*section.data);
            header.from = summary.from.value(0);
            header.to = summary.to;
            header.cc = summary.cc;
            header.subject = summary.subject.value_or(QString());
            header.date = summary.date.value_or(0);
            header.messageId = summary.messageId;
            break;
        }
    }
    if (const auto &envelope = fetched.envelope) {
        header.from = firstAddress(envelope->from);
        header.to = addressesFrom(envelope->to);
        header.cc = addressesFrom(envelope->cc);
        header.subject = envelope->subject ? decodeHeaderText(*envelope->subject) : QString();
        header.date = envelope->date ? parseMessageDate(*envelope->date) : 0;
        header.messageId = envelope->messageId
                               ? std::optional<QString>(QString::fromUtf8(*envelope->messageId))
                               : std::nullopt;
    }
    // Flags without an entry in the model's table are left out of the set.
    if (fetched.flags) {
        MailFlags flags;
        for (const QByteArray &name : *fetched.flags) {
            if (const auto flag = flagFromImap(name))
                flags = flags.with(*flag);
        }
        header.flags = flags;
    }
    if (fetched.bodyStructure)
        header.hasAttachments = hasAttachmentPart(*fetched.bodyStructure);
    if (fetched.size)
        header.size = *fetched.size;
}

MessageHeader messageHeaderFromFetch(const ImapFetchResponse &fetched)
{
    MessageHeader header;
    applyFetchToHeader(header, fetched);
    return header;
}

// m_timeout is the base from which doConnect derives the client's timeouts.
ImapMailBackend::ImapMailBackend(std::chrono::milliseconds timeout, ImapBackendOptions options)
    : m_timeout(timeout), m_options(std::move(options))
{
}

ImapMailBackend::~ImapMailBackend()
{
    // The client is closed now but deleted later, on the event loop.
    if (m_client) {
        m_client->close();
        m_client->deleteLater();
    }
}

// Wraps a do* coroutine so that any exception leaves as a MailException made with m_password. Both
// void and value tasks are served through if constexpr.
template<typename T>
QCoro::Task<T> ImapMailBackend::guard(QCoro::Task<T> body)
{
    // The password is read when the failure happens, so it is the one of the current login.
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(body);
        } else {
            co_return co_await std::move(body);
        }
    } catch (...) {
        throw mailExceptionFrom(std::current_exception(), m_password);
    }
}

// Throws notConnected without a client. The do* coroutines call it again after each co_await, so a
// disconnect during a wait fails the next step instead of reaching a dropped client.
ImapClient *ImapMailBackend::requireClient() const
{
    if (!m_client)
        throw MailException::notConnected();
    return m_client.data();
}

void ImapMailBackend::forgetSelection()
{
    m_selectedPath.reset();
    m_selectedMailbox.reset();
    m_selectionCarried = false;
}

// m_selectionCarried is cleared because this selection was made by the current task.
void ImapMailBackend::recordSelection(const QString &path, const ImapMailboxStatus &status)
{
    m_selectedPath = path;
    m_selectedMailbox = status;
    m_selectionCarried = false;
}

// QRESYNC counts too, since it includes CONDSTORE.
bool ImapMailBackend::wantsCondstore() const
{
    return m_client
           && (m_client->hasCapability("CONDSTORE") || m_client->hasCapability("QRESYNC"));
}

QCoro::Task<void> ImapMailBackend::connect(ServerConfig imap, Credentials credentials)
{
    // Mailbox names and the namespace belong to the old session and server, so they are cleared.
    // The password is stored before doConnect so that guard can use it for login failures.
    co_await disconnect();
    m_mailboxNames.clear();
    m_namespace.reset();
    m_password = credentials.password;
    co_await guard(doConnect(std::move(imap), std::move(credentials)));
}

QCoro::Task<void> ImapMailBackend::doConnect(ServerConfig imap, Credentials credentials)
{
    ImapClient::Options options;
    options.timeouts = ImapTimeouts::fromBase(m_timeout);
    options.extraRootCertificates = m_options.extraRootCertificates;
    options.inputLimits = m_options.inputLimits;
    options.clock = m_options.clock;
    // m_client is set before connecting so that a concurrent disconnect() can close this client.
    m_client = new ImapClient(std::move(options));
    QPointer<ImapClient> client = m_client;
    co_await client->connectToServer(imap.host, imap.port, imap.security);
    // The client may have been deleted during the connection, for example by a disconnect()
    // meanwhile.
    if (!client)
        throw MailException::notConnected();
    co_await client->login(credentials.user, credentials.password);
    // Before anything is selected: from here on the server reports expunges as VANISHED and
    // answers a SELECT that names a known state with the changes since.
    if (client && client->hasCapability("QRESYNC")) {
        try {
            co_await client->enable("QRESYNC");
        } catch (const ImapProtocolError &) {
            // Refused: the session goes on with CONDSTORE alone.
        }
    }
}

QCoro::Task<void> ImapMailBackend::disconnect()
{
    // m_client is cleared first: calls that come while LOGOUT is awaited fail with notConnected
    // instead of using the closing client.
    QPointer<ImapClient> client = m_client;
    m_client = nullptr;
    forgetSelection();
    m_mailboxNames.clear();
    m_namespace.reset();
    if (!client)
        co_return;
    if (client->isLoggedIn()) {
        try {
            // LOGOUT failures are ignored, since the client is closed either way.
            co_await client->logout();
        } catch (...) {
        }
    }
    // Checked again because the client may have been deleted during LOGOUT.
    if (client) {
        client->close();
        client->deleteLater();
    }
}

// A client is fit for reuse when it is logged in, usable, not idling and not busy. For an unfit
// one the cached selection is dropped, so m_selectionCarried ends false.
bool ImapMailBackend::prepareForReuse()
{
    const bool fit = m_client && m_client->isLoggedIn() && m_client->isUsable()
                     && !m_client->isIdling() && !m_client->isBusy();
    // The next task finds the mailbox still selected: opening one message after another of a
    // folder costs one SELECT, not one each. Its message count is only as fresh as the last
    // answer, so what needs fresh numbers selects again (selectStep's `fresh`).
    if (!fit)
        forgetSelection();
    m_selectionCarried = m_selectedMailbox.has_value();
    return fit;
}

QCoro::Task<ImapMailboxStatus> ImapMailBackend::selectStep(QString path, bool force)
{
    ImapClient *client = requireClient();
    // Reuse needs the same path and no force; the cached status is updated with the count the
    // client has tracked since.
    if (!force && m_selectedMailbox && m_selectedPath == path) {
        // The count follows what the server reported since the SELECT.
        m_selectedMailbox->exists = client->selectedExists();
        co_return ImapMailboxStatus(*m_selectedMailbox); // a copy: co_return moves lvalues
    }
    // The old selection is forgotten before the SELECT, so a failed SELECT leaves no selection
    // recorded.
    forgetSelection();
    ++m_selectsSent;
    const ImapMailboxStatus status = co_await client->select(mailboxName(path), wantsCondstore());
    recordSelection(path, status);
    co_return status;
}

QCoro::Task<QList<RemoteFolder>> ImapMailBackend::listFolders()
{
    return guard(doListFolders());
}

QCoro::Task<QList<RemoteFolder>> ImapMailBackend::doListFolders()
{
    ImapClient *client = requireClient();
    // An empty reference and "*" list every mailbox.
    const QList<ImapListResponse> entries = co_await client->list(QByteArray(), "*");
    // Refreshes the whole name map from this listing before the folders are built.
    rememberListed(entries);
    QList<RemoteFolder> folders;
    for (const ImapListResponse &entry : entries) {
        RemoteFolder folder;
        bool nonExistent = false;
        for (const QByteArray &attribute : entry.attributes) {
            if (const auto known = knownAttribute(attribute)) {
                // A \NonExistent entry is only a placeholder in the hierarchy, so it is not
                // returned as a folder.
                nonExistent = nonExistent || *known == QLatin1String("\\NonExistent");
                folder.attributes.append(*known);
            }
        }
        if (nonExistent)
            continue;
        folder.path = decodeModifiedUtf7(entry.mailbox);
        // The raw bytes are kept beside the decoded path, so later commands can name the folder
        // exactly as listed (see useMailboxNames).
        folder.mailboxName = entry.mailbox;
        folder.delimiter = entry.delimiter ? QString::fromUtf8(*entry.delimiter) : QString();
        folder.role = FolderRoles::detect(folder);
        folders.append(std::move(folder));
    }
    co_return folders;
}

QCoro::Task<FolderStatus> ImapMailBackend::selectFolder(QString path)
{
    return guard(doSelectFolder(std::move(path)));
}

QCoro::Task<FolderStatus> ImapMailBackend::doSelectFolder(QString path)
{
    // Forced, so the status is fresh even when the folder is already selected.
    const ImapMailboxStatus status = co_await selectStep(path, true);
    FolderStatus result;
    // Missing UIDVALIDITY or UIDNEXT become 0; highestModSeq is only set when the server did not
    // report NOMODSEQ.
    result.uidValidity = status.uidValidity.value_or(0);
    result.uidNext = status.uidNext.value_or(0);
    if (!status.noModSeq)
        result.highestModSeq = status.highestModSeq;
    co_return result;
}

QCoro::Task<QList<MessageHeader>> ImapMailBackend::fetchLatest(QString path, int count)
{
    return guard(doFetchLatest(std::move(path), count));
}

QCoro::Task<QList<MessageHeader>> ImapMailBackend::doFetchLatest(QString path, int count)
{
    // Fresh numbers: a SELECT just made on this connection is as fresh as a new one, since the
    // count follows what the server has reported since.
    const ImapMailboxStatus status = co_await selectStep(path, m_selectionCarried);
    QList<MessageHeader> headers;
    if (status.exists == 0 || count < 1)
        co_return headers;
    // Example: with 120 messages and count 50, first is 71 and the set is "71:120". With count
    // 500, first is clamped to 1.
    const qint64 first = std::max<qint64>(1, status.exists - count + 1);
    const QByteArray set = QByteArray::number(first) + ':' + QByteArray::number(status.exists);
    auto collector = std::make_shared<HeaderCollector>();
    const auto collect = [collector](ImapFetchResponse &&f) { collector->add(std::move(f)); };
    // The false flag makes this a sequence-number FETCH; fetchHeadersIn passes true for its UID
    // set.
    co_await requireClient()->fetchEach(set, kHeaderItems, false, collect);
    const qint64 last = status.exists;
    // Only the asked sequence range counts; unsolicited FETCH data for other messages is left out.
    const auto asked = [first, last](qint64, qint64 sequence) {
        return sequence >= first && sequence <= last;
    };
    co_await rereadUnreadable(collector, asked);
    headers.reserve(collector->headers.size());
    for (qsizetype i = 0; i < collector->headers.size(); ++i) {
        // Headers still unreadable after the retry are dropped; rereadUnreadable has recorded them
        // in m_unreadable.
        if (asked(0, collector->sequences.at(i)) && !collector->unreadable.at(i))
            headers.append(std::move(collector->headers[i]));
    }
    sortByUid(headers);
    co_return headers;
}

QCoro::Task<QList<MessageHeader>> ImapMailBackend::fetchHeadersOf(QList<qint64> uids)
{
    // An empty list returns at once, without sending a command.
    if (uids.isEmpty())
        co_return QList<MessageHeader>();
    co_return co_await fetchHeadersIn(ImapSequenceSet::fromNumbers(std::move(uids)), nullptr);
}

// answered, when given, counts every header whose uid is in the set, unreadable ones included, so
// doFetchOlder counts a message the server answered for even when it is dropped.
QCoro::Task<QList<MessageHeader>> ImapMailBackend::fetchHeadersIn(ImapSequenceSet set,
                                                                  qsizetype *answered)
{
    QList<MessageHeader> headers;
    if (set.isEmpty())
        co_return headers;
    auto collector = std::make_shared<HeaderCollector>();
    // Named, not written inside the co_await: g++ 12 destroys such a lambda twice.
    const auto collect = [collector](ImapFetchResponse &&f) { collector->add(std::move(f)); };
    // A UID FETCH; the collector lambda keeps the shared collector alive for as long as fetchEach
    // holds it.
    co_await requireClient()->fetchEach(set.toBytes(), kHeaderItems, true, collect);
    // Unsolicited FETCH data for other messages is not an answer; an unreadable one without a
    // UID may be one.
    const auto asked = [set](qint64 uid, qint64) { return uid == 0 || set.contains(uid); };
    co_await rereadUnreadable(collector, asked);
    headers.reserve(collector->headers.size());
    for (qsizetype i = 0; i < collector->headers.size(); ++i) {
        MessageHeader &h = collector->headers[i];
        if (!set.contains(h.uid))
            continue;
        if (answered)
            ++*answered;
        if (!collector->unreadable.at(i))
            headers.append(std::move(h));
    }
    sortByUid(headers);
    co_return headers;
}

// Retries each wanted unreadable message: by UID FETCH when its uid is known, otherwise by
// sequence number. A retried answer is taken only when it matches the same uid or sequence,
// carries a uid, and is readable. Every message still unmatched is recorded as "uid N: reason" or
// "message N: reason".
QCoro::Task<void> ImapMailBackend::rereadUnreadable(
    std::shared_ptr<HeaderCollector> collector,
    std::function<bool(qint64 uid, qint64 sequence)> wanted)
{
    // Most often the body structure is what a server writes oddly: the rest of the header is
    // asked for once more without it, so the message is stored without its attachment flag.
    QList<qint64> uids;
    QList<qint64> sequences;
    QList<qsizetype> retried;
    for (qsizetype i = 0; i < collector->headers.size(); ++i) {
        const qint64 uid = collector->headers.at(i).uid;
        const qint64 sequence = collector->sequences.at(i);
        if (!collector->unreadable.at(i) || !wanted(uid, sequence))
            continue;
        retried.append(i);
        if (uid > 0)
            uids.append(uid);
        else
            sequences.append(sequence);
    }
    if (retried.isEmpty())
        co_return;
    auto again = std::make_shared<HeaderCollector>();
    const auto collect = [again](ImapFetchResponse &&f) { again->add(std::move(f)); };
    // A protocol error on a connection that is still usable leaves every retried message
    // unmatched, so all of them are recorded below.
    try {
        if (!uids.isEmpty()) {
            const QByteArray set = ImapSequenceSet::fromNumbers(uids).toBytes();
            co_await requireClient()->fetchEach(set, kPlainHeaderItems, true, collect);
        }
        if (!sequences.isEmpty()) {
            const QByteArray set = ImapSequenceSet::fromNumbers(sequences).toBytes();
            co_await requireClient()->fetchEach(set, kPlainHeaderItems, false, collect);
        }
    } catch (const ImapProtocolError &) {
        // Refused: the messages are left out. A broken connection fails the operation.
        if (!m_client || !m_client->isUsable())
            throw;
    }
    for (const qsizetype i : retried) {
        MessageHeader &header = collector->headers[i];
        std::optional<qsizetype> found;
        for (qsizetype j = 0; j < again->headers.size() && !found; ++j) {
            const MessageHeader &candidate = again->headers.at(j);
            const bool same = header.uid > 0 ? candidate.uid == header.uid
                                             : again->sequences.at(j) == collector->sequences.at(i);
            if (same && candidate.uid > 0 && !again->unreadable.at(j))
                found = j;
        }
        if (found) {
            // The whole header is replaced, so fields taken from the first, unreadable answer do
            // not linger.
            header = again->headers.at(*found);
            collector->unreadable[i].reset();
            continue;
        }
        const QString name = header.uid > 0
                                 ? QStringLiteral("uid %1").arg(header.uid)
                                 : QStringLiteral("message %1").arg(collector->sequences.at(i));
        m_unreadable.append(name + QStringLiteral(": ") + *collector->unreadable.at(i));
    }
}

QStringList ImapMailBackend::takeUnreadableMessages()
{
    // Hands over the recorded failures and clears them, so each one is reported once.
    return std::exchange(m_unreadable, {});
}

QCoro::Task<QList<MessageHeader>> ImapMailBackend::fetchHeaders(QString path, qint64 fromUid,
                                                                std::optional<qint64> toUid)
{
    return guard(doFetchHeaders(std::move(path), fromUid, toUid));
}

QCoro::Task<QList<MessageHeader>> ImapMailBackend::doFetchHeaders(QString path, qint64 fromUid,
                                                                  std::optional<qint64> toUid)
{
    const ImapMailboxStatus status = co_await selectStep(path, m_selectionCarried);
    if (status.exists == 0)
        co_return QList<MessageHeader>();
    // A fromUid of 0 or below starts the range at 1.
    const qint64 first = std::max<qint64>(fromUid, 1);
    // Uids above kMaxImapUid cannot exist, so the upper end is clamped to it; an empty or reversed
    // range returns at once.
    if (toUid && *toUid > kMaxImapUid)
        toUid = kMaxImapUid;
    if (first > kMaxImapUid || (toUid && *toUid < first))
        co_return QList<MessageHeader>();
    ImapCommand command("UID SEARCH");
    // Example: fromUid 500 and no toUid sends "UID 500:*"; fromUid 10 and toUid 20 sends "UID
    // 10:20".
    command.raw("UID " + QByteArray::number(first) + ':'
                + (toUid ? QByteArray::number(*toUid) : QByteArray("*")));
    const QList<qint64> found = co_await requireClient()->search(std::move(command));
    QList<qint64> uids;
    for (qint64 uid : found) {
        // "500:*" matches the highest UID even when it is below 500.
        if (uid >= first && (!toUid || uid <= *toUid))
            uids.append(uid);
    }
    co_return co_await fetchHeadersOf(std::move(uids));
}

QCoro::Task<QList<MessageHeader>> ImapMailBackend::fetchOlder(QString path, qint64 belowUid,
                                                              int count)
{
    return guard(doFetchOlder(std::move(path), belowUid, count));
}

QCoro::Task<QList<MessageHeader>> ImapMailBackend::doFetchOlder(QString path, qint64 belowUid,
                                                                int count)
{
    co_await selectStep(path, false);
    QList<MessageHeader> headers;
    // No uid lies below 1, so belowUid under 2 or a count under 1 gives an empty page.
    if (belowUid < 2 || count < 1)
        co_return headers;
    // Each page costs a page, however many older messages there are. Where the server's uids are
    // dense, the `count` uids right below hold the whole page: fetched as one range directly,
    // whatever of it exists comes back. The rest is looked for in windows further down, each
    // searched and twice as wide as the one before, so a page that crosses holes in the uids
    // costs about as much as the holes are wide, and never a list of every older uid.
    qint64 high = std::min(belowUid - 1, kMaxImapUid);
    qint64 low = std::max<qint64>(1, high - count + 1);
    qsizetype answered = 0;
    const auto window = [](qint64 first, qint64 last) {
        return QByteArray::number(first) + ':' + QByteArray::number(last);
    };
    // The window string is always "low:high" with 1 <= low <= high, so parsing it cannot fail
    // here.
    headers = co_await fetchHeadersIn(*ImapSequenceSet::parse(window(low, high)), &answered);
    qint64 span = count;
    while (answered < count && low > 1) {
        high = low - 1;
        // Capping the span at kMaxImapUid keeps the doubling from overflowing; the loop ends once
        // low reaches 1.
        span = std::min(span * 2, kMaxImapUid);
        low = std::max<qint64>(1, high - span + 1);
        ImapCommand command("UID SEARCH");
        command.raw("UID " + window(low, high));
        QList<qint64> found = co_await requireClient()->search(std::move(command));
        // Only uids inside the window count, whatever else the server's answer holds.
        found.removeIf([low, high](qint64 uid) { return uid < low || uid > high; });
        if (found.isEmpty())
            continue;
        std::sort(found.begin(), found.end());
        // Sorted and deduplicated, so the slice below takes the highest distinct uids.
        found.erase(std::unique(found.begin(), found.end()), found.end());
        const qsizetype wanted = count - answered;
        // The window holds the rest of the page: it ends here, also when a message went between
        // the search and the fetch (going on below would pass over the uids left in this one).
        const bool last = found.size() >= wanted;
        if (last)
            found = found.mid(found.size() - wanted);
        const QList<MessageHeader> below =
            co_await fetchHeadersIn(ImapSequenceSet::fromNumbers(found), &answered);
        // Older headers go in front; the final sort settles the order anyway.
        headers = below + headers;
        if (last)
            break;
    }
    sortByUid(headers);
    co_return headers;
}

QCoro::Task<QHash<qint64, MailFlags>> ImapMailBackend::fetchFlags(QString path, QList<qint64> uids)
{
    return guard(doFetchFlags(std::move(path), std::move(uids)));
}

QCoro::Task<QHash<qint64, MailFlags>> ImapMailBackend::doFetchFlags(QString path,
                                                                    QList<qint64> uids)
{
    co_await selectStep(path, false);
    QHash<qint64, MailFlags> flags;
    if (uids.isEmpty())
        co_return flags;
    const ImapSequenceSet set = ImapSequenceSet::fromNumbers(uids);
    const QList<ImapFetchResponse> fetched =
        co_await requireClient()->fetch(set.toBytes(), kFlagItems, true);
    for (const ImapFetchResponse &f : fetched) {
        // Only uids that were asked for are kept; a uid the server did not answer for is absent
        // from the result.
        if (f.uid && set.contains(*f.uid))
            flags.insert(*f.uid, messageHeaderFromFetch(f).flags);
    }
    co_return flags;
}

QCoro::Task<MessageContent> ImapMailBackend::fetchBody(QString path, qint64 uid)
{
    return guard(doFetchBody(std::move(path), uid));
}

QCoro::Task<MessageContent> ImapMailBackend::doFetchBody(QString path, qint64 uid)
{
    co_await selectStep(path, false);
    const QList<ImapFetchResponse> fetched =
        co_await requireClient()->fetch(QByteArray::number(uid), kWholeMessageItem, true);
    for (const ImapFetchResponse &f : fetched) {
        // A FETCH answer may also hold unsolicited data for other messages, so only this uid's
        // answer is used.
        if (f.uid != uid)
            continue;
        // The empty section name is the whole message; an answer without its data counts as not
        // found.
        const ImapBodySection *body = f.section(QByteArray());
        if (!body || !body->data)
            break;
        co_return mimeContent(MimeMessage::parse(*body->data));
    }
    throw notFound(QStringLiteral("uid %1").arg(uid));
}

QCoro::Task<QByteArray> ImapMailBackend::fetchHeader(QString path, qint64 uid)
{
    return guard(doFetchHeader(std::move(path), uid));
}

QCoro::Task<QByteArray> ImapMailBackend::doFetchHeader(QString path, qint64 uid)
{
    co_await selectStep(path, false);
    const QList<ImapFetchResponse> fetched =
        co_await requireClient()->fetch(QByteArray::number(uid), "(BODY.PEEK[HEADER])", true);
    for (const ImapFetchResponse &f : fetched) {
        if (f.uid != uid)
            continue;
        // The HEADER section alone, read without setting \Seen.
        const ImapBodySection *header = f.section(QByteArrayLiteral("HEADER"));
        if (!header || !header->data)
            break;
        co_return *header->data;
    }
    throw notFound(QStringLiteral("uid %1").arg(uid));
}

QCoro::Task<QByteArray> ImapMailBackend::fetchAttachment(QString path, qint64 uid, QString partId)
{
    return guard(doFetchAttachment(std::move(path), uid, std::move(partId)));
}

QCoro::Task<QByteArray> ImapMailBackend::doFetchAttachment(QString path, qint64 uid,
                                                           QString partId)
{
    co_await selectStep(path, false);
    // The root of a single-part message has the empty part number; IMAP calls its body 1
    // (an empty section would fetch the whole message, headers included).
    const QString section = partId.isEmpty() ? QStringLiteral("1") : partId;
    if (!isPartNumber(section))
        throw notFound(QStringLiteral("part ") + partId);
    const QByteArray sectionBytes = section.toLatin1();
    const QList<ImapFetchResponse> fetched = co_await requireClient()->fetch(
        QByteArray::number(uid), "(BODYSTRUCTURE BODY.PEEK[" + sectionBytes + "])", true);
    for (const ImapFetchResponse &f : fetched) {
        if (f.uid != uid)
            continue;
        const ImapBodySection *content = f.section(sectionBytes);
        if (!content || !content->data)
            throw notFound(QStringLiteral("part ") + partId);
        const QByteArray data = *content->data;
        const ImapBodyPart *part =
            f.bodyStructure ? f.bodyStructure->partAt(sectionBytes) : nullptr;
        // A known encoding decodes the data at once, with no further round trip.
        if (part && !part->encoding.isEmpty())
            co_return decodeTransferEncoding(data, part->encoding);
        // Servers answer a part they do not have with empty data.
        if (!part && data.isEmpty())
            throw notFound(QStringLiteral("part ") + partId);
        // The structure does not describe the part the server sent (a broken or missing
        // BODYSTRUCTURE): the part's own header says how it is encoded.
        const QByteArray encoding = co_await partEncoding(uid, sectionBytes);
        co_return decodeTransferEncoding(data, encoding);
    }
    throw notFound(QStringLiteral("uid %1").arg(uid));
}

// Returns the part's Content-Transfer-Encoding in lower case, read from its MIME header, or an
// empty value when there is none or it cannot be fetched. A broken connection still fails the
// operation.
QCoro::Task<QByteArray> ImapMailBackend::partEncoding(qint64 uid, QByteArray section)
{
    QList<ImapFetchResponse> fetched;
    try {
        fetched = co_await requireClient()->fetch(QByteArray::number(uid),
                                                  "(BODY.PEEK[" + section + ".MIME])", true);
    } catch (const ImapProtocolError &) {
        // Refused (some servers know no MIME header of a single part's body): as sent.
        if (!m_client || !m_client->isUsable())
            throw;
        co_return QByteArray();
    }
    for (const ImapFetchResponse &f : fetched) {
        const ImapBodySection *mime = f.section(section + ".MIME");
        if (f.uid != uid || !mime || !mime->data)
            continue;
        co_return headerValue(*mime->data, "content-transfer-encoding").toLower();
    }
    co_return QByteArray();
}

QCoro::Task<void> ImapMailBackend::setFlags(QString path, QList<qint64> uids, MailFlags add,
                                            MailFlags remove)
{
    return guard(doSetFlags(std::move(path), std::move(uids), add, remove));
}

QCoro::Task<void> ImapMailBackend::doSetFlags(QString path, QList<qint64> uids, MailFlags add,
                                              MailFlags remove)
{
    co_await selectStep(path, false);
    if (uids.isEmpty())
        co_return;
    const ImapSequenceSet set = ImapSequenceSet::fromNumbers(uids);
    // Flags are added first and then removed, so a flag present in both sets ends up removed.
    // SILENT spares the server from echoing the new flags.
    if (!add.isEmpty())
        co_await requireClient()->uidStore(set, "+FLAGS.SILENT", imapFlagNames(add));
    if (!remove.isEmpty())
        co_await requireClient()->uidStore(set, "-FLAGS.SILENT", imapFlagNames(remove));
}

QCoro::Task<void> ImapMailBackend::move(QString path, QList<qint64> uids, QString targetPath)
{
    return guard(doMove(std::move(path), std::move(uids), std::move(targetPath)));
}

QCoro::Task<void> ImapMailBackend::doMove(QString path, QList<qint64> uids, QString targetPath)
{
    co_await selectStep(path, false);
    if (uids.isEmpty())
        co_return;
    ImapClient *client = requireClient();
    const ImapSequenceSet set = ImapSequenceSet::fromNumbers(uids);
    // With MOVE the server does it in one command. Otherwise the messages are copied, marked
    // \Deleted and then expunged.
    if (client->hasCapability("MOVE")) {
        co_await client->uidMove(set, mailboxName(targetPath));
        co_return;
    }
    co_await client->uidCopy(set, mailboxName(targetPath));
    co_await requireClient()->uidStore(set, "+FLAGS.SILENT", deletedFlag());
    co_await expungeStep(std::move(uids));
}

QCoro::Task<void> ImapMailBackend::deletePermanently(QString path, QList<qint64> uids)
{
    return guard(doDeletePermanently(std::move(path), std::move(uids)));
}

QCoro::Task<void> ImapMailBackend::doDeletePermanently(QString path, QList<qint64> uids)
{
    co_await selectStep(path, false);
    if (uids.isEmpty())
        co_return;
    co_await requireClient()->uidStore(ImapSequenceSet::fromNumbers(uids), "+FLAGS.SILENT",
                                       deletedFlag());
    co_await expungeStep(std::move(uids));
}

QCoro::Task<void> ImapMailBackend::expungeStep(QList<qint64> uids)
{
    ImapClient *client = requireClient();
    // With UIDPLUS only the given uids are expunged. A plain EXPUNGE removes every message marked
    // \Deleted in the selected mailbox.
    if (client->hasCapability("UIDPLUS"))
        co_await client->uidExpunge(ImapSequenceSet::fromNumbers(uids));
    else
        co_await client->expunge();
}

QCoro::Task<std::optional<qint64>> ImapMailBackend::append(QString path, QByteArray message,
                                                           MailFlags flags)
{
    return guard(doAppend(std::move(path), std::move(message), flags));
}

QCoro::Task<std::optional<qint64>> ImapMailBackend::doAppend(QString path, QByteArray message,
                                                             MailFlags flags)
{
    // APPEND names its target mailbox itself, so nothing is selected first.
    ImapClient *client = requireClient();
    // Malformed UTF-8 is replaced, not refused; the literal's length is the result's.
    const QByteArray text = QString::fromUtf8(message).toUtf8();
    co_return co_await client->append(mailboxName(path), imapFlagNames(flags), text);
}

QCoro::Task<QList<qint64>> ImapMailBackend::search(QString path, SearchQuery query)
{
    return guard(doSearch(std::move(path), std::move(query)));
}

QCoro::Task<QList<qint64>> ImapMailBackend::doSearch(QString path, SearchQuery query)
{
    const QString messageId = query.messageId.value_or(QString());
    // An empty header text would match every message that has the header at all.
    if (query.messageId && messageId.trimmed().isEmpty())
        co_return QList<qint64>();
    // belowUid 1 or less leaves no uid to match, so nothing is sent.
    if (query.belowUid && *query.belowUid <= 1)
        co_return QList<qint64>();
    co_await selectStep(path, false);
    auto isAscii = [](const QString &text) {
        return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 128; });
    };
    // CHARSET UTF-8 is added only when a search string holds non-ASCII text.
    const bool ascii = isAscii(query.text) && isAscii(messageId);
    ImapCommand command("UID SEARCH");
    if (!ascii)
        command.raw("CHARSET UTF-8");
    if (!query.text.isEmpty()) {
        command.raw("TEXT");
        // A quoted string may hold only 7-bit text without line ends; the rest goes as a
        // literal.
        command.string(query.text.toUtf8());
    }
    if (query.messageId) {
        command.raw("HEADER Message-ID");
        command.string(messageId.toUtf8());
    }
    if (query.unseenOnly)
        command.raw("UNSEEN");
    if (query.belowUid)
        command.raw("UID 1:" + QByteArray::number(std::min(*query.belowUid, kMaxImapUid + 1) - 1));
    // IMAP search keys are combined with AND; with no criterion at all, ALL matches every message.
    if (query.text.isEmpty() && !query.unseenOnly && !query.messageId && !query.belowUid)
        command.raw("ALL");
    QList<qint64> uids = co_await requireClient()->search(std::move(command));
    // Sorted ascending, whatever order the server answered in.
    std::sort(uids.begin(), uids.end());
    co_return uids;
}

QCoro::Task<void> ImapMailBackend::createFolder(QString path)
{
    return guard(doCreateFolder(std::move(path)));
}

QCoro::Task<void> ImapMailBackend::doCreateFolder(QString path)
{
    // A top-level name outside the personal namespace is refused by servers that keep every
    // folder below it ("INBOX." on Cyrus and Courier), whoever asks for it.
    const std::optional<FolderNamespace> personal = co_await doPersonalNamespace();
    // Only a top-level path is moved below the personal prefix: it is not INBOX, does not already
    // start with the prefix, and holds no delimiter. The new path comes from pathFor.
    if (personal && !personal->prefix.isEmpty()
        && path.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) != 0
        && !path.startsWith(personal->prefix)
        && (personal->delimiter.isEmpty() || !path.contains(personal->delimiter)))
        path = personal->pathFor(path);
    const QByteArray name = mailboxName(path);
    co_await requireClient()->create(name);
    QString delimiter;
    // The new entry takes the delimiter of the first listed name that has one, in the hash's
    // order.
    for (auto it = m_mailboxNames.cbegin(); it != m_mailboxNames.cend(); ++it) {
        if (!it->delimiter.isEmpty()) {
            delimiter = it->delimiter;
            break;
        }
    }
    m_mailboxNames.insert(path, ListedName{name, delimiter});
}

QCoro::Task<QByteArray> ImapMailBackend::findMailbox(QString path)
{
    // Lists afresh so that rename and delete use the server's current bytes, not a cached name.
    const QList<ImapListResponse> entries = co_await requireClient()->list(QByteArray(), "*");
    rememberListed(entries);
    const auto known = m_mailboxNames.constFind(path);
    if (known != m_mailboxNames.constEnd())
        co_return QByteArray(known->name);
    throw notFound(QStringLiteral("folder"));
}

void ImapMailBackend::rememberListed(const QList<ImapListResponse> &entries)
{
    // The whole map is replaced, so names from earlier listings that the server no longer has are
    // gone.
    m_mailboxNames.clear();
    for (const ImapListResponse &entry : entries) {
        const QString path = decodeModifiedUtf7(entry.mailbox);
        // Two names that decode alike: the first listed wins, as for rename and delete before.
        if (m_mailboxNames.contains(path))
            continue;
        const QString delimiter =
            entry.delimiter ? QString::fromUtf8(*entry.delimiter) : QString();
        m_mailboxNames.insert(path, ListedName{entry.mailbox, delimiter});
    }
}

void ImapMailBackend::useMailboxNames(const QList<RemoteFolder> &folders)
{
    for (const RemoteFolder &folder : folders) {
        // A stored name is used only when it still decodes to its stored path, so a mismatched
        // pair never names a folder.
        if (folder.mailboxName.isEmpty() || decodeModifiedUtf7(folder.mailboxName) != folder.path)
            continue;
        m_mailboxNames.insert(folder.path, ListedName{folder.mailboxName, folder.delimiter});
    }
}

// A cached path gives its listed bytes. Otherwise the longest listed ancestor whose key plus
// delimiter starts the path keeps its own bytes, and the rest is encoded. Example: "Work" listed
// with delimiter "/" and path "Work/Q1": length 5 < 7, so the result is Work's bytes + "/" +
// encode("Q1"). With no ancestor, the whole path is encoded.
QByteArray ImapMailBackend::mailboxName(const QString &path) const
{
    const auto known = m_mailboxNames.constFind(path);
    if (known != m_mailboxNames.constEnd())
        return known->name;
    // A new folder below a listed one: the parent keeps its own bytes.
    const ListedName *parent = nullptr;
    qsizetype parentLength = 0;
    for (auto it = m_mailboxNames.cbegin(); it != m_mailboxNames.cend(); ++it) {
        const qsizetype length = it.key().size() + it->delimiter.size();
        if (it->delimiter.isEmpty() || length <= parentLength || length >= path.size()
            || !path.startsWith(it.key()) || path.mid(it.key().size(), it->delimiter.size()) != it->delimiter)
            continue;
        parent = &*it;
        parentLength = length;
    }
    if (parent)
        return parent->name + encodeModifiedUtf7(parent->delimiter)
               + encodeModifiedUtf7(path.mid(parentLength));
    return encodeModifiedUtf7(path);
}

// Rebuilds the map: the old entry is dropped and the new one added with the old delimiter.
// Children whose path and bytes both start below the old name are re-keyed under the new one.
// Example: renaming "A" to "B" turns "A/x" into "B/x", with newName followed by the child's
// remaining bytes.
void ImapMailBackend::renameKnown(const QString &oldPath, const QByteArray &oldName,
                                  const QString &newPath, const QByteArray &newName)
{
    const auto old = m_mailboxNames.constFind(oldPath);
    const QString delimiter = old != m_mailboxNames.constEnd() ? old->delimiter : QString();
    QHash<QString, ListedName> renamed;
    for (auto it = m_mailboxNames.cbegin(); it != m_mailboxNames.cend(); ++it) {
        if (it.key() == oldPath)
            continue;
        const QString below = oldPath + delimiter;
        const QByteArray belowName = oldName + encodeModifiedUtf7(delimiter);
        if (!delimiter.isEmpty() && it.key().startsWith(below) && it->name.startsWith(belowName)) {
            // The server renames the children with it.
            renamed.insert(newPath + it.key().mid(oldPath.size()),
                           ListedName{newName + it->name.mid(oldName.size()), it->delimiter});
        } else {
            renamed.insert(it.key(), *it);
        }
    }
    renamed.insert(newPath, ListedName{newName, delimiter});
    m_mailboxNames = std::move(renamed);
}

QCoro::Task<std::optional<FolderNamespace>> ImapMailBackend::personalNamespace()
{
    return guard(doPersonalNamespace());
}

QCoro::Task<std::optional<FolderNamespace>> ImapMailBackend::doPersonalNamespace()
{
    ImapClient *client = requireClient();
    // Only a found namespace is cached; when there is none, m_namespace stays empty, so the next
    // call asks the server again.
    if (m_namespace)
        co_return std::optional<FolderNamespace>(*m_namespace);
    std::optional<FolderNamespace> personal;
    if (client->hasCapability("NAMESPACE")) {
        try {
            const ImapNamespaces namespaces = co_await client->namespaces();
            if (!namespaces.personal.isEmpty()) {
                // Only the first personal namespace is used.
                const ImapNamespace &first = namespaces.personal.first();
                FolderNamespace ns;
                ns.prefix = decodeModifiedUtf7(first.prefix);
                ns.delimiter = first.delimiter ? QString::fromUtf8(*first.delimiter) : QString();
                personal = ns;
            }
        } catch (const ImapProtocolError &) {
            // Refused: the folders stay where they are without one.
        }
    }
    m_namespace = personal;
    co_return personal;
}

QCoro::Task<void> ImapMailBackend::renameFolder(QString oldPath, QString newPath)
{
    return guard(doRenameFolder(std::move(oldPath), std::move(newPath)));
}

QCoro::Task<void> ImapMailBackend::doRenameFolder(QString oldPath, QString newPath)
{
    ImapClient *client = requireClient();
    if (m_selectedPath == oldPath) {
        // CLOSE on a read-write selection would expunge what another client marked \Deleted.
        forgetSelection();
        if (client->hasCapability("UNSELECT")) {
            co_await client->unselect();
        } else {
            // EXAMINE selects the mailbox read-only, so the CLOSE after it expunges nothing.
            co_await client->examine(mailboxName(oldPath));
            co_await requireClient()->closeMailbox();
        }
    }
    // The mailbox bytes come from a fresh LIST, and the target from mailboxName, which keeps a
    // listed parent's bytes.
    const QByteArray mailbox = co_await findMailbox(oldPath);
    const QByteArray target = mailboxName(newPath);
    co_await requireClient()->rename(mailbox, target);
    renameKnown(oldPath, mailbox, newPath, target);
}

QCoro::Task<void> ImapMailBackend::deleteFolder(QString path)
{
    return guard(doDeleteFolder(std::move(path)));
}

QCoro::Task<void> ImapMailBackend::doDeleteFolder(QString path)
{
    ImapClient *client = requireClient();
    if (m_selectedPath == path) {
        // The cached selection is forgotten before the mailbox is left and deleted.
        forgetSelection();
        co_await client->closeMailbox();
    }
    const QByteArray mailbox = co_await findMailbox(path);
    co_await requireClient()->deleteMailbox(mailbox);
    // Only this path's cached name is dropped.
    m_mailboxNames.remove(path);
}

std::unique_ptr<IdleStream> ImapMailBackend::idle(QString path)
{
    // Without a client, or without IDLE among its capabilities, the stream just ends when listened
    // to. It shares m_lifetime so it can tell whether this backend still exists.
    const bool supported = m_client && m_client->hasCapability("IDLE");
    return std::make_unique<ImapIdleStream>(this, m_lifetime, m_client, std::move(path),
                                            supported, m_options.idleRenewal, m_password);
}

MailBackendFactory imapMailBackendFactory(ImapBackendOptions options)
{
    // Each backend gets its own copy of the options; the timeout in seconds converts to
    // milliseconds implicitly.
    return [options](std::chrono::seconds timeout) -> std::unique_ptr<MailBackend> {
        return std::make_unique<ImapMailBackend>(timeout, options);
    };
}

ChangeTracking ImapMailBackend::changeTracking() const
{
    if (!m_client)
        return ChangeTracking::none;
    // qresync is reported only when the server accepted ENABLE QRESYNC; otherwise the capabilities
    // decide between condstore and none.
    if (m_client->isEnabled("QRESYNC"))
        return ChangeTracking::qresync;
    return wantsCondstore() ? ChangeTracking::condstore : ChangeTracking::none;
}

QCoro::Task<ResyncedFolder> ImapMailBackend::resyncFolder(QString path, qint64 uidValidity,
                                                          qint64 modSeq)
{
    return guard(doResyncFolder(std::move(path), uidValidity, modSeq));
}

QCoro::Task<ResyncedFolder> ImapMailBackend::doResyncFolder(QString path, qint64 uidValidity,
                                                            qint64 modSeq)
{
    ImapClient *client = requireClient();
    ResyncedFolder result;
    if (changeTracking() != ChangeTracking::qresync) {
        // Without QRESYNC the folder is simply selected again, and no changes are reported.
        result.status = co_await doSelectFolder(path);
        co_return result;
    }
    forgetSelection();
    // SELECT with QRESYNC names the known state (uidValidity, modSeq), and the answer carries
    // changed flags and vanished uids.
    const ImapResync resync = co_await client->selectQresync(mailboxName(path), uidValidity, modSeq);
    recordSelection(path, resync.status);
    result.status.uidValidity = resync.status.uidValidity.value_or(0);
    result.status.uidNext = resync.status.uidNext.value_or(0);
    if (!resync.status.noModSeq)
        result.status.highestModSeq = resync.status.highestModSeq;
    // Under another UIDVALIDITY, or without modification sequences, the server reports nothing
    // about the state named, and silence would not mean "unchanged".
    if (result.status.uidValidity != uidValidity || !result.status.highestModSeq)
        co_return result;
    FolderChanges changes;
    for (const ImapFetchResponse &fetched : resync.changed) {
        if (fetched.uid && fetched.flags)
            changes.flags.insert(*fetched.uid, messageHeaderFromFetch(fetched).flags);
    }
    for (const ImapSequenceSet &set : resync.vanished) {
        for (const ImapSequenceSet::Range &range : set.ranges())
            changes.vanished.append(UidRange{std::min(range.first, range.last),
                                             std::max(range.first, range.last)});
    }
    result.changes = changes;
    co_return result;
}

QCoro::Task<QHash<qint64, MailFlags>> ImapMailBackend::fetchFlagsChangedSince(QString path,
                                                                              qint64 modSeq)
{
    return guard(doFetchFlagsChangedSince(std::move(path), modSeq));
}

QCoro::Task<QHash<qint64, MailFlags>> ImapMailBackend::doFetchFlagsChangedSince(QString path,
                                                                                qint64 modSeq)
{
    const ImapMailboxStatus status = co_await selectStep(path, m_selectionCarried);
    // Checked after the select, so the folder is selected even when the operation fails here.
    if (changeTracking() == ChangeTracking::none)
        throw MailException(MailErrorKind::server, QStringLiteral("CONDSTORE not offered"));
    QHash<qint64, MailFlags> flags;
    if (status.exists == 0)
        co_return flags;
    const QByteArray items =
        QByteArray(kFlagItems) + " (CHANGEDSINCE " + QByteArray::number(std::max<qint64>(modSeq, 0)) + ')';
    // A UID FETCH over "1:*" covers every message, and CHANGEDSINCE narrows it to those modified
    // after modSeq.
    const QList<ImapFetchResponse> fetched = co_await requireClient()->fetch("1:*", items, true);
    for (const ImapFetchResponse &f : fetched) {
        if (f.uid && f.flags)
            flags.insert(*f.uid, messageHeaderFromFetch(f).flags);
    }
    co_return flags;
}

} // namespace pelnor
