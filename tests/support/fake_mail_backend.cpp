/*
 * Simulates an IMAP server in memory for tests. FakeMailServer owns the folders, messages, failure
 * rules, latency table and operation log, and each FakeMailBackend made by factory() is a
 * connection acting on that shared state. Every backend operation except disconnect, idle,
 * prepareForReuse and changeTracking first awaits begin, which logs the call, sleeps for any
 * configured latency, rejects calls made while disconnected and then applies injected failures, so
 * a failing call still shows in the log. Message changes advance a folder's modification sequence
 * only when highestModSeq is set, and expunges are kept with theirs for resyncFolder and
 * fetchFlagsChangedSince.
 */
#include "fake_mail_backend.h"

#include <QCoroTimer>

#include <algorithm>
#include <chrono>

namespace pelnor::test {

// Gives an empty string for an empty list, so a log entry then ends in a bare separator.
QString joinUids(const QList<qint64> &uids)
{
    QStringList parts;
    for (qint64 uid : uids)
        parts << QString::number(uid);
    return parts.join(u',');
}

namespace {

// Flag names in the order flags.toList() yields them, comma-separated, for log entries such as
// "setFlags INBOX 3 +seen -".
QString flagText(MailFlags flags)
{
    QStringList names;
    for (MailFlag flag : flags.toList())
        names << mailFlagName(flag);
    return names.join(u',');
}

// The unfolded value of the first header of that name (lower case) in a raw message.
std::optional<QString> headerValue(const QByteArray &raw, const QByteArray &name)
{
    // Splitting on '\n' alone leaves a trailing '\r' on CRLF lines; trimmed() below removes it,
    // and the first blank line ends the header block.
    const QList<QByteArray> lines = raw.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            break;
        const qsizetype colon = line.indexOf(':');
        // A colon at position 0 means no field name, so such a line is skipped rather than
        // matched.
        if (colon <= 0 || line.left(colon).trimmed().toLower() != name)
            continue;
        QByteArray value = line.mid(colon + 1);
        // Folded continuation lines start with a space or tab; each is trimmed and joined with one
        // space, so "Subject: a\r\n b" gives "a b".
        while (i + 1 < lines.size() && !lines.at(i + 1).isEmpty()
               && (lines.at(i + 1).startsWith(' ') || lines.at(i + 1).startsWith('\t')))
            value += ' ' + lines.at(++i).trimmed();
        return QString::fromUtf8(value.trimmed());
    }
    return std::nullopt;
}

} // namespace

std::shared_ptr<FakeMailServer> FakeMailServer::create()
{
    // Built through shared_ptr so that factory() can call shared_from_this; every server starts
    // with an INBOX of the inbox role.
    auto server = std::shared_ptr<FakeMailServer>(new FakeMailServer());
    server->addFolder(QStringLiteral("INBOX"), FolderRole::inbox);
    return server;
}

FakeFolder &FakeMailServer::addFolder(const QString &path, FolderRole role, QStringList attributes,
                                      const QString &delimiter)
{
    FakeFolder folder;
    folder.info = RemoteFolder{path, delimiter, role, std::move(attributes)};
    // Assignment replaces a folder of the same path, dropping its messages, uid counter and
    // modification sequence.
    m_folders[path] = folder;
    return m_folders[path];
}

FakeFolder *FakeMailServer::folder(const QString &path)
{
    auto it = m_folders.find(path);
    return it == m_folders.end() ? nullptr : &*it;
}

qint64 FakeMailServer::addMessage(const QString &path, MessageHeader header, MessageContent content)
{
    FakeFolder *target = folder(path);
    // A message for an unknown path creates that folder with default role and attributes.
    if (!target)
        target = &addFolder(path);
    // The caller's header.uid is ignored: uids come from the folder's counter, so a new folder
    // gives 1, 2, 3 in turn.
    header.uid = target->uidNext++;
    FakeMessage message;
    message.header = header;
    message.content = std::move(content);
    message.modSeq = nextModSeq(*target);
    target->messages.insert(header.uid, message);
    return header.uid;
}

