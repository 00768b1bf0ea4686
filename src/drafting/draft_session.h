#pragma once
// One message being written, apart from the page that shows it: the chain of its saves and
// account moves, its send, whether it was sent, and the sender last chosen. The page forwards
// what the user does and shows what the session says. Every save, move and send runs after the
// ones started before it, and the session lives on while they run, so a closing save ends after
// its page has gone.

#include "compose/draft.h"
#include "drafting/compose_service.h"
#include "mail/mail_errors.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace pelnor {

class Gate;

class DraftSession : public QObject, public std::enable_shared_from_this<DraftSession>
{
    Q_OBJECT

public:
    // What a send came to.
    struct SendOutcome {
        enum class Kind {
            skipped,      // a send runs already or the message was sent
            noRecipients, // nothing handed over
            badAddress,   // nothing handed over: `address` is no address
            failed,       // a mail failure of kind `error`; the draft is kept
            sent,
            queued,
        };
        Kind kind = Kind::skipped;
        QString address;
        MailErrorKind error = MailErrorKind::server;
    };

    // The service may go first (only while the program quits); nothing is saved after that.
    static std::shared_ptr<DraftSession> create(Draft draft, ComposeService *service);
    ~DraftSession() override;

    std::shared_ptr<Draft> draft() const { return m_draft; }
    ComposeService *service() const { return m_service; }

    // Writes what the page shows into the draft; run before each save and send until close().
    void setSync(std::function<void()> sync) { m_sync = std::move(sync); }
    // From now on a save every `ms` while something changed, unless the message is being sent.
    void startAutosave(int ms);

    // Marks a change that is to be saved.
    void touch() { m_dirty = true; }
    // Syncs, clears dirty and appends one save to the chain; completes when that save ends. It
    // never fails: a save that files nothing says so by saveFailed() and leaves the draft dirty.
    QCoro::Task<void> save();
    // The draft goes to another account after every save queued so far: its copies on the old
    // account are detached, the draft saved on the new one, then the old copies released, so a
    // copy exists at every moment and no uid is used on another account. When the new account
    // files no copy, the old copies stay until a later copy exists or the message is sent. Fails
    // as the save on the new account does.
    QCoro::Task<void> moveTo(QString accountId);
    // Checks the recipients and hands the message over once, after the saves queued before it.
    // Fails only with what is no mail failure.
    QCoro::Task<SendOutcome> send();

    // The sender chosen last, which From shows; the draft's account follows after the saves.
    QString fromAccountId() const { return m_fromAccountId; }
    void chooseFrom(const QString &accountId) { m_fromAccountId = accountId; }

    // Whether the closing save needs the account's Drafts folder: the draft holds something.
    bool needsDraftsFolder() const;
    // Makes the Drafts folder when it is missing; false when the server refuses it.
    QCoro::Task<bool> ensureDraftsFolder();

    // The page goes: the autosave stops and, unless the message was sent, is being sent or was
    // saved for the exit and not changed since, one last save runs.
    void close();
    // Saved before the program quits; no closing save unless it changes again.
    void markFinalSaved() { m_finalSaved = true; }

    bool isDirty() const { return m_dirty; }
    bool isSending() const { return m_sending; }
    bool isSent() const { return m_sent; }
    bool isSaved() const { return m_saved; }

Q_SIGNALS:
    void savedChanged(bool saved);
    void sendingChanged(bool sending);
    // A save filed nothing; refused: the server refused to make the Drafts folder.
    void saveFailed(bool refused);

private:
    DraftSession(Draft draft, ComposeService *service);

    static QCoro::Task<void> runSave(std::shared_ptr<DraftSession> self, std::shared_ptr<Gate> previous,
                                     std::shared_ptr<Gate> mine);
    static QCoro::Task<void> runMove(std::shared_ptr<DraftSession> self, std::shared_ptr<Gate> previous,
                                     std::shared_ptr<Gate> mine, QString accountId);
    static QCoro::Task<SendOutcome> runSend(std::shared_ptr<DraftSession> self);
    static QCoro::Task<bool> runEnsureDraftsFolder(std::shared_ptr<DraftSession> self);
    void releaseHeld();
    void setSaved(bool saved);
    void setSending(bool sending);
    void sync();

    std::shared_ptr<Draft> m_draft;
    QPointer<ComposeService> m_service;
    std::function<void()> m_sync;
    QTimer *m_autosave = nullptr;
    // The last save or move; the next one waits for it.
    std::shared_ptr<Gate> m_tail;
    // Copies left on an earlier account because the draft's account keeps none of its own (no
    // Drafts folder); released once the draft has a newer copy or is sent.
    std::optional<DraftCopies> m_held;
    QString m_fromAccountId;

    bool m_dirty = false;
    bool m_sending = false;
    bool m_sent = false;
    bool m_saved = false;
    bool m_finalSaved = false;
    bool m_closed = false;
};

} // namespace pelnor
