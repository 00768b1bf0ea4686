/*
 * Runs one IMAP connection over a QSslSocket. Incoming bytes are read only within the input
 * limits, parsed by ImapResponseParser and routed by handle() to the one active command. Commands
 * take turns through a slot queue. Each command's coroutine waits in waitUntil, which sleeps as
 * the single waiter until wake() resumes it on a later loop turn, and the clock's alarm enforces
 * deadlines and the stall guard. The first failure is kept in m_failure, aborts the socket and is
 * rethrown to every waiter. A FETCH answer whose line outgrows the limit is skipped and reported
 * as unreadable.
 */
#include "mail/imap/imap_connection.h"

#include "mail/imap/imap_response_parser.h"
#include "mail/mail_errors.h"

#include <QSslConfiguration>

#include <cstring>
#include <limits>

namespace pelnor {

using namespace std::chrono_literals;

namespace {

// Qt stops reading from the network while this much waits unread, so what a server sends
// beyond the limits does not pile up inside the socket either.
constexpr qint64 kSocketReadBuffer = 1 << 20;

// What a skipped answer keeps of its current line: enough for "~{" and a literal's size.
constexpr qsizetype kSkipTail = 32;

// The size of the literal announced at the end of `line` ("... {123}" or "{123+}", CR dropped).
std::optional<qint64> announcedLiteral(QByteArrayView line)
{
    // A line read up to its LF still ends in CR.
    if (line.endsWith('\r'))
        line.chop(1);
    if (!line.endsWith('}'))
        return std::nullopt;
    line.chop(1);
    if (line.endsWith('+'))
        line.chop(1);
    qsizetype digits = 0;
    // Counts the digits just before '}' and the optional '+', from right to left.
    while (digits < line.size() && line.at(line.size() - 1 - digits) >= '0'
           && line.at(line.size() - 1 - digits) <= '9')
        ++digits;
    // Needs at least one digit, something before the digits, and that something must be '{'; "{}"
    // and a bare "123}" are no literal.
    if (digits == 0 || digits == line.size() || line.at(line.size() - 1 - digits) != '{')
        return std::nullopt;
    qint64 size = 0;
    for (char c : line.last(digits)) {
        // When addDigit refuses a digit, the size is reported as the largest qint64, so it exceeds
        // any literal limit instead of passing as no literal.
        if (!ImapTokenizer::addDigit(size, c))
            return std::numeric_limits<qint64>::max();
    }
    return size;
}

// "* 12 FETCH ": the message number of a FETCH answer's start, else nothing.
std::optional<qint64> fetchSequence(QByteArrayView bytes)
{
    if (!bytes.startsWith("* "))
        return std::nullopt;
    qsizetype i = 2;
    qint64 sequence = 0;
    while (i < bytes.size() && bytes.at(i) >= '0' && bytes.at(i) <= '9') {
        if (!ImapTokenizer::addDigit(sequence, bytes.at(i)))
            return std::nullopt;
        ++i;
    }
    // Needs at least one digit followed by " FETCH " in any case: "* 12 fetch (" gives 12, while
    // "* 12 EXISTS" and "* OK" give nothing.
    if (i == 2 || bytes.sliced(i).size() < 7
        || bytes.sliced(i, 7).compare(QByteArrayView(" FETCH "), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return sequence;
}

} // namespace

// Derives each limit from one base. With a base of 10 s, connect, greeting and write get 10 s, a
// response 20 s and a stall 40 s, while logout stays at 5 s whatever the base.
ImapTimeouts ImapTimeouts::fromBase(std::chrono::milliseconds base)
{
    ImapTimeouts t;
    t.connect = base;
    t.greeting = base;
    t.write = base;
    t.response = 2 * base;
    t.logout = 5000ms;
    t.stall = 4 * base;
    return t;
}

ImapConnection::ImapConnection(ImapTimeouts timeouts, QList<QSslCertificate> extraRootCertificates,
                               ImapInputLimits limits, std::shared_ptr<ImapClock> clock,
                               QObject *parent)
    : QObject(parent),
      m_timeouts(timeouts),
      m_limits(limits),
      m_extraRoots(std::move(extraRootCertificates)),
      m_clock(clock ? std::move(clock) : ImapClock::system()),
      m_socket(new QSslSocket(this))
{
    // One alarm serves every wait; when it rings, the current waiter wakes and checks its
    // condition and deadlines again.
    m_alarm = m_clock->alarm([this] { wake(); });
    m_socket->setReadBufferSize(kSocketReadBuffer);
    QObject::connect(m_socket, &QSslSocket::readyRead, this, &ImapConnection::onReadyRead);
    // connected and encrypted set the flags that open() and upgradeToTls() wait on.
    QObject::connect(m_socket, &QSslSocket::connected, this, [this] {
        m_connected = true;
        noteActivity();
        wake();
    });
    QObject::connect(m_socket, &QSslSocket::encrypted, this, [this] {
        m_encrypted = true;
        noteActivity();
        wake();
    });
    // Bytes leaving the socket count as activity, so an upload that is slow but still moving does
    // not trip the stall guard.
    auto progress = [this](qint64) {
        noteActivity();
        wake();
    };
    QObject::connect(m_socket, &QSslSocket::bytesWritten, this, progress);
    QObject::connect(m_socket, &QSslSocket::encryptedBytesWritten, this, progress);
    // Kept so that onSocketError can tell a failed handshake apart as a certificate error.
    QObject::connect(m_socket, &QSslSocket::sslErrors, this,
                     [this](const QList<QSslError> &errors) { m_sslErrors = errors; });
    QObject::connect(m_socket, &QSslSocket::errorOccurred, this, &ImapConnection::onSocketError);
    QObject::connect(m_socket, &QSslSocket::disconnected, this, &ImapConnection::onDisconnected);
    // Starts the activity clock at construction, so sinceActivity has a starting point before any
    // traffic.
    noteActivity();
}

ImapConnection::~ImapConnection()
{
    // Signals are cut first, so aborting the socket does not run onDisconnected and emit
    // connectionLost from an object being destroyed.
    m_socket->disconnect(this);
    m_socket->abort();
}

bool ImapConnection::isEncrypted() const
{
    return m_socket->isEncrypted();
}

std::chrono::milliseconds ImapConnection::sinceActivity() const
{
    return m_clock->now() - m_lastActivity;
}

void ImapConnection::noteActivity()
{
    m_lastActivity = m_clock->now();
}

void ImapConnection::close()
{
    // m_closedByUs keeps fail() from emitting connectionLost for a close the client asked for; an
    // earlier failure is kept so waiters see its cause.
    m_closedByUs = true;
    if (!m_failure)
        m_failure = std::make_exception_ptr(SocketError(QStringLiteral("connection closed")));
    m_open = false;
    m_alarm->stop();
    m_socket->abort();
    wake();
}

void ImapConnection::wake()
{
    // Only one coroutine waits at a time. m_wakePosted keeps several signals within one loop turn
    // to a single posted resume.
    if (!m_waiter || m_wakePosted)
        return;
    m_wakePosted = true;
    // Resumed on a later turn of the loop, never inside a socket signal.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_wakePosted = false;
            // The handle is cleared before resuming, so the resumed waitUntil can suspend again
            // without tripping the two-waits check.
            if (auto handle = std::exchange(m_waiter, {}))
                handle.resume();
        },
        Qt::QueuedConnection);
}

void ImapConnection::fail(std::exception_ptr error)
{
    // Only the first failure is kept, so every waiter and every later command rethrows the
    // original cause.
    if (m_failure)
        return;
    m_failure = std::move(error);
    m_open = false;
    m_alarm->stop();
    m_socket->abort();
    wake();
    if (!m_closedByUs)
        Q_EMIT connectionLost();
}

void ImapConnection::throwFailure() const
{
    std::rethrow_exception(m_failure);
}

void ImapConnection::releaseSlot()
{
    // While commands are queued the slot is never freed: m_busy stays true and the next command
    // resumes on a later loop turn, so nothing can slip in between.
    if (m_slotQueue.empty()) {
        m_busy = false;
        return;
    }
    // The slot passes straight to the next waiting command.
    const auto next = m_slotQueue.front();
    m_slotQueue.pop_front();
    QMetaObject::invokeMethod(this, [next] { next.resume(); }, Qt::QueuedConnection);
}

// Checks `ready` first, so a condition already met returns even after a failure or deadline. Next
// a failure is rethrown, and then an expired deadline or a stall fails the whole connection.
// Otherwise it arms the alarm for the nearer of deadline and stall, then suspends until wake().
QCoro::Task<void> ImapConnection::waitUntil(std::function<bool()> ready, Limit limit)
{
    std::optional<std::chrono::milliseconds> deadline;
    // The deadline counts from this call and stays fixed across wake-ups.
    if (limit.deadline)
        deadline = m_clock->now() + *limit.deadline;
    while (true) {
        if (ready()) {
            m_alarm->stop();
            co_return;
        }
        if (m_failure)
            throwFailure();
        const std::chrono::milliseconds now = m_clock->now();
        const bool expired = deadline && now >= *deadline;
        // The stall guard counts from the last byte read or written, not from the call, so an
        // answer that keeps trickling in can take any time.
        const bool stalled = limit.stallGuard && sinceActivity() >= m_timeouts.stall;
        if (expired || stalled) {
            const TimeoutError timeout(QStringLiteral("timeout"));
            fail(std::make_exception_ptr(timeout));
            // A timeout is fatal to the connection: it is also stored in m_failure, so later
            // commands fail at once.
            throw timeout;
        }
        std::optional<std::chrono::milliseconds> wait;
        if (deadline)
            wait = *deadline - now;
        if (limit.stallGuard) {
            const std::chrono::milliseconds stallLeft = m_timeouts.stall - sinceActivity();
            wait = wait ? std::min(*wait, stallLeft) : stallLeft;
        }
        if (wait)
            m_alarm->start(*wait);
        else
            m_alarm->stop();
        // Commands are serialised by the slot, so a second waiter here would mean a call outside
        // that order.
        if (m_waiter)
            throw std::logic_error("two waits on one IMAP connection");
        co_await Wake{this};
    }
}

void ImapConnection::send(const QByteArray &bytes)
{
    m_socket->write(bytes);
    // Handed to the system at once, as far as it takes them without blocking: left to the
    // socket, the bytes would leave only on a later turn of the loop, and the flush after
    // every command would wait a turn more for the socket to report them written.
    m_socket->flush();
}

QCoro::Task<void> ImapConnection::flush(Limit limit)
{
    // Done when both the plain and the encrypted write buffers are empty, that is when Qt has
    // handed every byte to the system.
    const auto written = [this] {
        return m_socket->bytesToWrite() == 0 && m_socket->encryptedBytesToWrite() == 0;
    };
    co_await waitUntil(written, limit);
}

// Chooses in this order: the command's own fixed limit, then the base deadline when the command is
// limited, otherwise no deadline but the stall guard. LOGOUT with withLimit(5 s) gets 5 s for
// writing and for the answer; an unlimited FETCH waits as long as data keeps moving.
ImapConnection::Limit ImapConnection::limitOf(const ImapCommand &command, bool limited,
                                              std::chrono::milliseconds base) const
{
    if (command.limit())
        return {*command.limit(), false};
    if (limited)
        return {base, false};
    return {std::nullopt, true};
}

// Configures TLS 1.2 or later with peer verification and connects, encrypted from the start when
// `tls` is set. It waits for the connection within the connect limit and for the greeting within
// the greeting limit, then returns the greeting.
QCoro::Task<ImapStatusResponse> ImapConnection::open(QString host, quint16 port, bool tls)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_extraRoots.isEmpty()) {
        // Reading the system's roots parses every certificate file (about 0.1 s); once will do.
        static const QList<QSslCertificate> systemRoots = QSslConfiguration::systemCaCertificates();
        // The extra roots are added to the system's roots and do not replace them.
        config.setCaCertificates(systemRoots + m_extraRoots);
    }
    m_socket->setSslConfiguration(config);
    // The server certificate must match the host name exactly as given.
    m_socket->setPeerVerifyName(host);
    noteActivity();
    if (tls)
        m_socket->connectToHostEncrypted(host, port);
    else
        m_socket->connectToHost(host, port);
    try {
        const auto connected = [this, tls] { return tls ? m_encrypted : m_connected; };
        co_await waitUntil(connected, {m_timeouts.connect, false});
    } catch (const TimeoutError &) {
        throw TimeoutError(QStringLiteral("connection timed out"));
    }
    // processBuffer parses nothing before this point, so bytes that arrived early are parsed here.
    m_awaitingGreeting = true;
    processBuffer();
    try {
        const auto greeted = [this] { return m_greeting.has_value(); };
        co_await waitUntil(greeted, {m_timeouts.greeting, false});
    } catch (const TimeoutError &) {
        throw TimeoutError(QStringLiteral("no server greeting"));
    }
    m_open = true;
    co_return ImapStatusResponse(*m_greeting); // a copy: co_return moves lvalues
}

