/*
 * Wraps an ImapConnection with one coroutine per IMAP command: each builds an ImapCommand and,
 * except IDLE and DONE, sends it through run, then turns the responses into typed results. run and
 * an observer installed on the connection keep shared state current: the capability set, whether a
 * mailbox is selected, and the message count kept from EXISTS, EXPUNGE and VANISHED. Changes are
 * emitted as mailboxEvent only while a mailbox is selected and no SELECT or EXAMINE is running.
 * The expected order is connectToServer, login, then mailbox commands; close drops the connection
 * and clears the session flags.
 */
#include "mail/imap/imap_client.h"

#include "mail/imap/imap_tokenizer.h"
#include "mail/mail_errors.h"

#include <QHash>

namespace pelnor {

ImapClient::ImapClient(Options options, QObject *parent)
    : QObject(parent),
      m_connection(new ImapConnection(options.timeouts, std::move(options.extraRootCertificates),
                                      options.inputLimits, std::move(options.clock), this))
{
    // Responses passed to the observer update capabilities and counts, and the connection's
    // connectionLost is forwarded as this object's own signal.
    m_connection->setObserver([this](const ImapResponse &response) { observe(response); });
    QObject::connect(m_connection, &ImapConnection::connectionLost, this,
                     &ImapClient::connectionLost);
}

ImapClient::~ImapClient() = default;

void ImapClient::learnCapabilities(const ImapStatusResponse &status)
{
    // Only a CAPABILITY response code replaces the set; any other status leaves it unchanged.
    if (status.code && status.code->name == "CAPABILITY")
        m_capabilities = QSet<QByteArray>(status.code->atoms.begin(), status.code->atoms.end());
}

void ImapClient::observe(const ImapResponse &response)
{
    if (const auto *caps = response.as<ImapCapabilityResponse>()) {
        m_capabilities =
            QSet<QByteArray>(caps->capabilities.begin(), caps->capabilities.end());
        return;
    }
    if (const auto *status = response.status()) {
        learnCapabilities(*status);
        return;
    }
    // While a SELECT or EXAMINE runs, its own EXISTS sets the count without being reported as an
    // event.
    const bool reporting = m_selected && !m_selecting;
    if (const auto *count = response.as<ImapCountResponse>()) {
        if (count->kind == ImapCountResponse::Kind::exists) {
            // An EXISTS that repeats the current count is not reported.
            const bool changed = count->number != m_exists;
            m_exists = count->number;
            if (changed && reporting)
                Q_EMIT mailboxEvent({ImapMailboxEvent::Kind::exists, m_exists});
        } else if (count->kind == ImapCountResponse::Kind::expunge) {
            // The count goes down, so a later EXISTS back at an earlier number is new mail.
            m_exists = std::max<qint64>(0, m_exists - 1);
            if (reporting)
                Q_EMIT mailboxEvent({ImapMailboxEvent::Kind::expunged, m_exists});
        }
        return;
    }
    if (const auto *vanished = response.as<ImapVanishedResponse>()) {
        // VANISHED (EARLIER) names messages that were already gone from the count.
        if (!vanished->earlier)
            m_exists = std::max<qint64>(0, m_exists - vanished->uids.count());
        if (reporting)
            Q_EMIT mailboxEvent({ImapMailboxEvent::Kind::expunged, m_exists});
        return;
    }
    // Any FETCH while selected is reported as a flag change; its content is not inspected.
    if (response.as<ImapFetchResponse>() && reporting)
        Q_EMIT mailboxEvent({ImapMailboxEvent::Kind::flagsChanged, m_exists});
}

QCoro::Task<ImapCommandResult> ImapClient::run(ImapCommand command)
{
    ImapCommandResult result = co_await m_connection->execute(std::move(command));
    // Capabilities carried in the tagged completion's code are learnt after every command.
    learnCapabilities(result.completion);
    co_return result;
}

QCoro::Task<void> ImapClient::connectToServer(QString host, int port, Security security)
{
    // Checked before opening, since the port is narrowed to quint16 below.
    if (port < 1 || port > 65535)
        throw SocketError(QStringLiteral("invalid port %1").arg(port));
    const ImapStatusResponse greeting =
        co_await m_connection->open(host, quint16(port), security == Security::ssl);
    // The greeting may carry a CAPABILITY code; it is learnt even when the greeting is BYE.
    learnCapabilities(greeting);
    if (greeting.status == ImapStatus::bye) {
        m_connection->close();
        throw ImapProtocolError(QStringLiteral("connection closed by the server: ")
                                + QString::fromUtf8(greeting.rawText));
    }
    if (greeting.status == ImapStatus::preauth) {
        if (security == Security::starttls) {
            // The session would stay unencrypted: STARTTLS is only allowed before login. So
            // TLS failed, whatever the server meant.
            m_connection->close();
            throw TlsRefusalError(
                QStringLiteral("the server greeted with PREAUTH on a connection that needs "
                               "STARTTLS"));
        }
        // PREAUTH means the session is already authenticated, so a later login returns at once.
        m_loggedIn = true;
    }
    if (security == Security::starttls) {
        // STARTTLS, then the TLS handshake, then a fresh CAPABILITY: the set learnt before the
        // upgrade is discarded first.
        co_await run(ImapCommand("STARTTLS").startingTls());
        co_await m_connection->upgradeToTls();
        m_capabilities.clear();
        co_await capability();
    }
}

QCoro::Task<void> ImapClient::login(QString user, QString password)
{
    if (m_loggedIn)
        co_return;
    ImapCommand command("LOGIN");
    command.string(user.toUtf8()).string(password.toUtf8());
    const ImapCommandResult result = co_await run(std::move(command));
    m_loggedIn = true;
    // If neither the completion code nor an untagged response carried capabilities, a separate
    // CAPABILITY command fetches them.
    bool learned = result.completion.code && result.completion.code->name == "CAPABILITY";
    for (const ImapResponse &r : result.untagged)
        learned = learned || r.as<ImapCapabilityResponse>();
    if (!learned)
        co_await capability();
}

QCoro::Task<void> ImapClient::logout()
{
    // Does nothing on an unusable or busy connection, so LOGOUT is not sent while another command
    // is in progress.
    if (!m_connection->isUsable() || m_connection->isBusy())
        co_return;
    co_await run(
        ImapCommand("LOGOUT").expectingBye().withLimit(m_connection->timeouts().logout));
    m_loggedIn = false;
}

void ImapClient::close()
{
    m_connection->close();
    m_loggedIn = false;
    m_selected = false;
}

QCoro::Task<QSet<QByteArray>> ImapClient::capability()
{
    co_await run(ImapCommand("CAPABILITY"));
    // A copy: QCoro moves from whatever lvalue is co_returned.
    co_return QSet<QByteArray>(m_capabilities);
}

QCoro::Task<ImapMailboxStatus> ImapClient::open(QByteArray verb, QByteArray mailbox,
                                                bool condstore)
{
    ImapCommandResult result;
    // Plain SELECT and EXAMINE keep the response limit; only CONDSTORE adds a parameter.
    const QByteArray parameters = condstore ? QByteArray("(CONDSTORE)") : QByteArray();
    co_return co_await openWith(std::move(verb), std::move(mailbox), parameters, true, result);
}

QCoro::Task<ImapMailboxStatus> ImapClient::openWith(QByteArray verb, QByteArray mailbox,
                                                    QByteArray parameters, bool limited,
                                                    ImapCommandResult &result)
{
    ImapCommand command(verb);
    command.string(mailbox);
    if (!parameters.isEmpty())
        command.raw(parameters);
    if (!limited)
        command.withoutResponseLimit();
    // The flags are reset before sending: until this succeeds no mailbox counts as selected, and
    // m_selecting keeps the observer from reporting the new mailbox's EXISTS; on failure only
    // m_selecting is cleared before rethrowing.
    m_selected = false;
    m_selecting = true;
    m_exists = 0;
    try {
        result = co_await run(std::move(command));
    } catch (...) {
        m_selecting = false;
        throw;
    }
    m_selecting = false;
    m_selected = true;
    ImapMailboxStatus status;
    // EXISTS and the OK codes UIDVALIDITY, UIDNEXT, HIGHESTMODSEQ and NOMODSEQ come from untagged
    // responses; READ-ONLY comes from the tagged completion.
    for (const ImapResponse &r : result.untagged) {
        if (const auto *count = r.as<ImapCountResponse>()) {
            if (count->kind == ImapCountResponse::Kind::exists)
                status.exists = count->number;
        } else if (const auto *s = r.status(); s && s->code) {
            const ImapResponseCode &code = *s->code;
            if (code.name == "UIDVALIDITY")
                status.uidValidity = code.number;
            else if (code.name == "UIDNEXT")
                status.uidNext = code.number;
            else if (code.name == "HIGHESTMODSEQ")
                status.highestModSeq = code.number;
            else if (code.name == "NOMODSEQ")
                status.noModSeq = true;
        }
    }
    if (result.completion.code && result.completion.code->name == "READ-ONLY")
        status.readOnly = true;
    // The command's own EXISTS becomes the baseline that later EXISTS responses are compared
    // against.
    m_exists = status.exists;
    co_return status;
}

QCoro::Task<ImapResync> ImapClient::selectQresync(QByteArray mailbox, qint64 uidValidity,
                                                  qint64 modSeq)
{
    ImapCommandResult result;
    // A uidValidity of 7 and modSeq of 90 give "(QRESYNC (7 90))".
    const QByteArray parameters = "(QRESYNC (" + QByteArray::number(uidValidity) + ' '
                                  + QByteArray::number(modSeq) + "))";
    ImapResync resync;
    // Sent without a response limit, since a resync can bring many FETCH and VANISHED responses.
    resync.status = co_await openWith("SELECT", std::move(mailbox), parameters, false, result);
    QHash<qint64, qsizetype> bySequence;
    for (ImapResponse &r : result.untagged) {
        // One unreadable FETCH fails the whole resync; FETCH responses for the same sequence
        // number are merged into one entry, which keeps its first-seen position.
        if (auto *fetched = std::get_if<ImapFetchResponse>(&r.body)) {
            if (fetched->unreadable)
                throw ImapParseError(*fetched->unreadable);
            const auto known = bySequence.constFind(fetched->sequence);
            if (known != bySequence.constEnd()) {
                resync.changed[*known].merge(std::move(*fetched));
            } else {
                bySequence.insert(fetched->sequence, resync.changed.size());
                resync.changed.append(std::move(*fetched));
            }
        } else if (const auto *vanished = r.as<ImapVanishedResponse>()) {
            resync.vanished.append(vanished->uids);
        }
    }
    co_return resync;
}

QCoro::Task<bool> ImapClient::enable(QByteArray upperName)
{
    ImapCommand command("ENABLE");
    command.raw(upperName);
    const ImapCommandResult result = co_await run(std::move(command));
    for (const ImapResponse &r : result.untagged) {
        const auto *other = r.as<ImapOtherResponse>();
        if (!other || other->name != "ENABLED")
            continue;
        for (const ImapValue &value : other->values) {
            // Only the response text is upper-cased, so the caller must pass the name in upper
            // case; the result also counts a name enabled by an earlier call.
            if (value.isString() && value.text.toUpper() == upperName)
                m_enabled.insert(upperName);
        }
    }
    co_return m_enabled.contains(upperName);
}

QCoro::Task<ImapMailboxStatus> ImapClient::select(QByteArray mailbox, bool condstore)
{
    return open("SELECT", std::move(mailbox), condstore);
}

QCoro::Task<ImapMailboxStatus> ImapClient::examine(QByteArray mailbox)
{
    return open("EXAMINE", std::move(mailbox), false);
}

QCoro::Task<void> ImapClient::closeMailbox()
{
    co_await run(ImapCommand("CLOSE"));
    m_selected = false;
}

QCoro::Task<void> ImapClient::unselect()
{
    co_await run(ImapCommand("UNSELECT"));
    m_selected = false;
}

QCoro::Task<QList<ImapListResponse>> ImapClient::list(QByteArray reference, QByteArray pattern)
{
    ImapCommand command("LIST");
    command.string(reference).string(pattern);
    ImapCommandResult result = co_await run(std::move(command));
    QList<ImapListResponse> entries;
    for (ImapResponse &r : result.untagged) {
        // LSUB entries are left out; the rest are moved out of the result.
        if (auto *entry = std::get_if<ImapListResponse>(&r.body); entry && !entry->lsub)
            entries.append(std::move(*entry));
    }
    co_return entries;
}

namespace {

QList<ImapNamespace> namespaceList(const ImapValue &value)
{
    QList<ImapNamespace> list;
    if (!value.isList())
        return list; // NIL: none of this kind
    for (const ImapValue &entry : value.items) {
        // An entry needs a string prefix and a string or NIL delimiter to count; with NIL the
        // namespace's delimiter is left unset.
        if (!entry.isList() || entry.items.size() < 2 || !entry.items[0].isString())
            continue;
        const ImapValue &delimiter = entry.items[1];
        if (!delimiter.isString() && !delimiter.isNil())
            continue;
        ImapNamespace ns;
        ns.prefix = entry.items[0].text;
        if (delimiter.isString())
            ns.delimiter = delimiter.text;
        list.append(std::move(ns));
    }
    return list;
}

} // namespace

QCoro::Task<ImapNamespaces> ImapClient::namespaces()
{
    const ImapCommandResult result = co_await run(ImapCommand("NAMESPACE"));
    ImapNamespaces namespaces;
    for (const ImapResponse &r : result.untagged) {
        const auto *other = r.as<ImapOtherResponse>();
        if (!other || other->name != "NAMESPACE")
            continue;
        if (other->unreadable)
            throw ImapParseError(*other->unreadable);
        const std::vector<ImapValue> &values = other->values;
        // The three lists are personal, other users' and shared, in that order; missing ones stay
        // empty, and only the first NAMESPACE response is read.
        if (values.size() > 0)
            namespaces.personal = namespaceList(values[0]);
        if (values.size() > 1)
            namespaces.otherUsers = namespaceList(values[1]);
        if (values.size() > 2)
            namespaces.shared = namespaceList(values[2]);
        break;
    }
    co_return namespaces;
}

QCoro::Task<void> ImapClient::fetchEach(QByteArray set, QByteArray items, bool byUid,
                                        std::function<void(ImapFetchResponse &&)> each)
{
    ImapCommand command(byUid ? "UID FETCH" : "FETCH");
    // Each FETCH response is passed to each through the untagged sink as it arrives, without a
    // response limit; other untagged responses never reach it.
    command.raw(set).raw(items).withoutResponseLimit().withUntaggedSink(
        [each = std::move(each)](ImapResponse &&response) {
            if (auto *fetched = std::get_if<ImapFetchResponse>(&response.body))
                each(std::move(*fetched));
        });
    co_await run(std::move(command));
}

QCoro::Task<QList<ImapFetchResponse>> ImapClient::fetch(QByteArray set, QByteArray items,
                                                        bool byUid)
{
    // Shared with the sink, which the command keeps until it is done.
    auto messages = std::make_shared<QList<ImapFetchResponse>>();
    auto bySequence = std::make_shared<QHash<qint64, qsizetype>>();
    // Named, not written inside the co_await: g++ 12 destroys such a lambda twice.
    const auto collect = [messages, bySequence](ImapFetchResponse &&fetched) {
        // Several FETCH responses for one sequence number are merged into one message, which keeps
        // the place of the first.
        const auto known = bySequence->constFind(fetched.sequence);
        if (known != bySequence->constEnd()) {
            (*messages)[*known].merge(std::move(fetched));
        } else {
            bySequence->insert(fetched.sequence, messages->size());
            messages->append(std::move(fetched));
        }
    };
    co_await fetchEach(std::move(set), std::move(items), byUid, collect);
    // The connection is still fine, but an answer with a hole in it is no answer.
    for (const ImapFetchResponse &message : *messages) {
        if (message.unreadable)
            throw ImapParseError(*message.unreadable);
    }
    // The list is moved out of the shared holder, which the sink may still reference.
    co_return std::move(*messages);
}

QCoro::Task<QList<qint64>> ImapClient::search(ImapCommand command)
{
    // No response limit, since a search can return many numbers; numbers from several SEARCH
    // responses are concatenated in arrival order.
    command.withoutResponseLimit();
    const ImapCommandResult result = co_await run(std::move(command));
    QList<qint64> numbers;
    for (const ImapResponse &r : result.untagged) {
        if (const auto *found = r.as<ImapSearchResponse>())
            numbers += found->numbers;
    }
    co_return numbers;
}

QCoro::Task<void> ImapClient::uidStore(ImapSequenceSet uids, QByteArray item,
                                       QList<QByteArray> flags)
{
    ImapCommand command("UID STORE");
    // Flags \Seen and \Flagged become "(\Seen \Flagged)"; item is sent as given, between the set
    // and the flag list.
    command.raw(uids.toBytes()).raw(item).raw('(' + flags.join(' ') + ')');
    co_await run(std::move(command));
}

QCoro::Task<void> ImapClient::uidCopy(ImapSequenceSet uids, QByteArray mailbox)
{
    ImapCommand command("UID COPY");
    command.raw(uids.toBytes()).string(mailbox);
    co_await run(std::move(command));
}

QCoro::Task<void> ImapClient::uidMove(ImapSequenceSet uids, QByteArray mailbox)
{
    ImapCommand command("UID MOVE");
    command.raw(uids.toBytes()).string(mailbox);
    co_await run(std::move(command));
}

QCoro::Task<void> ImapClient::uidExpunge(ImapSequenceSet uids)
{
    ImapCommand command("UID EXPUNGE");
    command.raw(uids.toBytes());
    co_await run(std::move(command));
}

QCoro::Task<void> ImapClient::expunge()
{
    co_await run(ImapCommand("EXPUNGE"));
}

QCoro::Task<std::optional<qint64>> ImapClient::append(QByteArray mailbox, QList<QByteArray> flags,
                                                      QByteArray message)
{
    ImapCommand command("APPEND");
    command.string(mailbox);
    if (!flags.isEmpty())
        command.raw('(' + flags.join(' ') + ')');
    // The message is sent as a literal, with both the write limit and the response limit lifted
    // for this command.
    command.literal(std::move(message)).withoutWriteLimit().withoutResponseLimit();
    const ImapCommandResult result = co_await run(std::move(command));
    const auto &code = result.completion.code;
    if (code && code->name == "APPENDUID")
        co_return code->set.lastNumber();
    co_return std::nullopt;
}

QCoro::Task<void> ImapClient::create(QByteArray mailbox)
{
    ImapCommand command("CREATE");
    command.string(mailbox);
    co_await run(std::move(command));
}

QCoro::Task<void> ImapClient::rename(QByteArray from, QByteArray to)
{
    ImapCommand command("RENAME");
    command.string(from).string(to);
    co_await run(std::move(command));
}

QCoro::Task<void> ImapClient::deleteMailbox(QByteArray mailbox)
{
    ImapCommand command("DELETE");
    command.string(mailbox);
    co_await run(std::move(command));
}

QCoro::Task<void> ImapClient::idle()
{
    // IDLE and DONE go straight to the connection, not through run, so no completion code is read
    // for capabilities here.
    co_await m_connection->beginIdle();
}

QCoro::Task<void> ImapClient::done()
{
    co_await m_connection->endIdle();
}

} // namespace pelnor
