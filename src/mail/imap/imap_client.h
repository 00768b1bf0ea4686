#pragma once
// An IMAP session over ImapConnection: login, capabilities, the selected mailbox and the
// commands the mail backend sends, each returning typed results. Mailbox names are passed
// already encoded in modified UTF-7 (see modified_utf7.h).

#include "mail/account.h"
#include "mail/imap/imap_command.h"
#include "mail/imap/imap_connection.h"
#include "mail/imap/imap_response.h"
#include "mail/imap/imap_sequence_set.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>

#include <optional>

namespace pelnor {

// What SELECT or EXAMINE reported.
struct ImapMailboxStatus {
    qint64 exists = 0;
    std::optional<qint64> uidValidity;
    std::optional<qint64> uidNext;
    std::optional<qint64> highestModSeq;
    bool noModSeq = false;
    bool readOnly = false;

    bool operator==(const ImapMailboxStatus &) const = default;
};

// What a SELECT with QRESYNC reported besides the status: the messages changed and the uids
// expunged since the state the client named.
struct ImapResync {
    ImapMailboxStatus status;
    QList<ImapFetchResponse> changed;
    QList<ImapSequenceSet> vanished;
};

// One namespace of a NAMESPACE answer (RFC 2342): the prefix still in modified UTF-7, and the
// hierarchy delimiter (absent for NIL).
struct ImapNamespace {
    QByteArray prefix;
    std::optional<QByteArray> delimiter;

    bool operator==(const ImapNamespace &) const = default;
};

struct ImapNamespaces {
    QList<ImapNamespace> personal;
    QList<ImapNamespace> otherUsers;
    QList<ImapNamespace> shared;

    bool operator==(const ImapNamespaces &) const = default;
};

// What the server reports about the selected mailbox on its own: while idling, and in the
// untagged data of other commands.
struct ImapMailboxEvent {
    enum class Kind { exists, expunged, flagsChanged };
    Kind kind = Kind::exists;
    qint64 count = 0; // exists: the new message count

    bool operator==(const ImapMailboxEvent &) const = default;
};

class ImapClient : public QObject
{
    Q_OBJECT
public:
    struct Options {
        ImapTimeouts timeouts;
        QList<QSslCertificate> extraRootCertificates;
        ImapInputLimits inputLimits;
        // The time the time-outs are measured in; the system's when absent.
        std::shared_ptr<ImapClock> clock;
    };

    explicit ImapClient(Options options, QObject *parent = nullptr);
    ~ImapClient() override;

    // Connects, reads the greeting and, for starttls, upgrades the connection before anything
    // else is sent. A refused or failed STARTTLS fails; there is no plain-text fallback.
    QCoro::Task<void> connectToServer(QString host, int port, Security security);
    QCoro::Task<void> login(QString user, QString password);
    // LOGOUT within the logout limit; errors are the caller's to ignore.
    QCoro::Task<void> logout();
    // Ends the connection at once.
    void close();

    bool isLoggedIn() const { return m_loggedIn; }
    bool isUsable() const { return m_connection->isUsable(); }
    bool isIdling() const { return m_connection->isIdling(); }
    bool isBusy() const { return m_connection->isBusy(); }
    bool isEncrypted() const { return m_connection->isEncrypted(); }
    bool hasCapability(const QByteArray &upperName) const
    {
        return m_capabilities.contains(upperName);
    }
    const QSet<QByteArray> &capabilities() const { return m_capabilities; }
    // Whether ENABLE switched the extension on for this session.
    bool isEnabled(const QByteArray &upperName) const { return m_enabled.contains(upperName); }
    // Everything read from the server so far, in bytes (after TLS).
    qint64 bytesReceived() const { return m_connection->bytesReceived(); }
    // The most bytes the connection's read buffer ever held.
    qsizetype largestBuffer() const { return m_connection->largestBuffer(); }
    // The selected mailbox's message count as EXISTS and EXPUNGE responses keep it.
    qint64 selectedExists() const { return m_exists; }