// Runs after a STARTTLS command completed OK and set m_tlsUpgradePending. Any unparsed byte still
// held means the server sent plain text after its OK, and the connection fails.
QCoro::Task<void> ImapConnection::upgradeToTls()
{
    if (m_failure)
        throwFailure();
    if (!m_tlsUpgradePending)
        throw std::logic_error("TLS upgrade without STARTTLS");
    if (m_parsePos < m_buffer.size()) {
        fail(std::make_exception_ptr(
            ImapProtocolError(QStringLiteral("the server sent data before the TLS handshake"))));
        throwFailure();
    }
    m_tlsUpgradePending = false;
    // Plain-text buffer and parse state are dropped, so nothing read before the handshake mixes
    // with decrypted data.
    m_buffer.clear();
    m_parsePos = 0;
    m_haveNeed = false;
    m_socket->startClientEncryption();
    const auto encrypted = [this] { return m_encrypted; };
    co_await waitUntil(encrypted, {m_timeouts.connect, false});
}

// Waits for the slot and tags the command A1, A2 and so on. At each literal it sends the line so
// far plus "{n}", and sends the data only after a new continuation request; a completion at that
// point skips the remaining pieces. Then it waits for the tagged completion.
QCoro::Task<ImapCommandResult> ImapConnection::execute(ImapCommand command)
{
    co_await SlotAwaiter{this};
    std::exception_ptr error;
    ImapCommandResult result;
    try {
        if (m_failure)
            throwFailure();
        m_active.emplace();
        m_active->tag = 'A' + QByteArray::number(++m_tagCounter);
        m_active->expectsBye = command.expectsBye();
        m_active->startsTls = command.startsTls();
        m_active->sink = command.untaggedSink();
        const Limit writing = limitOf(command, command.writeLimited(), m_timeouts.write);
        const Limit answer = limitOf(command, command.responseLimited(), m_timeouts.response);
        QByteArray line = m_active->tag + ' ' + command.verb();
        for (const ImapCommand::Piece &piece : command.pieces()) {
            if (!piece.literal) {
                line += piece.text;
                continue;
            }
            line += '{' + QByteArray::number(piece.text.size()) + "}\r\n";
            send(line);
            line.clear();
            co_await flush(writing);
            // Only a continuation newer than this count lets the literal go, so a '+' that
            // answered an earlier literal does not count twice.
            const int seen = m_active->continuations;
            const auto goAhead = [this, seen] {
                return m_active->continuations > seen || m_active->completion.has_value();
            };
            co_await waitUntil(goAhead, answer);
            // The server answered the literal announcement with a tagged response, so the
            // remaining pieces are not sent.
            if (m_active->completion)
                break;
            send(piece.text);
            co_await flush(writing);
        }
        if (!m_active->completion) {
            line += "\r\n";
            send(line);
            co_await flush(writing);
            const auto completed = [this] { return m_active->completion.has_value(); };
            co_await waitUntil(completed, answer);
        }
        // completion is always set here: the loop breaks only when it is, and otherwise the wait
        // above runs until it is.
        result.completion = std::move(*m_active->completion);
        result.untagged = std::move(m_active->untagged);
    } catch (...) {
        error = std::current_exception();
    }
    // Reset before the slot passes on, so handle() never credits the next command's responses to
    // this one.
    m_active.reset();
    releaseSlot();
    if (error)
        std::rethrow_exception(error);
    // A NO or BAD answer is thrown only after the slot is released, so the connection stays usable
    // for the next command.
    if (result.completion.status != ImapStatus::ok)
        throw ImapProtocolError(QString::fromUtf8(result.completion.rawText));
    co_return result;
}

