/*
 * Runs IDLE on one folder over the backend's ImapClient. listen() launches start(), which selects
 * the folder, hooks the client's mailbox signals, sends IDLE and starts the renewal timer; each
 * timeout then runs renew(), which sends DONE and IDLE again. m_busy marks a running step and
 * stepFinished ends it, so renew() skips while a step runs and cancel() waits for it before its
 * own DONE. Events and errors reach listeners through queued calls, which are dropped once the
 * stream is cancelled.
 */
#include "mail/imap_idle_stream.h"

#include "mail/imap/modified_utf7.h"
#include "mail/imap_mail_backend.h"
#include "mail/mail_errors.h"

#include <QCoroSignal>

namespace pelnor {

// The weak pointer is the backend's lifetime token: m_backend is only touched while that token can
// be locked.
ImapIdleStream::ImapIdleStream(ImapMailBackend *backend, std::weak_ptr<int> backendLifetime,
                               QPointer<ImapClient> client, QString path, bool supported,
                               std::chrono::milliseconds renewal, std::optional<QString> password)
    : m_backend(backend),
      m_backendLifetime(std::move(backendLifetime)),
      m_client(std::move(client)),
      m_path(std::move(path)),
      m_supported(supported),
      m_password(std::move(password))
{
    m_renewal.setInterval(renewal);
    QObject::connect(&m_renewal, &QTimer::timeout, this, [this] { renew(); });
}

ImapIdleStream::~ImapIdleStream()
{
    // Cuts the client's signals off from this stream.
    unsubscribe();
}

void ImapIdleStream::listen()
{
    // A second listen() does nothing, so start() runs at most once per stream.
    if (m_listening)
        return;
    m_listening = true;
    if (!m_supported) {
        // Queued, so a listener that connects right after calling listen() still hears ended.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT ended(); }, Qt::QueuedConnection);
        return;
    }
    start();
}

void ImapIdleStream::deliver(IdleEvent event)
{
    // Listeners hear of events on a later turn of the loop, in arrival order.
    QMetaObject::invokeMethod(
        this,
        [this, event] {
            if (!m_cancelled)
                Q_EMIT eventReceived(event);
        },
        Qt::QueuedConnection);
}

void ImapIdleStream::report(std::exception_ptr error)
{
    // Converted here, while the exception is still at hand; the password the stream was created
    // with goes to mailExceptionFrom.
    const MailException mailError = mailExceptionFrom(error, m_password);
    QMetaObject::invokeMethod(
        this,
        [this, mailError] {
            if (!m_cancelled)
                Q_EMIT errorOccurred(mailError);
        },
        Qt::QueuedConnection);
}

void ImapIdleStream::subscribe(ImapClient *client)
{
    // Drops earlier connections first, so a handler is never connected twice.
    unsubscribe();
    m_eventConnection = QObject::connect(
        client, &ImapClient::mailboxEvent, this, [this](const ImapMailboxEvent &event) {
            // Only EXISTS carries a number, the new message count; expunges and flag changes are
            // passed on without one.
            switch (event.kind) {
            case ImapMailboxEvent::Kind::exists:
                deliver({IdleEventKind::newMessages, event.count});
                break;
            case ImapMailboxEvent::Kind::expunged:
                deliver({IdleEventKind::expunged, std::nullopt});
                break;
            case ImapMailboxEvent::Kind::flagsChanged:
                deliver({IdleEventKind::flagsChanged, std::nullopt});
                break;
            }
        });
    m_lostConnection = QObject::connect(client, &ImapClient::connectionLost, this, [this] {
        deliver({IdleEventKind::connectionLost, std::nullopt});
    });
}

void ImapIdleStream::unsubscribe()
{
    QObject::disconnect(m_eventConnection);
    QObject::disconnect(m_lostConnection);
}

// Runs detached: catches everything and checks that the stream still exists after each wait.
QCoro::Task<void> ImapIdleStream::start()
{
    // Each resumption checks this guard, since the stream may be destroyed while the coroutine
    // waits.
    QPointer<ImapIdleStream> self(this);
    m_busy = true;
    try {
        QPointer<ImapClient> client = m_client;
        if (!client)
            throw MailException::notConnected();
        const bool condstore = client->hasCapability("CONDSTORE") || client->hasCapability("QRESYNC");
        QByteArray mailbox = encodeModifiedUtf7(m_path);
        // While the backend exists, its cached selection is cleared before this SELECT and
        // recorded after it, because this SELECT replaces whatever the shared connection had
        // selected. Its mailboxName also keeps the server's own bytes for the folder.
        if (auto alive = m_backendLifetime.lock()) {
            m_backend->forgetSelection();
            mailbox = m_backend->mailboxName(m_path);
        }
        const ImapMailboxStatus status = co_await client->select(mailbox, condstore);
        if (!self)
            co_return;
        if (auto alive = m_backendLifetime.lock())
            m_backend->recordSelection(m_path, status);
        // If cancel() came during the SELECT, no IDLE is started.
        if (!m_cancelled && client) {
            subscribe(client);
            co_await client->idle();
            if (!self)
                co_return;
            if (!m_cancelled)
                m_renewal.start();
        }
    } catch (...) {
        if (!self)
            co_return;
        report(std::current_exception());
    }
    // Also reached after a reported failure, so a cancel() waiting on stepFinished is released by
    // a failed step too.
    m_busy = false;
    Q_EMIT stepFinished();
}

QCoro::Task<void> ImapIdleStream::renew()
{
    // Skipped while another step runs or after cancel; the timer keeps running, so a later timeout
    // tries again.
    if (m_busy || m_cancelled)
        co_return;
    QPointer<ImapIdleStream> self(this);
    m_busy = true;
    try {
        QPointer<ImapClient> client = m_client;
        if (!client)
            throw MailException::notConnected();
        co_await client->done();
        if (!self)
            co_return;
        if (!m_cancelled && client)
            co_await client->idle();
        if (!self)
            co_return;
    } catch (...) {
        if (!self)
            co_return;
        report(std::current_exception());
    }
    m_busy = false;
    Q_EMIT stepFinished();
}

QCoro::Task<void> ImapIdleStream::cancel()
{
    QPointer<ImapIdleStream> self(this);
    m_cancelled = true;
    m_renewal.stop();
    unsubscribe();
    // Waits for a running start() or renew() to end, so the DONE below is never sent in the middle
    // of one.
    while (m_busy) {
        co_await qCoro(this, &ImapIdleStream::stepFinished);
        if (!self)
            co_return;
    }
    QPointer<ImapClient> client = m_client;
    // DONE is sent only when the client is still idling. Its failures are ignored because the
    // stream is ending anyway.
    if (client && client->isIdling()) {
        try {
            co_await client->done();
        } catch (...) {
        }
    }
}

} // namespace pelnor