qint64 FakeMailServer::nextModSeq(FakeFolder &folder)
{
    // Returning 0 without touching the folder keeps folders without modification sequences at 0
    // for every message, so no message ever counts as changed since any non-negative value.
    if (!folder.highestModSeq)
        return 0;
    // For example highestModSeq 10 becomes 11, and 11 is both stored and returned.
    folder.highestModSeq = *folder.highestModSeq + 1;
    return *folder.highestModSeq;
}

void FakeMailServer::recordExpunge(FakeFolder &folder, qint64 uid)
{
    // remove returns the count removed, so an unknown uid records nothing; the expunge is
    // remembered only when the folder keeps modification sequences.
    if (folder.messages.remove(uid) && folder.highestModSeq)
        folder.expunged.append({uid, nextModSeq(folder)});
}

void FakeMailServer::changeFlags(const QString &path, qint64 uid, MailFlags flags)
{
    FakeFolder *target = folder(path);
    // An unknown folder or uid is ignored silently, unlike the backend calls, which throw for a
    // missing folder.
    if (!target || !target->messages.contains(uid))
        return;
    FakeMessage &message = target->messages[uid];
    message.header.flags = flags;
    // Always bumps the sequence, even when the flags are unchanged, unlike setFlags.
    message.modSeq = nextModSeq(*target);
}

void FakeMailServer::expunge(const QString &path, qint64 uid)
{
    if (FakeFolder *target = folder(path))
        recordExpunge(*target, uid);
}

void FakeMailServer::failNext(const QString &operation, MailException error,
                              const QString &arguments)
{
    // Entries queue per operation name and are used first in, first out.
    m_failNext[operation].push_back({std::move(error), arguments});
}

void FakeMailServer::failAlways(const QString &operation, std::optional<MailException> error)
{
    if (error)
        m_failAlways.insert(operation, *error);
    else
        m_failAlways.remove(operation);
}

void FakeMailServer::maybeFail(const QString &operation, const QString &arguments)
{
    auto always = m_failAlways.constFind(operation);
    // An always-failure wins over queued ones and leaves the queue untouched.
    if (always != m_failAlways.constEnd())
        throw *always;
    auto next = m_failNext.find(operation);
    // Only the front entry is examined: a front entry whose arguments do not prefix this call's
    // arguments holds back every entry behind it. Empty arguments match any call.
    if (next != m_failNext.end() && !next->empty()
        && (next->front().second.isEmpty() || arguments.startsWith(next->front().second))) {
        MailException error = next->front().first;
        next->pop_front();
        throw error;
    }
}

void FakeMailServer::emitIdle(const QString &path, IdleEvent event)
{
    // Iterates a copy because a pushed event may reach handlers that add streams or destroy them;
    // destroyed streams show up as null pointers and are skipped.
    const auto current = streams;
    for (const auto &stream : current) {
        if (stream && stream->listening && !stream->cancelled && stream->path == path)
            stream->push(event);
    }
}

MailBackendFactory FakeMailServer::factory()
{
    // The factory captures the shared pointer, so the server lives at least as long as the factory
    // and every backend it makes. The timeout argument is ignored.
    auto self = shared_from_this();
    return [self](std::chrono::seconds) -> std::unique_ptr<MailBackend> {
        return std::make_unique<FakeMailBackend>(self);
    };
}

FakeIdleStream::FakeIdleStream(std::shared_ptr<FakeMailServer> server, QString path, bool supported)
    : path(std::move(path)), m_server(std::move(server)), m_supported(supported)
{
}

void FakeIdleStream::listen()
{
    // Logged even when IDLE is unsupported, so tests can see the attempt.
    m_server->log << QStringLiteral("idle ") + path;
    if (!m_supported) {
        // Unsupported streams end at once and never become listening, so emitIdle never reaches
        // them.
        Q_EMIT ended();
        return;
    }
    listening = true;
}

QCoro::Task<void> FakeIdleStream::cancel()
{
    m_server->log << QStringLiteral("idleCancel ") + path;
    // Once cancelled, a stream is skipped by emitIdle even if listen is called again.
    cancelled = true;
    listening = false;
    co_return;
}

FakeMailBackend::FakeMailBackend(std::shared_ptr<FakeMailServer> server) : m_server(std::move(server))
{
}

