/*
 * Lends one logged-in connection per server, user and timeout to the backends that factory()
 * makes, and takes it back when they disconnect cleanly. KeptConnections owns a shared State
 * holding the Slots; each KeptBackend holds only weak pointers to that State and to the Slot it
 * leases, so a backend that outlives the pool simply works with fresh connections. A Slot's
 * connection is either inside its lessee's m_backend or waiting in Slot::idle, where a single-shot
 * timer tied to the slot's turn closes it after idleLimit. Whether disconnect hands a connection
 * back depends on m_broken, which idle(), backend() and watch() set.
 */
#include "sync/kept_connections.h"

#include "accounts/account_service.h"

#include <QTimer>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

namespace pelnor {

namespace {

// Which connections can stand in for each other.
struct Key {
    // Server, user and timeout are compared together: backends that differ in any one of them get
    // separate slots, so a connection opened with one timeout never serves a task that asked for
    // another.
    ServerConfig imap;
    QString user;
    std::chrono::seconds timeout{0};

    bool operator==(const Key &) const = default;
};

// Disconnecting never fails; the frame owns the backend until the goodbye is done.
QCoro::Task<void> closeQuietly(std::unique_ptr<MailBackend> backend)
{
    try {
        // Callers mostly start this without awaiting it, so any error has nowhere to go and is
        // dropped here.
        co_await backend->disconnect();
    } catch (...) {
    }
}

} // namespace

// The kept connection of one key: waiting in `idle`, or lent out to one task.
struct Slot {
    Key key;
    // The password the kept connection logged in with; connect reuses the connection only for the
    // same password, so a changed password forces a fresh login.
    QString password;
    // Non-null only while the connection waits unused; connect, the idle timer and clear() move it
    // out.
    std::unique_ptr<MailBackend> idle;
    // True from a lending connect until that lessee's disconnect or destruction; meanwhile other
    // backends with the same key open fresh connections.
    bool lent = false;
    // Counts the hand-backs; an idle close scheduled at an earlier one no longer applies.
    quint64 turn = 0;
};

struct KeptConnections::State {
    MailBackendFactory fresh;
    std::chrono::milliseconds idleLimit;
    // At most one slot per key, because connect searches before it adds one.
    std::vector<std::shared_ptr<Slot>> slots;

    std::shared_ptr<Slot> find(const Key &key) const
    {
        for (const std::shared_ptr<Slot> &slot : slots) {
            if (slot->key == key)
                return slot;
        }
        return nullptr;
    }

    void remove(const std::shared_ptr<Slot> &slot)
    {
        // Removes by pointer identity; does nothing once the slot is no longer listed, as after
        // clear().
        slots.erase(std::remove(slots.begin(), slots.end(), slot), slots.end());
    }

    // self must be the shared pointer that owns this State; the timer keeps only a weak copy, so a
    // pending timer does not keep the pool alive.
    void giveBack(const std::shared_ptr<Slot> &slot, std::unique_ptr<MailBackend> backend,
                  std::shared_ptr<State> self)
    {
        slot->idle = std::move(backend);
        // Every lend and every hand-back bumps turn. Example: handed back at turn 3, the timer
        // captures 3; the slot is lent (turn 4) and handed back again (turn 5) with a new timer;
        // when the first timer fires it finds 5, not 3, and leaves the connection alone.
        const quint64 turn = ++slot->turn;
        std::weak_ptr<State> weakState = self;
        std::weak_ptr<Slot> weakSlot = slot;
        // The timer has no context object and fires even after the pool is gone; the weak locks
        // make it a no-op then.
        QTimer::singleShot(idleLimit, [weakState, weakSlot, turn] {
            const std::shared_ptr<State> state = weakState.lock();
            const std::shared_ptr<Slot> unused = weakSlot.lock();
            if (state && unused && unused->turn == turn && unused->idle) {
                closeQuietly(std::move(unused->idle));
                // An idle slot whose connection was just closed is dropped, so the next connect of
                // its key starts a new slot.
                if (!unused->lent)
                    state->remove(unused);
            }
        });
    }
};

namespace {

using State = KeptConnections::State;

// One task's connection: the kept one when it was free, else a fresh one.
class KeptBackend : public MailBackend
{
public:
    KeptBackend(std::weak_ptr<State> state, MailBackendFactory fresh, std::chrono::seconds timeout)
        : m_state(std::move(state)), m_fresh(std::move(fresh)), m_timeout(timeout)
    {
    }

    // Clearing lent lets the slot be lent again; its idle stays empty, so the next lessee logs in
    // anew.
    ~KeptBackend() override
    {
        // Dropped without a disconnect: the connection closes with its backend.
        if (const std::shared_ptr<Slot> slot = m_lease.lock())
            slot->lent = false;
    }