// On success it keeps both the slot and m_active, so the IDLE stays the active command until
// endIdle and no other command is sent meanwhile. With collect false, untagged data seen while
// idling goes only to the observer or a sink.
QCoro::Task<void> ImapConnection::beginIdle()
{
    co_await SlotAwaiter{this};
    std::exception_ptr error;
    try {
        if (m_failure)
            throwFailure();
        m_active.emplace();
        m_active->tag = 'A' + QByteArray::number(++m_tagCounter);
        m_active->collect = false;
        m_socket->write(m_active->tag + " IDLE\r\n");
        co_await flush({m_timeouts.write, false});
        const auto idling = [this] {
            return m_active->continuations > 0 || m_active->completion.has_value();
        };
        co_await waitUntil(idling, {std::nullopt, false});
        // A tagged answer instead of '+' means the server refused IDLE.
        if (m_active->completion) {
            const QByteArray text = m_active->completion->rawText;
            throw ImapProtocolError(text.isEmpty() ? QStringLiteral("IDLE refused")
                                                   : QString::fromUtf8(text));
        }
        m_idling = true;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        m_active.reset();
        releaseSlot();
        std::rethrow_exception(error);
    }
}

// Sends DONE, waits for the IDLE's tagged completion within the response limit, then frees the
// slot that beginIdle kept.
QCoro::Task<void> ImapConnection::endIdle()
{
    if (!m_idling)
        co_return;
    // Cleared first, so a second call returns at once even when this one fails.
    m_idling = false;
    std::exception_ptr error;
    std::optional<ImapStatusResponse> completion;
    try {
        if (m_failure)
            throwFailure();
        m_socket->write("DONE\r\n");
        co_await flush({m_timeouts.write, false});
        const auto completed = [this] { return m_active->completion.has_value(); };
        co_await waitUntil(completed, {m_timeouts.response, false});
        completion = std::move(m_active->completion);
    } catch (...) {
        error = std::current_exception();
    }
    m_active.reset();
    releaseSlot();
    if (error)
        std::rethrow_exception(error);
    if (completion->status != ImapStatus::ok)
        throw ImapProtocolError(QString::fromUtf8(completion->rawText));
}

