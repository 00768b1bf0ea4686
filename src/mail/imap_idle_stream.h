#pragma once
// The IDLE stream of ImapMailBackend: SELECT, IDLE, renewal on a timer, DONE on cancel.

#include "mail/imap/imap_client.h"
#include "mail/mail_backend.h"

#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace pelnor {

class ImapMailBackend;

class ImapIdleStream : public IdleStream
{
    Q_OBJECT
public:
    // `supported` is false when the backend had no connection or the server offers no IDLE:
    // the stream then ends as soon as it is listened to.
    ImapIdleStream(ImapMailBackend *backend, std::weak_ptr<int> backendLifetime,
                   QPointer<ImapClient> client, QString path, bool supported,
                   std::chrono::milliseconds renewal, std::optional<QString> password);
    ~ImapIdleStream() override;

    void listen() override;
    QCoro::Task<void> cancel() override;

Q_SIGNALS:
    void stepFinished();

private:
    QCoro::Task<void> start();
    QCoro::Task<void> renew();
    void subscribe(ImapClient *client);
    void unsubscribe();
    void deliver(IdleEvent event);
    void report(std::exception_ptr error);

    ImapMailBackend *m_backend;
    std::weak_ptr<int> m_backendLifetime;
    QPointer<ImapClient> m_client;
    QString m_path;
    bool m_supported;
    std::optional<QString> m_password;
    QTimer m_renewal;
    bool m_listening = false;
    bool m_cancelled = false;
    bool m_busy = false;
    QMetaObject::Connection m_eventConnection;
    QMetaObject::Connection m_lostConnection;
};

} // namespace pelnor