FakeMailBackend::~FakeMailBackend()
{
    // Keeps openConnections equal to the number of backends that are connected and alive.
    if (m_connected)
        --m_server->openConnections;
}

QCoro::Task<void> FakeMailBackend::begin(QString operation, QString arguments)
{
    // Logged before the delay and the checks, so rejected and failing calls also appear, as "op
    // args" or just "op".
    m_server->log << (arguments.isEmpty() ? operation : operation + u' ' + arguments);
    const int delay = m_server->latency.value(operation);
    if (delay > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(delay));
    // connect is exempt because it is how a backend becomes connected; this check runs before
    // injected failures, so a disconnected call throws notConnected even when a failure is queued.
    if (operation != QLatin1String("connect") && !m_connected)
        throw MailException::notConnected();
    m_server->maybeFail(operation, arguments);
}

FakeFolder &FakeMailBackend::folderOrThrow(const QString &path)
{
    FakeFolder *folder = m_server->folder(path);
    if (!folder)
        throw MailException(MailErrorKind::notFound, QStringLiteral("[NONEXISTENT] ") + path);
    return *folder;
}

QCoro::Task<void> FakeMailBackend::connect(ServerConfig imap, Credentials login)
{
    // A reconnect first drops the old connection, so if begin throws the backend is left
    // disconnected and the count already lowered.
    if (m_connected) {
        m_connected = false;
        --m_server->openConnections;
    }
    co_await begin(QStringLiteral("connect"), login.user);
    Q_UNUSED(imap);
    // Credentials are stored, and counts raised, only after begin succeeded.
    credentials = login;
    m_connected = true;
    ++m_server->openConnections;
    ++m_server->connectCount;
}

QCoro::Task<void> FakeMailBackend::disconnect()
{
    // Bypasses begin: no latency, no injected failure, and allowed while disconnected.
    m_server->log << QStringLiteral("disconnect");
    if (m_connected) {
        m_connected = false;
        --m_server->openConnections;
    }
    co_return;
}

bool FakeMailBackend::prepareForReuse()
{
    return m_connected;
}

QCoro::Task<QList<RemoteFolder>> FakeMailBackend::listFolders()
{
    co_await begin(QStringLiteral("listFolders"));
    QList<RemoteFolder> list;
    // QMap iterates by path in sorted order, so the list comes out sorted by path.
    for (const FakeFolder &folder : std::as_const(m_server->m_folders))
        list << folder.info;
    co_return list;
}

QCoro::Task<FolderStatus> FakeMailBackend::selectFolder(QString path)
{
    co_await begin(QStringLiteral("selectFolder"), path);
    const FakeFolder &folder = folderOrThrow(path);
    co_return FolderStatus{folder.uidValidity, folder.uidNext, folder.highestModSeq};
}

QCoro::Task<QList<MessageHeader>> FakeMailBackend::fetchLatest(QString path, int count)
{
    // Logged as "path count".
    co_await begin(QStringLiteral("fetchLatest"), path + u' ' + QString::number(count));
    const FakeFolder &folder = folderOrThrow(path);
    QList<MessageHeader> all;
    for (const FakeMessage &message : folder.messages)
        all << message.header;
    // QMap keeps messages in ascending uid order, so the tail holds the newest: five messages with
    // count 2 give mid(3), uids 4 and 5; a count above the size gives all of them.
    co_return all.mid(std::max<qsizetype>(0, all.size() - count));
}

QCoro::Task<QList<MessageHeader>> FakeMailBackend::fetchHeaders(QString path, qint64 fromUid,
                                                                std::optional<qint64> toUid)
{
    // Built before the await: g++ 12 destroys temporaries of a conditional inside one twice.
    const QString last = toUid ? QString::number(*toUid) : QStringLiteral("*");
    // An open range is logged as "INBOX 5:*"; both ends are inclusive below.
    const QString arguments = path + u' ' + QString::number(fromUid) + u':' + last;
    co_await begin(QStringLiteral("fetchHeaders"), arguments);
    const FakeFolder &folder = folderOrThrow(path);
    QList<MessageHeader> list;
    for (const FakeMessage &message : folder.messages) {
        if (message.header.uid >= fromUid && (!toUid || message.header.uid <= *toUid))
            list << message.header;
    }
    co_return list;
}