// Tells whether reading stopped at the line limit rather than the response limit. It is false once
// the response limit is reached, or while the parser waits for a literal or an unlimited line.
// Otherwise it checks the current line from m_need.lineStart: with a line limit of 8000 and a
// start of 100, 8100 held bytes make it full.
bool ImapConnection::lineIsFull() const
{
    const qsizetype held = m_buffer.size() - m_parsePos;
    if (held >= m_limits.response || (m_haveNeed && (!m_need.lineEnd || !m_need.lineLimited)))
        return false;
    const qsizetype lineStart = m_haveNeed ? m_need.lineStart : 0;
    return held - lineStart >= m_limits.line;
}

void ImapConnection::overLimit(ImapLimit limit)
{
    // Only an over-long line of a FETCH answer can be skipped; every other overflow fails the
    // connection.
    if (limit == ImapLimit::line && skipLongFetch()) {
        processBuffer();
        return;
    }
    fail(std::make_exception_ptr(ImapInputLimitError(limit)));
}

// Turns a FETCH answer whose line outgrew the limit into a skip. It takes the message number, and
// the UID when the part already read holds it, then hands the buffered bytes to feedSkip, which
// discards the rest of that response.
bool ImapConnection::skipLongFetch()
{
    const QByteArrayView held(m_buffer.constData() + m_parsePos, m_buffer.size() - m_parsePos);
    const std::optional<qint64> sequence = fetchSequence(held);
    if (!sequence || m_awaitingGreeting)
        return false;
    Skip skip;
    skip.sequence = *sequence;
    // The UID, when the part that came holds it (servers write it first).
    ImapInputLimits unlimited = m_limits;
    // The scan only looks for atoms in bytes already held, so the limits are lifted for it.
    unlimited.line = std::numeric_limits<qsizetype>::max();
    unlimited.response = std::numeric_limits<qsizetype>::max();
    ImapTokenizer scan(held, 0, unlimited);
    bool afterUid = false;
    try {
        scan.skipToResponseEnd([&](QByteArrayView atom, int depth) {
            // The first all-digit atom right after a UID at depth 1 is taken as the uid.
            if (afterUid && !skip.uid) {
                qint64 value = 0;
                bool digits = !atom.isEmpty();
                for (char c : atom)
                    digits = digits && c >= '0' && c <= '9' && ImapTokenizer::addDigit(value, c);
                if (digits)
                    skip.uid = value;
            }
            afterUid = depth == 1 && atom.compare(QByteArrayView("UID"), Qt::CaseInsensitive) == 0;
        });
    } catch (const ImapNeedMoreData &) {
    } catch (const ImapProtocolError &) {
        return false;
    }
    // Copied before m_buffer is cleared, because `held` points into it.
    const QByteArray bytes = held.toByteArray();
    m_buffer.clear();
    m_parsePos = 0;
    m_haveNeed = false;
    m_lineScanFrom = 0;
    m_skip = std::move(skip);
    m_buffer = feedSkip(bytes);
    return true;
}