    QCoro::Task<QSet<QByteArray>> capability();
    QCoro::Task<ImapMailboxStatus> select(QByteArray mailbox, bool condstore);
    // SELECT with (QRESYNC (uidValidity modSeq)); needs ENABLE QRESYNC first. The answer may
    // carry many FETCH lines, so like FETCH it has no response limit.
    QCoro::Task<ImapResync> selectQresync(QByteArray mailbox, qint64 uidValidity, qint64 modSeq);
    // ENABLE of one extension; returns whether the server reported it enabled.
    QCoro::Task<bool> enable(QByteArray upperName);
    QCoro::Task<ImapMailboxStatus> examine(QByteArray mailbox);
    QCoro::Task<void> closeMailbox();
    QCoro::Task<void> unselect();
    QCoro::Task<QList<ImapListResponse>> list(QByteArray reference, QByteArray pattern);
    // NAMESPACE; an answer without the untagged NAMESPACE line gives three empty lists, and
    // entries that are not (prefix delimiter ...) lists are skipped. An unreadable answer fails
    // it with ImapParseError once the command is done; the connection stays usable.
    QCoro::Task<ImapNamespaces> namespaces();
    // FETCH or UID FETCH of `set` with the item list as written ("(UID FLAGS)"). Responses for
    // one message are merged; the order is the server's. An unreadable response fails it with
    // ImapParseError once the command is done; the connection stays usable.
    QCoro::Task<QList<ImapFetchResponse>> fetch(QByteArray set, QByteArray items, bool byUid);
    // The same, handing each FETCH response to `each` as it arrives (not merged, in the
    // server's order), unreadable ones included. `each` must not issue commands.
    QCoro::Task<void> fetchEach(QByteArray set, QByteArray items, bool byUid,
                                std::function<void(ImapFetchResponse &&)> each);
    // A command such as UID SEARCH; returns the numbers of its SEARCH responses.
    QCoro::Task<QList<qint64>> search(ImapCommand command);
    QCoro::Task<void> uidStore(ImapSequenceSet uids, QByteArray item, QList<QByteArray> flags);
    QCoro::Task<void> uidCopy(ImapSequenceSet uids, QByteArray mailbox);
    QCoro::Task<void> uidMove(ImapSequenceSet uids, QByteArray mailbox);
    QCoro::Task<void> uidExpunge(ImapSequenceSet uids);
    QCoro::Task<void> expunge();
    // Returns the new message's UID when the server reports APPENDUID.
    QCoro::Task<std::optional<qint64>> append(QByteArray mailbox, QList<QByteArray> flags,
                                              QByteArray message);
    QCoro::Task<void> create(QByteArray mailbox);
    QCoro::Task<void> rename(QByteArray from, QByteArray to);
    QCoro::Task<void> deleteMailbox(QByteArray mailbox);

    QCoro::Task<void> idle();
    QCoro::Task<void> done();

    // Any command; learns capabilities from its answer.
    QCoro::Task<ImapCommandResult> run(ImapCommand command);

Q_SIGNALS:
    void mailboxEvent(const pelnor::ImapMailboxEvent &event);
    void connectionLost();

private:
    void observe(const ImapResponse &response);
    void learnCapabilities(const ImapStatusResponse &status);
    QCoro::Task<ImapMailboxStatus> open(QByteArray verb, QByteArray mailbox, bool condstore);
    // SELECT or EXAMINE with the given parameter list (empty for none); the untagged answer is
    // left in `result`.
    QCoro::Task<ImapMailboxStatus> openWith(QByteArray verb, QByteArray mailbox,
                                            QByteArray parameters, bool limited,
                                            ImapCommandResult &result);

    ImapConnection *m_connection;
    QSet<QByteArray> m_capabilities;
    QSet<QByteArray> m_enabled;
    bool m_loggedIn = false;
    bool m_selected = false;
    bool m_selecting = false;
    qint64 m_exists = 0;
};

} // namespace pelnor