QCoro::Task<QList<MessageHeader>> FakeMailBackend::fetchOlder(QString path, qint64 belowUid, int count)
{
    co_await begin(QStringLiteral("fetchOlder"),
                   path + u' ' + QString::number(belowUid) + u' ' + QString::number(count));
    const FakeFolder &folder = folderOrThrow(path);
    QList<MessageHeader> below;
    for (const FakeMessage &message : folder.messages) {
        if (message.header.uid < belowUid)
            below << message.header;
    }
    // Strictly below belowUid, then the highest count of those: uids 3, 5, 8, 12 with belowUid 10
    // and count 2 give 5 and 8.
    co_return below.mid(std::max<qsizetype>(0, below.size() - count));
}

QCoro::Task<QHash<qint64, MailFlags>> FakeMailBackend::fetchFlags(QString path, QList<qint64> uids)
{
    co_await begin(QStringLiteral("fetchFlags"), path + u' ' + joinUids(uids));
    const FakeFolder &folder = folderOrThrow(path);
    QHash<qint64, MailFlags> flags;
    for (qint64 uid : uids) {
        auto it = folder.messages.constFind(uid);
        // Uids not in the folder are left out of the result instead of failing the call.
        if (it != folder.messages.constEnd())
            flags.insert(uid, it->header.flags);
    }
    co_return flags;
}

QCoro::Task<MessageContent> FakeMailBackend::fetchBody(QString path, qint64 uid)
{
    co_await begin(QStringLiteral("fetchBody"), path + u' ' + QString::number(uid));
    const FakeFolder &folder = folderOrThrow(path);
    auto it = folder.messages.constFind(uid);
    // A known folder but unknown uid throws a server error, not notFound.
    if (it == folder.messages.constEnd())
        throw MailException(MailErrorKind::server, QStringLiteral("no such message"));
    MessageContent content = it->content;
    co_return content;
}

QCoro::Task<QByteArray> FakeMailBackend::fetchHeader(QString path, qint64 uid)
{
    co_await begin(QStringLiteral("fetchHeader"), path + u' ' + QString::number(uid));
    const FakeFolder &folder = folderOrThrow(path);
    auto it = folder.messages.constFind(uid);
    // Only messages stored by append have raw bytes, so messages added with addMessage also throw
    // here.
    if (it == folder.messages.constEnd() || it->raw.isEmpty())
        throw MailException(MailErrorKind::server, QStringLiteral("no such message"));
    const qsizetype end = it->raw.indexOf("\r\n\r\n");
    // Keeps the blank line: for "A: b\r\n\r\nbody" the separator is at 4 and left(8) gives "A:
    // b\r\n\r\n"; with no separator the whole raw message is returned.
    QByteArray header = end < 0 ? it->raw : it->raw.left(end + 4);
    co_return header;
}

QCoro::Task<QByteArray> FakeMailBackend::fetchAttachment(QString path, qint64 uid, QString partId)
{
    co_await begin(QStringLiteral("fetchAttachment"),
                   path + u' ' + QString::number(uid) + u' ' + partId);
    const FakeFolder &folder = folderOrThrow(path);
    auto it = folder.messages.constFind(uid);
    // Parts are only those placed in FakeMessage::parts directly; nothing is decoded from raw.
    if (it == folder.messages.constEnd() || !it->parts.contains(partId))
        throw MailException(MailErrorKind::server, QStringLiteral("no such part"));
    QByteArray bytes = it->parts.value(partId);
    co_return bytes;
}

QCoro::Task<void> FakeMailBackend::setFlags(QString path, QList<qint64> uids, MailFlags add,
                                            MailFlags remove)
{
    co_await begin(QStringLiteral("setFlags"), path + u' ' + joinUids(uids) + QStringLiteral(" +")
                                                   + flagText(add) + QStringLiteral(" -")
                                                   + flagText(remove));
    FakeFolder &folder = folderOrThrow(path);
    for (qint64 uid : uids) {
        auto it = folder.messages.find(uid);
        if (it == folder.messages.end())
            continue;
        // Adding wins over nothing and removing is applied last, so a flag in both add and remove
        // ends up removed.
        const MailFlags changed = it->header.flags.united(add).subtracted(remove);
        // The sequence only moves when the flags really change: adding seen to a message already
        // seen leaves its modSeq alone.
        if (changed != it->header.flags)
            it->modSeq = FakeMailServer::nextModSeq(folder);
        it->header.flags = changed;
    }
}

