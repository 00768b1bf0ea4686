#include "drafting/draft_session.h"

#include "common/detach.h"
#include "common/finally.h"
#include "common/gate.h"
#include "compose/address_parse.h"

#include <QTimer>

#include <exception>
#include <stdexcept>
#include <utility>

namespace pelnor {

namespace {

bool hasServerCopies(const Draft &draft)
{
    return draft.savedUid || draft.pendingId || !draft.copyMessageIds.isEmpty();
}

QCoro::Task<void> releaseQuietly(QPointer<ComposeService> service, DraftCopies copies)
{
    try {
        if (service)
            co_await service->releaseCopies(std::move(copies));
    } catch (...) {
        // Copies not released stay on their server: one extra draft there, nothing lost.
    }
}

QCoro::Task<void> nothing()
{
    co_return;
}

QCoro::Task<DraftSession::SendOutcome> ready(DraftSession::SendOutcome outcome)
{
    co_return outcome;
}

} // namespace

std::shared_ptr<DraftSession> DraftSession::create(Draft draft, ComposeService *service)
{
    return std::shared_ptr<DraftSession>(new DraftSession(std::move(draft), service));
}

DraftSession::DraftSession(Draft draft, ComposeService *service)
    : m_draft(std::make_shared<Draft>(std::move(draft))),
      m_service(service),
      m_tail(std::make_shared<Gate>()),
      m_fromAccountId(m_draft->accountId)
{
    m_tail->open();
}

DraftSession::~DraftSession() = default;

void DraftSession::startAutosave(int ms)
{
    if (!m_autosave) {
        m_autosave = new QTimer(this);
        connect(m_autosave, &QTimer::timeout, this, [this] {
            // A sent message leaves no draft, even while its page is still open.
            if (m_dirty && !m_sending && !m_sent) {
                detach(save());
            }
        });
    }
    m_autosave->setInterval(ms);
    m_autosave->start();
}

void DraftSession::sync()
{
    if (m_sync)
        m_sync();
}

QCoro::Task<void> DraftSession::save()
{
    sync();
    m_dirty = false;
    auto mine = std::make_shared<Gate>();
    auto previous = std::exchange(m_tail, mine);
    return runSave(shared_from_this(), std::move(previous), std::move(mine));
}

QCoro::Task<void> DraftSession::runSave(std::shared_ptr<DraftSession> self, std::shared_ptr<Gate> previous,
                                        std::shared_ptr<Gate> mine)
{
    co_await *previous;
    const QPointer<ComposeService> service = self->m_service;
    const std::shared_ptr<Draft> draft = self->m_draft;
    bool ok = service;
    bool refused = false;
    try {
        // Without the service (the program is going) there is nothing left to save through.
        if (service)
            co_await service->saveDraft(draft);
    } catch (const DraftsFolderRefused &) {
        ok = false;
        refused = true;
    } catch (...) {
        ok = false; // the draft keeps what saveDraft left; the page says the save failed
    }
    if (ok) {
        self->setSaved(draft->savedUid.has_value() || draft->pendingId.has_value());
    } else if (service) {
        // What is on the server is older than what the page shows: no "Draft saved".
        self->setSaved(false);
        self->m_dirty = true;
        Q_EMIT self->saveFailed(refused);
    }
    mine->open();
}

QCoro::Task<void> DraftSession::moveTo(QString accountId)
{
    m_fromAccountId = accountId;
    if (!hasServerCopies(*m_draft) && !m_held && m_tail->isOpen()) {
        m_draft->accountId = accountId;
        return nothing();
    }
    auto mine = std::make_shared<Gate>();
    auto previous = std::exchange(m_tail, mine);
    return runMove(shared_from_this(), std::move(previous), std::move(mine), std::move(accountId));
}

QCoro::Task<void> DraftSession::runMove(std::shared_ptr<DraftSession> self, std::shared_ptr<Gate> previous,
                                        std::shared_ptr<Gate> mine, QString accountId)
{
    co_await *previous;
    const QPointer<ComposeService> service = self->m_service;
    const std::shared_ptr<Draft> draft = self->m_draft;
    DraftCopies copies = ComposeService::detachCopies(*draft);
    draft->accountId = accountId;
    if (!service || (copies.isEmpty() && !self->m_held)) {
        mine->open();
        co_return;
    }
    bool saved = false;
    auto work = [&]() -> QCoro::Task<void> {
        co_await service->saveDraft(draft);
        saved = true;
    };
    auto release = [&]() -> QCoro::Task<void> {
        std::optional<DraftCopies> released;
        if (saved && hasServerCopies(*draft)) {
            released = std::exchange(self->m_held, std::nullopt);
        } else if (!copies.isEmpty()) {
            // Nothing is saved on the new account (it files no drafts, or the save failed): the
            // old copies are the only ones, so they stay.
            released = std::exchange(self->m_held, std::move(copies));
            copies = {};
        }
        if (!copies.isEmpty())
            co_await releaseQuietly(service, std::move(copies));
        if (released)
            co_await releaseQuietly(service, std::move(*released));
        mine->open();
    };
    co_await awaitFinally(work, release);
}

void DraftSession::releaseHeld()
{
    if (!m_held)
        return;
    std::optional<DraftCopies> copies = std::exchange(m_held, std::nullopt);
    detach(releaseQuietly(m_service, std::move(*copies)));
}

QCoro::Task<DraftSession::SendOutcome> DraftSession::send()
{
    // A message handed over once is never handed over again.
    if (m_sending || m_sent)
        return ready({});
    sync();
    QList<Address> recipients = m_draft->to;
    recipients += m_draft->cc;
    recipients += m_draft->bcc;
    if (recipients.isEmpty())
        return ready({.kind = SendOutcome::Kind::noRecipients});
    for (const Address &recipient : recipients) {
        if (!isValidAddress(recipient.address))
            return ready({.kind = SendOutcome::Kind::badAddress, .address = recipient.address});
    }
    setSending(true);
    return runSend(shared_from_this());
}

QCoro::Task<DraftSession::SendOutcome> DraftSession::runSend(std::shared_ptr<DraftSession> self)
{
    // A running or queued save of this draft goes first.
    const std::shared_ptr<Gate> tail = self->m_tail;
    co_await *tail;

    // The send failed: the page may go on, and a page closed meanwhile saved nothing, so what
    // was typed is saved now.
    auto failed = [&self] {
        self->setSending(false);
        if (self->m_closed) {
            detach(self->save());
        }
    };

    const QPointer<ComposeService> service = self->m_service;
    SendResult result = SendResult::queued;
    std::optional<MailErrorKind> failure;
    try {
        if (!service)
            throw std::logic_error("the compose service is gone");
        result = co_await service->send(self->m_draft);
    } catch (const MailException &error) {
        failure = error.kind();
    } catch (...) {
        failed();
        throw;
    }
    if (failure) {
        failed();
        co_return SendOutcome{.kind = SendOutcome::Kind::failed, .error = *failure};
    }

    self->m_sent = true;
    if (self->m_autosave)
        self->m_autosave->stop();
    // The message is on its way: copies left on an earlier account are no longer needed.
    self->releaseHeld();
    self->setSending(false);
    co_return SendOutcome{.kind = result == SendResult::sent ? SendOutcome::Kind::sent
                                                             : SendOutcome::Kind::queued};
}

bool DraftSession::needsDraftsFolder() const
{
    return m_service && !m_draft->isBlank(m_draft->signature);
}

QCoro::Task<bool> DraftSession::ensureDraftsFolder()
{
    return runEnsureDraftsFolder(shared_from_this());
}

QCoro::Task<bool> DraftSession::runEnsureDraftsFolder(std::shared_ptr<DraftSession> self)
{
    const QPointer<ComposeService> service = self->m_service;
    if (!service)
        co_return true;
    bool refused = false;
    try {
        co_await service->draftsFolder(self->m_draft->accountId);
    } catch (const DraftsFolderRefused &) {
        refused = true;
    } catch (const MailException &) {
        // Not a refusal (the account is gone, say): the closing save reports nothing more.
    }
    if (refused)
        self->setSaved(false);
    co_return !refused;
}

void DraftSession::close()
{
    if (m_closed)
        return;
    m_closed = true;
    if (m_autosave)
        m_autosave->stop();
    // A running send saves by itself should it fail; a sent message leaves no draft.
    if (!(m_sent || m_sending || (m_finalSaved && !m_dirty))) {
        detach(save());
    }
    m_sync = nullptr;
}

void DraftSession::setSaved(bool saved)
{
    if (m_saved == saved)
        return;
    m_saved = saved;
    Q_EMIT savedChanged(saved);
}

void DraftSession::setSending(bool sending)
{
    m_sending = sending;
    Q_EMIT sendingChanged(sending);
}

} // namespace pelnor