// Discards the skipped response. Literal data is counted off, and line text is kept only as its
// last 32 bytes to spot a "{n}" at the line end. At an LF without a literal, the response ends: an
// unreadable FETCH response is handed on and the bytes after it are returned. Returns empty while
// the response continues or after a failure.
QByteArray ImapConnection::feedSkip(QByteArrayView bytes)
{
    Skip &skip = *m_skip;
    qsizetype i = 0;
    const auto keepTail = [&skip](QByteArrayView part) {
        skip.tail.append(part.last(std::min(part.size(), kSkipTail)));
        if (skip.tail.size() > kSkipTail)
            skip.tail.remove(0, skip.tail.size() - kSkipTail);
    };
    while (i < bytes.size()) {
        if (skip.literalLeft > 0) {
            // Literal data may contain LF, so it is skipped by count, not scanned.
            const qsizetype take = qsizetype(std::min<qint64>(skip.literalLeft, bytes.size() - i));
            skip.literalLeft -= take;
            i += take;
            continue;
        }
        const void *found = std::memchr(bytes.data() + i, '\n', size_t(bytes.size() - i));
        if (!found) {
            keepTail(bytes.sliced(i));
            i = bytes.size();
            break;
        }
        const qsizetype end = static_cast<const char *>(found) - bytes.data();
        keepTail(bytes.sliced(i, end - i));
        i = end + 1;
        // A tail such as " BODY[] {5000}\r" announces 5000 bytes of literal, which the next rounds
        // skip.
        if (const std::optional<qint64> literal = announcedLiteral(skip.tail)) {
            // Even a skipped literal stays bound by the literal limit.
            if (*literal > m_limits.literal) {
                fail(std::make_exception_ptr(ImapInputLimitError(ImapLimit::literal)));
                return {};
            }
            skip.literalLeft = *literal;
            skip.tail.clear();
            continue;
        }
        // passed counts every byte of the skipped response, so the response limit still holds for
        // it as a whole.
        skip.passed += i;
        if (skip.passed > m_limits.response) {
            fail(std::make_exception_ptr(ImapInputLimitError(ImapLimit::response)));
            return {};
        }
        ImapFetchResponse fetched;
        fetched.sequence = skip.sequence;
        fetched.uid = skip.uid;
        fetched.unreadable = QStringLiteral("the server's answer for this message is longer than "
                                            "the client reads (%1 bytes)").arg(skip.passed);
        m_skip.reset();
        ImapResponse response;
        response.type = ImapResponse::Type::untagged;
        response.body = std::move(fetched);
        // Size 0 keeps the skipped bytes out of the command's heldBytes; the response then reaches
        // the sink or the result like a parsed one.
        handle(std::move(response), 0);
        return bytes.sliced(i).toByteArray();
    }
    skip.passed += i;
    if (skip.passed > m_limits.response)
        fail(std::make_exception_ptr(ImapInputLimitError(ImapLimit::response)));
    return {};
}