QCoro::Task<void> FakeMailBackend::move(QString path, QList<qint64> uids, QString targetPath)
{
    co_await begin(QStringLiteral("move"), path + u' ' + joinUids(uids) + u' ' + targetPath);
    FakeFolder &source = folderOrThrow(path);
    // Both folders are checked before any message moves, so a missing target moves nothing.
    FakeFolder &target = folderOrThrow(targetPath);
    for (qint64 uid : uids) {
        auto it = source.messages.find(uid);
        if (it == source.messages.end())
            continue;
        // Copied first because recordExpunge removes the entry the iterator points at.
        FakeMessage message = *it;
        FakeMailServer::recordExpunge(source, uid);
        // The moved message gets the target's next uid and a sequence from the target, as a copy
        // then expunge would.
        message.header.uid = target.uidNext++;
        message.modSeq = FakeMailServer::nextModSeq(target);
        target.messages.insert(message.header.uid, message);
    }
}

QCoro::Task<void> FakeMailBackend::deletePermanently(QString path, QList<qint64> uids)
{
    co_await begin(QStringLiteral("deletePermanently"), path + u' ' + joinUids(uids));
    FakeFolder &folder = folderOrThrow(path);
    // Unknown uids are skipped by recordExpunge.
    for (qint64 uid : uids)
        FakeMailServer::recordExpunge(folder, uid);
}

QCoro::Task<std::optional<qint64>> FakeMailBackend::append(QString path, QByteArray message,
                                                           MailFlags flags)
{
    co_await begin(QStringLiteral("append"), path + QStringLiteral(" +") + flagText(flags));
    FakeFolder &folder = folderOrThrow(path);
    FakeMessage stored;
    stored.raw = message;
    stored.header.uid = folder.uidNext++;
    stored.header.flags = flags;
    // The size is the byte count of the raw message as received.
    stored.header.size = message.size();
    stored.header.messageId = headerValue(message, "message-id");
    // Only Message-ID and Subject are read from the raw message; the body text stays empty, so
    // text search matches only the subject.
    stored.header.subject = headerValue(message, "subject").value_or(QString());
    stored.modSeq = FakeMailServer::nextModSeq(folder);
    folder.messages.insert(stored.header.uid, stored);
    std::optional<qint64> uid;
    if (m_server->reportsAppendUid)
        uid = stored.header.uid;
    co_return uid;
}

QCoro::Task<QList<qint64>> FakeMailBackend::search(QString path, SearchQuery query)
{
    // Built before the await: g++ 12 destroys temporaries of a conditional inside one twice.
    QString arguments = path + u' ';
    if (query.unseenOnly)
        arguments += QStringLiteral("unseen ");
    if (query.messageId)
        arguments += QStringLiteral("id ") + *query.messageId;
    if (query.belowUid)
        arguments += QStringLiteral("below %1 ").arg(*query.belowUid);
    arguments += query.text;
    co_await begin(QStringLiteral("search"), arguments);
    const FakeFolder &folder = folderOrThrow(path);
    QList<qint64> uids;
    for (const FakeMessage &message : folder.messages) {
        // All given conditions must hold; each failing one skips the message.
        if (query.unseenOnly && message.header.flags.contains(MailFlag::seen))
            continue;
        if (query.belowUid && message.header.uid >= *query.belowUid)
            continue;
        // An empty messageId matches no message; otherwise it is a case-insensitive substring of
        // the stored Message-ID.
        if (query.messageId
            && (query.messageId->isEmpty()
                || !message.header.messageId.value_or(QString()).contains(*query.messageId,
                                                                           Qt::CaseInsensitive)))
            continue;
        // Text matches when found, ignoring case, in the subject or the plain body text.
        if (!query.text.isEmpty()
            && !message.header.subject.contains(query.text, Qt::CaseInsensitive)
            && !message.content.text.value_or(QString()).contains(query.text, Qt::CaseInsensitive))
            continue;
        uids << message.header.uid;
    }
    co_return uids;
}