    QCoro::Task<void> connect(ServerConfig imap, Credentials credentials) override
    {
        // A backend that is connected again first hands back or closes its previous connection and
        // lease.
        co_await disconnect();
        const Key key{imap, credentials.user, m_timeout};
        // Kept for disconnect, which stores it on the slot when the connection goes back.
        m_password = credentials.password;
        if (const std::shared_ptr<State> state = m_state.lock()) {
            std::shared_ptr<Slot> slot = state->find(key);
            if (!slot) {
                slot = std::make_shared<Slot>();
                slot->key = key;
                state->slots.push_back(slot);
            }
            if (!slot->lent) {
                slot->lent = true;
                m_lease = slot;
                // Lending bumps turn, so an idle timer from the last hand-back finds a newer turn
                // and does nothing.
                ++slot->turn;
                std::unique_ptr<MailBackend> kept = std::move(slot->idle);
                if (kept && slot->password == credentials.password && kept->prepareForReuse()) {
                    m_backend = std::move(kept);
                    co_return;
                }
                if (kept)
                    closeQuietly(std::move(kept));
                // Recorded before the fresh login below; if that login fails, the backend is
                // marked broken and its disconnect removes the slot, since nothing is idle in it.
                slot->password = credentials.password;
            }
        }
        // Reached when the pool is gone, the slot is lent to another task, or nothing reusable was
        // kept; m_lease is set only in the last case, which decides what disconnect does with this
        // connection.
        m_backend = m_fresh(m_timeout);
        co_await watch(m_backend->connect(std::move(imap), std::move(credentials)));
    }

    QCoro::Task<void> disconnect() override
    {
        // Everything is taken out first: on every path the backend ends without connection or
        // lease, with m_broken reset for a later connect.
        std::unique_ptr<MailBackend> backend = std::move(m_backend);
        const std::shared_ptr<Slot> slot = std::exchange(m_lease, {}).lock();
        const bool broken = std::exchange(m_broken, false);
        // Only a slot's lessee may hand a connection back; a backend whose connect found the slot
        // lent closes its own connection below.
        if (slot) {
            slot->lent = false;
            const std::shared_ptr<State> state = m_state.lock();
            // Handed back only while the pool exists, no call has failed, idle() was never used,
            // and prepareForReuse() agrees.
            if (backend && state && !broken && backend->prepareForReuse()) {
                slot->password = m_password;
                state->giveBack(slot, std::move(backend), state);
                co_return;
            }
            if (state && !slot->idle)
                state->remove(slot);
        }
        // Awaited here, unlike the background closes, so the caller's disconnect ends after the
        // logout.
        if (backend)
            co_await closeQuietly(std::move(backend));
    }

    // Each call goes through watch so that any failure marks the connection unfit for reuse; a
    // call before connect throws notConnected from backend().
    QCoro::Task<QList<RemoteFolder>> listFolders() override { return watch(backend().listFolders()); }
    QCoro::Task<FolderStatus> selectFolder(QString path) override
    {
        return watch(backend().selectFolder(std::move(path)));
    }
    QCoro::Task<QList<MessageHeader>> fetchLatest(QString path, int count) override
    {
        return watch(backend().fetchLatest(std::move(path), count));
    }
    QCoro::Task<QList<MessageHeader>> fetchHeaders(QString path, qint64 fromUid,
                                                   std::optional<qint64> toUid) override
    {
        return watch(backend().fetchHeaders(std::move(path), fromUid, toUid));
    }
    QCoro::Task<QList<MessageHeader>> fetchOlder(QString path, qint64 belowUid, int count) override
    {
        return watch(backend().fetchOlder(std::move(path), belowUid, count));
    }
    QCoro::Task<QHash<qint64, MailFlags>> fetchFlags(QString path, QList<qint64> uids) override
    {
        return watch(backend().fetchFlags(std::move(path), std::move(uids)));
    }
    QCoro::Task<MessageContent> fetchBody(QString path, qint64 uid) override
    {
        return watch(backend().fetchBody(std::move(path), uid));
    }
    QCoro::Task<QByteArray> fetchHeader(QString path, qint64 uid) override
    {
        return watch(backend().fetchHeader(std::move(path), uid));
    }
    QCoro::Task<QByteArray> fetchAttachment(QString path, qint64 uid, QString partId) override
    {
        return watch(backend().fetchAttachment(std::move(path), uid, std::move(partId)));
    }
    QCoro::Task<void> setFlags(QString path, QList<qint64> uids, MailFlags add,
                               MailFlags remove) override
    {
        return watch(backend().setFlags(std::move(path), std::move(uids), add, remove));
    }
    QCoro::Task<void> move(QString path, QList<qint64> uids, QString targetPath) override
    {
        return watch(backend().move(std::move(path), std::move(uids), std::move(targetPath)));
    }
    QCoro::Task<void> deletePermanently(QString path, QList<qint64> uids) override
    {
        return watch(backend().deletePermanently(std::move(path), std::move(uids)));
    }
    QCoro::Task<std::optional<qint64>> append(QString path, QByteArray message,
                                              MailFlags flags) override
    {
        return watch(backend().append(std::move(path), std::move(message), flags));
    }
    QCoro::Task<QList<qint64>> search(QString path, SearchQuery query) override
    {
        return watch(backend().search(std::move(path), std::move(query)));
    }
    QCoro::Task<void> createFolder(QString path) override
    {
        return watch(backend().createFolder(std::move(path)));
    }
    QCoro::Task<void> renameFolder(QString oldPath, QString newPath) override
    {
        return watch(backend().renameFolder(std::move(oldPath), std::move(newPath)));
    }
    QCoro::Task<void> deleteFolder(QString path) override
    {
        return watch(backend().deleteFolder(std::move(path)));
    }