// How many more bytes may be read: what the response limit leaves and, while the buffer ends
// inside a limited line, also what the line limit leaves. With a response limit of 1000, a line
// limit of 100 and 30 bytes held on a line starting at 0, room is min(970, 70) = 70.
qsizetype ImapConnection::readRoom() const
{
    const qsizetype held = m_buffer.size() - m_parsePos;
    qsizetype room = m_limits.response - held;
    // Until a literal is announced, what comes next continues the current line.
    const bool inLine = !m_haveNeed || m_need.lineEnd;
    if (inLine && (!m_haveNeed || m_need.lineLimited)) {
        const qsizetype lineStart = m_haveNeed ? m_need.lineStart : 0;
        room = std::min(room, m_limits.line - (held - lineStart));
    }
    return room;
}

void ImapConnection::onReadyRead()
{
    // Read no more than the response may still take, so the buffer never passes a limit: a
    // server that sends more fails at the first byte too many.
    while (!m_failure && m_socket->bytesAvailable() > 0) {
        // Anything arriving between STARTTLS's OK and the handshake fails the connection; it is
        // counted but not kept.
        if (m_tlsUpgradePending) {
            m_bytesReceived += m_socket->readAll().size();
            fail(std::make_exception_ptr(ImapProtocolError(
                QStringLiteral("the server sent data before the TLS handshake"))));
            return;
        }
        // During a skip, bytes go to feedSkip in chunks without room checks; when the skip ends,
        // the rest becomes the buffer and is parsed.
        if (m_skip) {
            const QByteArray chunk = m_socket->read(kSocketReadBuffer);
            if (chunk.isEmpty())
                return;
            m_bytesReceived += chunk.size();
            noteActivity();
            const QByteArray rest = feedSkip(chunk);
            if (!m_skip && !m_failure) {
                m_buffer = rest;
                processBuffer();
            }
            continue;
        }
        const qsizetype room = readRoom();
        // No room while data waits means a limit is reached; overLimit either starts a skip or
        // fails, and the loop then tries again.
        if (room <= 0) {
            overLimit(lineIsFull() ? ImapLimit::line : ImapLimit::response);
            continue;
        }
        const QByteArray chunk = m_socket->read(std::min<qint64>(m_socket->bytesAvailable(), room));
        if (chunk.isEmpty())
            return;
        m_bytesReceived += chunk.size();
        noteActivity();
        m_buffer.append(chunk);
        // largestBuffer reports the high-water mark of the buffer.
        m_largestBuffer = std::max(m_largestBuffer, m_buffer.size());
        processBuffer();
    }
}