QCoro::Task<void> FakeMailBackend::createFolder(QString path)
{
    co_await begin(QStringLiteral("createFolder"), path);
    // Creating an existing folder succeeds and keeps it, unlike addFolder, which would replace it.
    if (!m_server->folder(path))
        m_server->addFolder(path);
}

QCoro::Task<void> FakeMailBackend::renameFolder(QString oldPath, QString newPath)
{
    co_await begin(QStringLiteral("renameFolder"), oldPath + u' ' + newPath);
    // A copy, taken before the old entry is removed; inserting under the new path replaces any
    // folder already there, and uids and sequences carry over.
    FakeFolder folder = folderOrThrow(oldPath);
    m_server->m_folders.remove(oldPath);
    folder.info.path = newPath;
    m_server->m_folders.insert(newPath, folder);
}

QCoro::Task<void> FakeMailBackend::deleteFolder(QString path)
{
    co_await begin(QStringLiteral("deleteFolder"), path);
    // Called only for its throw on a missing folder.
    folderOrThrow(path);
    m_server->m_folders.remove(path);
}

std::unique_ptr<IdleStream> FakeMailBackend::idle(QString path)
{
    // IDLE support is decided now: a stream made while disconnected or with supportsIdle off stays
    // unsupported even if either changes later.
    auto stream = std::make_unique<FakeIdleStream>(m_server, path,
                                                   m_connected && m_server->supportsIdle);
    // Registered as a guarded pointer, so destroying the stream does not leave a dangling entry
    // for emitIdle.
    m_server->streams << QPointer<FakeIdleStream>(stream.get());
    return stream;
}

ChangeTracking FakeMailBackend::changeTracking() const
{
    // Reports the server's tracking only while connected.
    return m_connected ? m_server->tracking : ChangeTracking::none;
}

QCoro::Task<ResyncedFolder> FakeMailBackend::resyncFolder(QString path, qint64 uidValidity,
                                                          qint64 modSeq)
{
    co_await begin(QStringLiteral("resyncFolder"),
                   path + u' ' + QString::number(uidValidity) + u' ' + QString::number(modSeq));
    const FakeFolder &folder = folderOrThrow(path);
    ResyncedFolder result;
    result.status = FolderStatus{folder.uidValidity, folder.uidNext, folder.highestModSeq};
    // Changes are reported only under qresync, with a matching uidValidity and a folder that keeps
    // sequences; otherwise only the status is filled.
    if (m_server->tracking == ChangeTracking::qresync && folder.uidValidity == uidValidity
        && folder.highestModSeq) {
        FolderChanges changes;
        for (const FakeMessage &message : folder.messages) {
            // For example with modSeq 5, a message changed at 7 is reported and one at 5 is not.
            if (message.modSeq > modSeq)
                changes.flags.insert(message.header.uid, message.header.flags);
        }
        for (const auto &[uid, expungedAt] : folder.expunged) {
            if (expungedAt > modSeq)
                changes.vanished.append(UidRange{uid, uid});
        }
        result.changes = changes;
    }
    co_return result;
}

QCoro::Task<QHash<qint64, MailFlags>> FakeMailBackend::fetchFlagsChangedSince(QString path,
                                                                              qint64 modSeq)
{
    co_await begin(QStringLiteral("fetchFlagsChangedSince"), path + u' ' + QString::number(modSeq));
    // Checked before the folder lookup, so without tracking even a missing folder gives this
    // error; condstore and qresync both pass.
    if (m_server->tracking == ChangeTracking::none)
        throw MailException(MailErrorKind::server, QStringLiteral("BAD CHANGEDSINCE"));
    const FakeFolder &folder = folderOrThrow(path);
    QHash<qint64, MailFlags> flags;
    for (const FakeMessage &message : folder.messages) {
        if (message.modSeq > modSeq)
            flags.insert(message.header.uid, message.header.flags);
    }
    co_return flags;
}

} // namespace pelnor::test
