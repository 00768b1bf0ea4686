#pragma once
// One logged-in IMAP connection kept per server and login, for the short tasks that come one
// after another (opening messages, attachments, inline pictures, older headers), so that each
// of them does not pay for TLS and LOGIN again.
//
// factory() makes backends whose connect takes the kept connection when it is free and was made
// with the same password; otherwise (busy with another task, none kept yet, broken) it opens a
// fresh one, as a plain backend would, so no task waits for another. Their disconnect hands a
// healthy kept connection back for the next task; a connection that saw any error, or one that is
// not the kept one, is closed. A kept connection is closed after idleLimit unused. Syncs and live
// sessions keep connections of their own and do not come here.

#include "mail/mail_backend.h"

#include <QObject>

#include <chrono>
#include <memory>

namespace pelnor {

class AccountService;

class KeptConnections : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kIdleLimit{std::chrono::seconds(60)};

    // fresh makes the real backends.
    explicit KeptConnections(MailBackendFactory fresh, std::chrono::milliseconds idleLimit = kIdleLimit,
                             QObject *parent = nullptr);
    ~KeptConnections() override;

    MailBackendFactory factory();

    // Closes every kept connection (one lent out is closed when it comes back).
    void clear();
    // Clears at every change of the account list: a removed account, a new server, login or
    // password must not find the old connection.
    void follow(AccountService &accounts);

    // Connections waiting unused for their next task.
    int idleCount() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace pelnor