    std::unique_ptr<IdleStream> idle(QString path) override
    {
        // A connection that has been in IDLE is not handed to another task.
        m_broken = true;
        return backend().idle(std::move(path));
    }

    ChangeTracking changeTracking() const override
    {
        return m_backend ? m_backend->changeTracking() : ChangeTracking::none;
    }
    QCoro::Task<ResyncedFolder> resyncFolder(QString path, qint64 uidValidity, qint64 modSeq) override
    {
        return watch(backend().resyncFolder(std::move(path), uidValidity, modSeq));
    }
    QCoro::Task<QHash<qint64, MailFlags>> fetchFlagsChangedSince(QString path, qint64 modSeq) override
    {
        return watch(backend().fetchFlagsChangedSince(std::move(path), modSeq));
    }

private:
    MailBackend &backend()
    {
        // A call without a connection counts as a failure too.
        if (!m_backend) {
            m_broken = true;
            throw MailException::notConnected();
        }
        return *m_backend;
    }

    // Any failure leaves the connection unfit for another task.
    template<typename T>
    QCoro::Task<T> watch(QCoro::Task<T> call)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(call);
            } else {
                co_return co_await std::move(call);
            }
        } catch (...) {
            m_broken = true;
            throw;
        }
    }

    std::weak_ptr<State> m_state;
    MailBackendFactory m_fresh;
    std::chrono::seconds m_timeout;
    std::unique_ptr<MailBackend> m_backend;
    std::weak_ptr<Slot> m_lease; // the slot, while this task holds its kept connection
    QString m_password;
    // Set by a failed call, by backend() without a connection and by idle(); cleared only by
    // disconnect.
    bool m_broken = false;
};

} // namespace

KeptConnections::KeptConnections(MailBackendFactory fresh, std::chrono::milliseconds idleLimit,
                                 QObject *parent)
    : QObject(parent), m_state(std::make_shared<State>())
{
    m_state->fresh = std::move(fresh);
    m_state->idleLimit = idleLimit;
}

KeptConnections::~KeptConnections() = default;

// Each call of the returned factory makes a new KeptBackend that shares this pool's State weakly
// and its fresh factory by copy.
MailBackendFactory KeptConnections::factory()
{
    std::weak_ptr<State> state = m_state;
    MailBackendFactory fresh = m_state->fresh;
    return [state, fresh](std::chrono::seconds timeout) -> std::unique_ptr<MailBackend> {
        return std::make_unique<KeptBackend>(state, fresh, timeout);
    };
}

void KeptConnections::clear()
{
    // The slots are taken out of the State; once this local copy is destroyed, a lent slot has no
    // owner left, its lessee's m_lease expires, and that lessee closes its connection at
    // disconnect instead of handing it back.
    const std::vector<std::shared_ptr<Slot>> slots = std::exchange(m_state->slots, {});
    for (const std::shared_ptr<Slot> &slot : slots) {
        ++slot->turn;
        if (slot->idle)
            closeQuietly(std::move(slot->idle));
    }
}

void KeptConnections::follow(AccountService &accounts)
{
    QObject::connect(&accounts, &AccountService::accountsChanged, this, [this] { clear(); });
}

int KeptConnections::idleCount() const
{
    // Counts only slots with a waiting connection; lent and emptied slots are left out.
    return static_cast<int>(std::count_if(m_state->slots.cbegin(), m_state->slots.cend(),
                                          [](const std::shared_ptr<Slot> &slot) {
                                              return slot->idle != nullptr;
                                          }));
}

} // namespace pelnor
