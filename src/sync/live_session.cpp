/*
 * Runs one account's IDLE watch and its fallback polling. start() runs runIdle, which connects a
 * backend from the Context and hands its IdleStream to listen; stream signals are queued back as
 * liveSync, idleBroke or idleEnded. A failed or broken connection switches to the poll timer plus
 * a retry timer whose retryIdle starts runIdle again. Each coroutine holds shared_from_this so the
 * session outlives its awaits, and m_closed is checked after them because close() or abandon() may
 * run in between.
 */
#include "sync/live_session.h"

namespace pelnor {

namespace {

// Accepts a null backend and drops any disconnect error; callers only need the connection gone.
QCoro::Task<void> quietDisconnect(std::shared_ptr<MailBackend> backend)
{
    if (!backend)
        co_return;
    try {
        co_await backend->disconnect();
    } catch (...) {
    }
}

} // namespace

// The constructor is private so that every session is owned by a shared_ptr, which
// shared_from_this requires.
std::shared_ptr<LiveSession> LiveSession::create(QString accountId, QString key, Context context)
{
    return std::shared_ptr<LiveSession>(
        new LiveSession(std::move(accountId), std::move(key), std::move(context)));
}

LiveSession::LiveSession(QString accountId, QString key, Context context)
    : m_accountId(std::move(accountId)), m_key(std::move(key)), m_context(std::move(context))
{
    m_pollTimer.setSingleShot(false);
    m_retryTimer.setSingleShot(true);
    QObject::connect(&m_pollTimer, &QTimer::timeout, this, [this] { liveSync(); });
    QObject::connect(&m_retryTimer, &QTimer::timeout, this, [this] { retryIdle(); });
}

LiveSession::~LiveSession() = default;

QString LiveSession::keyOf(const Account &account)
{
    return account.imap.toString() + u'|' + account.login;
}

void LiveSession::start()
{
    runIdle();
}

QCoro::Task<void> LiveSession::runIdle()
{
    const std::shared_ptr<LiveSession> self = shared_from_this();
    std::optional<Account> account;
    QString path;
    QList<RemoteFolder> names;
    // A failing Context call counts as the account being gone: the session then ends quietly,
    // without polling.
    try {
        account = m_context.account(m_accountId);
        if (account)
            path = m_context.watchedFolder(m_accountId);
        if (account && m_context.mailboxNames)
            names = m_context.mailboxNames(m_accountId);
    } catch (...) {
        account.reset();
    }
    if (!account || m_closed)
        co_return;

    std::shared_ptr<MailBackend> backend;
    bool connected = false;
    try {
        backend = m_context.backends(kDefaultMailTimeout);
        if (!backend)
            throw MailException::notConnected();
        // Stored before the awaits so that close() can take it away and disconnect it while the
        // login is under way.
        m_backend = backend;
        const Credentials credentials = co_await m_context.authenticator->credentialsFor(*account);
        co_await backend->connect(account->imap, credentials);
        backend->useMailboxNames(names);
        connected = true;
    } catch (...) {
    }
    if (!connected) {
        co_await dropBackend();
        if (!m_closed)
            fallBack(true);
        co_return;
    }
    if (m_closed) {
        co_await dropBackend();
        // close() may have taken the backend away while it was still connecting.
        co_await quietDisconnect(backend);
        co_return;
    }

    std::unique_ptr<IdleStream> stream;
    try {
        stream = backend->idle(path);
    } catch (...) {
    }
    // An idle() that throws or gives no stream is handled like a failed connection.
    if (!stream) {
        co_await dropBackend();
        if (!m_closed)
            fallBack(true);
        co_return;
    }
    listen(std::move(stream));
}

void LiveSession::listen(std::unique_ptr<IdleStream> stream)
{
    // Each stream gets a new generation; a queued reaction of an older stream finds a different
    // number and is dropped, as are reactions after close() or stopIdle().
    const quint64 generation = ++m_streamGeneration;
    IdleStream *raw = stream.get();
    m_stream = std::move(stream);

    // Reactions run on a later turn: they may end the stream, which must not happen inside its
    // own signal (a stream without IDLE ends from within listen()).
    const auto later = [this, generation](std::function<void()> reaction) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, reaction = std::move(reaction)] {
                if (!m_closed && m_stream && m_streamGeneration == generation)
                    reaction();
            },
            Qt::QueuedConnection);
    };
    QObject::connect(raw, &IdleStream::eventReceived, this, [this, later](const IdleEvent &event) {
        if (event.kind == IdleEventKind::connectionLost)
            later([this] { idleBroke(); });
        else
            later([this] { liveSync(); });
    });
    QObject::connect(raw, &IdleStream::errorOccurred, this,
                     [this, later](const MailException &) { later([this] { idleBroke(); }); });
    QObject::connect(raw, &IdleStream::ended, this,
                     [this, later] { later([this] { idleEnded(); }); });
    raw->listen();
}