// Parses as many whole responses as m_buffer holds and passes each to handle(). When the parser
// reports what it still needs, parsing waits until that much has arrived, so a long answer is not
// parsed again for every chunk.
void ImapConnection::processBuffer()
{
    // Until open() waits for the greeting, bytes are only kept.
    if (!m_awaitingGreeting && !m_greeting)
        return;
    while (!m_failure && !m_tlsUpgradePending && !m_skip && m_parsePos < m_buffer.size()) {
        if (m_haveNeed) {
            if (m_need.lineEnd) {
                // Only bytes not searched before are scanned for the LF, so a long line is
                // searched once in all.
                const qsizetype from = std::max(m_lineScanFrom, m_parsePos);
                if (!std::memchr(m_buffer.constData() + from, '\n', size_t(m_buffer.size() - from))) {
                    m_lineScanFrom = m_buffer.size();
                    break;
                }
            } else if (m_buffer.size() - m_parsePos < m_need.neededSize) {
                break;
            }
            m_haveNeed = false;
        }
        ImapResponseParser::Outcome outcome;
        try {
            outcome = ImapResponseParser::parse(
                QByteArrayView(m_buffer.constData() + m_parsePos, m_buffer.size() - m_parsePos),
                m_limits);
        } catch (const ImapInputLimitError &error) {
            // A FETCH line that outgrew the limit becomes a skip; the loop condition then stops on
            // m_skip.
            if (error.limit() == ImapLimit::line && skipLongFetch())
                continue;
            fail(std::current_exception());
            return;
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        if (!outcome.response) {
            m_haveNeed = true;
            m_need = outcome.needed;
            m_lineScanFrom = m_buffer.size();
            break;
        }
        // m_parsePos moves before handle(), but consumed bytes are removed only after the loop,
        // once per call.
        m_parsePos += outcome.consumed;
        handle(std::move(*outcome.response), outcome.consumed);
    }
    if (m_failure || m_skip)
        return;
    // Bytes after STARTTLS's OK are plain text the handshake would mix with, so the connection
    // fails.
    if (m_tlsUpgradePending && m_parsePos < m_buffer.size()) {
        fail(std::make_exception_ptr(
            ImapProtocolError(QStringLiteral("the server sent data before the TLS handshake"))));
        return;
    }
    if (m_parsePos > 0) {
        m_buffer.remove(0, m_parsePos);
        // The LF scan position moves back with the removed bytes, so it keeps pointing at the same
        // data.
        m_lineScanFrom = std::max<qsizetype>(0, m_lineScanFrom - m_parsePos);
        m_parsePos = 0;
    }
    // An unfinished line that has reached the line limit can only grow past it.
    if (m_haveNeed && readRoom() <= 0)
        overLimit(lineIsFull() ? ImapLimit::line : ImapLimit::response);
}

// The first response must be the greeting. After that, untagged responses go to the observer and
// then to the active command's sink or list, a continuation counts for the active command, and a
// tagged response must carry the active tag and becomes its completion.
void ImapConnection::handle(ImapResponse &&response, qsizetype size)
{
    if (m_awaitingGreeting) {
        const ImapStatusResponse *status = response.status();
        // A greeting is an untagged OK, PREAUTH or BYE; anything else fails the connection.
        if (response.type != ImapResponse::Type::untagged || !status
            || (status->status != ImapStatus::ok && status->status != ImapStatus::preauth
                && status->status != ImapStatus::bye)) {
            fail(std::make_exception_ptr(
                ImapParseError(QStringLiteral("the server's greeting is not an IMAP greeting"))));
            return;
        }
        m_awaitingGreeting = false;
        if (m_observer)
            m_observer(response);
        m_greeting = *status;
        wake();
        return;
    }
    switch (response.type) {
    case ImapResponse::Type::untagged: {
        if (m_observer)
            m_observer(response);
        const ImapStatusResponse *status = response.status();
        // An unexpected BYE ends the connection; for a command expecting BYE, such as LOGOUT, the
        // tagged answer follows.
        if (status && status->status == ImapStatus::bye
            && !(m_active && m_active->expectsBye)) {
            fail(std::make_exception_ptr(
                ImapProtocolError(QStringLiteral("connection closed by the server: ")
                                  + QString::fromUtf8(status->rawText))));
            return;
        }
        if (m_active && (m_active->sink || m_active->collect)) {
            // What one command is handed may not grow without end either.
            m_active->heldBytes += size;
            if (m_active->heldBytes > m_limits.response) {
                fail(std::make_exception_ptr(ImapInputLimitError()));
                return;
            }
        }
        if (m_active && m_active->sink) {
            try {
                m_active->sink(std::move(response));
            } catch (...) {
                // An exception from the sink fails the whole connection.
                fail(std::current_exception());
            }
        } else if (m_active && m_active->collect) {
            m_active->untagged.append(std::move(response));
        }
        return;
    }
    case ImapResponse::Type::continuation:
        if (!m_active) {
            fail(std::make_exception_ptr(
                ImapParseError(QStringLiteral("unexpected continuation request from the server"))));
            return;
        }
        ++m_active->continuations;
        wake();
        return;
    case ImapResponse::Type::tagged:
        // A tagged response with no active command, a second completion or a foreign tag fails the
        // connection.
        if (!m_active || m_active->completion || response.tag != m_active->tag) {
            fail(std::make_exception_ptr(
                ImapParseError(QStringLiteral("unexpected tagged response from the server"))));
            return;
        }
        m_active->completion = std::get<ImapStatusResponse>(std::move(response.body));
        if (m_active->startsTls && m_active->completion->status == ImapStatus::ok)
            m_tlsUpgradePending = true;
        wake();
        return;
    }
}

void ImapConnection::onSocketError(QAbstractSocket::SocketError error)
{
    if (m_failure)
        return;
    const QString text = m_socket->errorString();
    switch (error) {
    case QAbstractSocket::SslHandshakeFailedError:
        // A handshake failure counts as a certificate error when sslErrors reported any.
        if (!m_sslErrors.isEmpty())
            fail(std::make_exception_ptr(TlsCertificateError(text)));
        else
            fail(std::make_exception_ptr(TlsHandshakeError(text)));
        return;
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        fail(std::make_exception_ptr(TlsError(text)));
        return;
    case QAbstractSocket::RemoteHostClosedError:
        fail(std::make_exception_ptr(SocketError(QStringLiteral("connection closed by the server"))));
        return;
    case QAbstractSocket::HostNotFoundError:
        fail(std::make_exception_ptr(SocketError(QStringLiteral("host lookup failed: ") + text)));
        return;
    default:
        fail(std::make_exception_ptr(SocketError(text)));
        return;
    }
}

void ImapConnection::onDisconnected()
{
    // After close() or an earlier failure, fail() returns at once because m_failure is already
    // set.
    fail(std::make_exception_ptr(SocketError(QStringLiteral("connection closed by the server"))));
}

} // namespace pelnor