QCoro::Task<void> LiveSession::idleBroke()
{
    const std::shared_ptr<LiveSession> self = shared_from_this();
    co_await stopIdle();
    if (m_closed)
        co_return;
    fallBack(true);
    // A check at once: a server that went away shows as a failed check now, not at the next poll.
    liveSync();
}

QCoro::Task<void> LiveSession::idleEnded()
{
    const std::shared_ptr<LiveSession> self = shared_from_this();
    co_await stopIdle();
    // fallBack(false) starts only the poll timer, so IDLE is not tried again after the stream
    // ends.
    if (!m_closed)
        fallBack(false);
}

void LiveSession::fallBack(bool retry)
{
    // A running QTimer restarted by start() begins its interval anew, so repeated fallbacks do not
    // stack.
    m_pollTimer.start(m_context.pollInterval);
    if (retry)
        m_retryTimer.start(m_context.reconnectDelay);
}

void LiveSession::retryIdle()
{
    if (m_closed)
        return;
    // Polling pauses while IDLE is tried again; runIdle restarts it if this attempt fails too.
    m_pollTimer.stop();
    liveSync();
    runIdle();
}

void LiveSession::liveSync()
{
    if (m_closed)
        return;
    // m_running is set while a loop runs. Example: three events during one sync set m_again three
    // times and cause one more pass, not three.
    if (m_running) {
        m_again = true;
        return;
    }
    auto loop = std::make_shared<QCoro::Task<void>>(syncLoop());
    // A loop that found nothing to do has already ended.
    if (!loop->isReady())
        m_running = std::move(loop);
}

QCoro::Task<void> LiveSession::syncLoop()
{
    const std::shared_ptr<LiveSession> self = shared_from_this();
    do {
        m_again = false;
        std::optional<Account> account;
        try {
            account = m_context.account(m_accountId);
        } catch (...) {
        }
        if (!account || m_closed)
            break;
        try {
            auto sync = m_context.sync(*account);
            co_await sync;
        } catch (...) {
        }
    } while (m_again && !m_closed);
    // Cleared on every exit, so the next liveSync starts a new loop.
    m_running.reset();
}

QCoro::Task<void> LiveSession::stopIdle()
{
    const std::shared_ptr<LiveSession> self = shared_from_this();
    // Taken out first, so queued reactions, which check m_stream, see no stream while the cancel
    // is awaited.
    std::unique_ptr<IdleStream> stream = std::move(m_stream);
    if (stream) {
        try {
            co_await stream->cancel();
        } catch (...) {
        }
        // Its cancellation may have resumed us from inside one of its own signals.
        stream.release()->deleteLater();
    }
    co_await dropBackend();
}

QCoro::Task<void> LiveSession::dropBackend()
{
    const std::shared_ptr<LiveSession> self = shared_from_this();
    std::shared_ptr<MailBackend> backend = std::move(m_backend);
    m_backend.reset();
    co_await quietDisconnect(std::move(backend));
}

QCoro::Task<void> LiveSession::close()
{
    const std::shared_ptr<LiveSession> self = shared_from_this();
    m_closed = true;
    m_pollTimer.stop();
    m_retryTimer.stop();
    co_await stopIdle();
    // A copy: syncLoop resets m_running when it ends, which must not free the task awaited here.
    const std::shared_ptr<QCoro::Task<void>> running = m_running;
    if (running) {
        try {
            co_await *running;
        } catch (...) {
        }
    }
}

void LiveSession::abandon()
{
    m_closed = true;
    m_pollTimer.stop();
    m_retryTimer.stop();
    // The stream and backend are dropped without awaiting a cancel or logout.
    m_stream.reset();
    m_backend.reset();
}

} // namespace pelnor
