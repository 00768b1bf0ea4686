/*
 * Builds, saves and sends mail drafts. It derives reply, forward and reopened drafts from stored
 * messages. It files a draft's copy in the account's Drafts folder on the server, or queues the
 * copy when the server cannot be reached, and it turns a send into a queued action that a flush of
 * the outbox drains. Saves and sends of one Draft object run one after another through a chain of
 * gates keyed by the draft's address, and the saving, sending, flushing, resending, discarding and
 * releasing operations each hold a Busy count so that whenIdle can wait for them. A draft's
 * savedUid, savedPath, pendingId and copyMessageIds record where its copies are, and each step
 * either takes them over or hands them to a queued action.
 */
#include "drafting/compose_service.h"

#include "common/finally.h"
#include "common/gate.h"
#include "compose/address_parse.h"
#include "compose/mail_rich_text.h"
#include "compose/outgoing_codec.h"
#include "l10n/compose_texts.h"
#include "l10n/l10n.h"
#include "mail/mime/mime_header_format.h"
#include "mail/mime/mime_message.h"
#include "store/html_scan.h"
#include "store/pending_payloads.h"
#include "store/placeholder_uid.h"

#include <QDateTime>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QStringView>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace pelnor {

namespace {

// Passed to the store as lvalues: g++ 12 mishandles std::optional temporaries in an await.
const std::optional<QString> kNoError;

// Matches a subject that already begins with a reply prefix from the fixed list, after optional
// whitespace and before a colon, ignoring case. For example, "  RE: lunch" matches, so replyDraft
// keeps it as it is rather than making "Re: RE: lunch". The static pattern is compiled once, on
// the first call.
const QRegularExpression &replyPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(re|aw|sv|отв?|ответ)\\s*:"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// The forward counterpart of replyPattern: "fwd?" accepts both "FW:" and "Fwd:", so "FW: report"
// is kept by forwardDraft and "report" becomes "Fwd: report".
const QRegularExpression &forwardPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(fwd?|wg|tr|пересл)\\s*:"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// The SMTP host names of the providers that file sent mail themselves end in one of these.
const QString kSelfFilingSmtpDomains[] = {
    QStringLiteral("gmail.com"),
    QStringLiteral("googlemail.com"),
    QStringLiteral("yandex.ru"),
};

// Only the account, kind and payload are set; every other field is left as a default-constructed
// PendingAction has it. resend uses this to put a copy of a claimed send's payload back into the
// queue as a new entry.
PendingAction queuedAction(const QString &accountId, PendingActionKind kind, Json payload)
{
    PendingAction action;
    action.accountId = accountId;
    action.kind = kind;
    action.payload = std::move(payload);
    return action;
}

// A queued permanent deletion of the given uids in one folder path. It is used when stale draft
// copies could not be deleted on the server at once, and when a detached saved copy is released.
PendingAction deletion(const QString &accountId, const QString &path, const QList<qint64> &uids)
{
    DeleteMessagesPayload payload;
    payload.path = path;
    payload.uids = uids;
    return pendingActionOf(accountId, payload);
}

// The compose mode of a draft's copy, so that a reopened reply or forward is one again.
constexpr const char *kModeHeader = "X-Pelnor-Compose";

// The value written to the mode header of a saved copy. A new message maps to an empty string, and
// doSave writes no header at all in that case.
QString modeName(ComposeMode mode)
{
    switch (mode) {
    case ComposeMode::reply:
        return QStringLiteral("reply");
    case ComposeMode::replyAll:
        return QStringLiteral("replyAll");
    case ComposeMode::forward:
        return QStringLiteral("forward");
    case ComposeMode::newMessage:
        break;
    }
    return QString();
}

// Inverse of modeName for the three modes that are written. Whitespace around the header value is
// ignored, but the comparison is case sensitive. Anything else, including an empty value, gives
// nullopt, and openDraft then falls back on In-Reply-To.
std::optional<ComposeMode> modeNamed(const QString &name)
{
    for (ComposeMode mode : {ComposeMode::reply, ComposeMode::replyAll, ComposeMode::forward}) {
        if (name.trimmed() == modeName(mode))
            return mode;
    }
    return std::nullopt;
}

// The message ids of a header such as References, each with its angle brackets.
QStringList messageIdsIn(const std::optional<QString> &value)
{
    // An id is a run of characters other than angle brackets and whitespace, enclosed in < and >.
    // Text outside the brackets is skipped, so "<a@b> junk <c@d>" yields two ids, and an absent
    // header yields an empty list.
    static const QRegularExpression id(QStringLiteral("<[^<>\\s]+>"));
    QStringList ids;
    if (!value)
        return ids;
    for (const QRegularExpressionMatch &match : id.globalMatch(*value))
        ids.append(match.captured());
    return ids;
}

// A header field of a draft's copy: the entries that were no address come back as the text
// typed, read as the field reads it.
QList<Address> fieldAddresses(const MimeMessage &header, const QByteArray &name)
{
    // An entry is reparsed with parseAddresses only when it has no display name and mimeheader
    // cannot write its address as an address. That reparse can give zero, one or several entries.
    // Every other entry is kept exactly as the header parser returned it.
    QList<Address> addresses;
    for (const Address &entry : header.addresses(name)) {
        if (entry.name.isEmpty() && !mimeheader::isWritableAddress(entry.address))
            addresses += parseAddresses(entry.address);
        else
            addresses.append(entry);
    }
    return addresses;
}

// Every exception from disconnect is swallowed. As the closing step of awaitFinally it therefore
// can never replace the outcome of the work it follows.
QCoro::Task<void> quietDisconnect(MailBackend &backend)
{
    try {
        co_await backend.disconnect();
    } catch (...) {
    }
}

// Searches the folder for each Message-ID in turn and adds the hits to found; each id searched
// leaves the list, so after a failure it holds those still to search. Both must outlive the call.
QCoro::Task<void> findCopies(MailBackend &backend, QString path, QStringList *ids, QList<qint64> *found)
{
    // An id leaves the list only after its search has returned. When search throws, the current id
    // is still at the front, so the caller keeps it along with the rest. Blank ids are dropped
    // without a search, and a uid hit by several ids is added once.
    while (!ids->isEmpty()) {
        const QString id = ids->first().trimmed();
        if (!id.isEmpty()) {
            SearchQuery query;
            query.messageId = id;
            const QList<qint64> hits = co_await backend.search(path, query);
            for (qint64 uid : hits) {
                if (!found->contains(uid))
                    found->append(uid);
            }
        }
        ids->removeFirst();
    }
}

// Adds one fetched attachment to the list shared with files(). A missing MIME type becomes
// application/octet-stream. The coroutine completes at once; its task form is what the engine's
// attachment callback returns.
QCoro::Task<void> collectFile(std::shared_ptr<QList<AttachmentFile>> files, AttachmentMeta meta,
                              QByteArray bytes)
{
    const QString type = meta.mimeType.isEmpty() ? QStringLiteral("application/octet-stream") : meta.mimeType;
    files->append(AttachmentFile{meta.fileName, type, std::move(bytes)});
    co_return;
}

// Validates one address field of a stored outbox message before addressList reads it. A missing or
// null field counts as an empty list. Otherwise the field must be an array of objects whose "n"
// and "a" members are absent, null or strings. For example, "to": "x@y" fails and "to": [{"a": 5}]
// fails.
bool readsAsAddressList(const Json &message, const char *key)
{
    const auto it = message.find(key);
    if (it == message.end() || it->is_null())
        return true;
    if (!it->is_array())
        return false;
    for (const Json &element : *it) {
        if (!element.is_object())
            return false;
        for (const char *field : {"n", "a"}) {
            const auto value = element.find(field);
            if (value != element.end() && !value->is_null() && !value->is_string())
                return false;
        }
    }
    return true;
}

// Builds an Address from each element's "n" and "a" through jsonText. A missing field or a
// non-array gives an empty list. outboxFields calls this only after readsAsAddressList has
// accepted every field.
QList<Address> addressList(const Json &message, const char *key)
{
    QList<Address> addresses;
    const auto it = message.find(key);
    if (it == message.end() || !it->is_array())
        return addresses;
    for (const Json &element : *it)
        addresses.append(Address{jsonText(element, "n"), jsonText(element, "a")});
    return addresses;
}

// The subject and recipients of a queued send, read without decoding its parts; none when the
// stored message does not have the outbox form there.
std::optional<std::pair<QString, QList<Address>>> outboxFields(const PendingAction &action)
{
    // A payload that is not a send, a "from" that is not an object, a subject that is neither
    // absent, null nor a string, or any malformed address field gives nullopt. The outbox then
    // shows the item as unreadable. Recipients are To, then Cc, then Bcc, with no duplicates
    // removed.
    const std::optional<SendPayload> payload = payloadOf<SendPayload>(action);
    if (!payload)
        return std::nullopt;
    const Json *message = &payload->message;
    const auto from = message->find("from");
    if (from == message->end() || !from->is_object())
        return std::nullopt;
    const auto subject = message->find("subject");
    if (subject != message->end() && !subject->is_null() && !subject->is_string())
        return std::nullopt;
    for (const char *key : {"to", "cc", "bcc"}) {
        if (!readsAsAddressList(*message, key))
            return std::nullopt;
    }
    QList<Address> recipients = addressList(*message, "to");
    recipients += addressList(*message, "cc");
    recipients += addressList(*message, "bcc");
    return std::make_pair(jsonText(*message, "subject"), recipients);
}

// --- htmlToText: the passes of its own; the shared ones are in store/html_scan -----------------

using html_scan::wordAt;

// <br\s*/?>
qsizetype lineBreakEnd(QStringView text, qsizetype i)
{
    // Called with i at a tag's '<'. After "br" at i+1, j starts just past the name, skips
    // whitespace and then one optional '/'. It returns the index after the '>', or -1 when no
    // match. For example, "<br />" gives j=3, then 4 after the space, then 5 after '/', and
    // returns 6. "<br>" returns 4. "<br class=x>" returns -1 and is left for the generic tag
    // strip.
    if (!wordAt(text, i + 1, QLatin1String("br")))
        return -1;
    qsizetype j = i + 3;
    while (j < text.size() && text[j].isSpace())
        ++j;
    if (j < text.size() && text[j] == u'/')
        ++j;
    return j < text.size() && text[j] == u'>' ? j + 1 : -1;
}

// </(p|div|tr|li|h[1-6]|blockquote)>
qsizetype blockEndEnd(QStringView text, qsizetype i)
{
    // Only a closing tag counts, with the name directly after "</" and '>' directly after the
    // name. For example, "</div>" has name at 2 and end at 5, with '>' at 5, so it returns 6. "</p
    // >" and "<p>" return -1.
    if (i + 1 >= text.size() || text[i + 1] != u'/')
        return -1;
    const qsizetype name = i + 2;
    static const QLatin1String names[] = {QLatin1String("p"), QLatin1String("div"), QLatin1String("tr"),
                                          QLatin1String("li"), QLatin1String("blockquote")};
    for (QLatin1String candidate : names) {
        const qsizetype end = name + candidate.size();
        if (wordAt(text, name, candidate) && end < text.size() && text[end] == u'>')
            return end + 1;
    }
    // Headings are checked by hand because the digit varies: an 'h' or 'H', a digit from 1 to 6
    // and then '>'. For example, "</h2>" returns 5.
    if (name + 2 < text.size() && (text[name] == u'h' || text[name] == u'H') && text[name + 1] >= u'1'
        && text[name + 1] <= u'6' && text[name + 2] == u'>')
        return name + 3;
    return -1;
}

// Runs of three or more line feeds become two.
QString foldLineFeeds(const QString &in)
{
    // run counts consecutive line feeds, and any other character resets it, so "a\n\n\n\nb"
    // becomes "a\n\nb". Spaces between line feeds break a run, so "\n \n \n" is kept whole.
    QString out;
    out.reserve(in.size());
    int run = 0;
    for (QChar c : in) {
        if (c == u'\n') {
            if (++run <= 2)
                out += c;
            continue;
        }
        run = 0;
        out += c;
    }
    return out;
}

} // namespace

struct ComposeService::Busy {
    // RAII count of running operations. Each Busy increments m_busy, and the last one destroyed
    // opens every waiting gate. std::exchange empties the waiter list before the gates open, so a
    // waiter added meanwhile lands in a fresh list. Copying is deleted because a copy would
    // decrement the count twice.
    explicit Busy(ComposeService *owner) : service(owner) { ++service->m_busy; }
    ~Busy()
    {
        if (--service->m_busy > 0)
            return;
        for (const std::shared_ptr<Gate> &gate : std::exchange(service->m_idleWaiters, {}))
            gate->open();
    }
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

    ComposeService *service;
};

ComposeService::ComposeService(MailStore &store, MailBackendFactory backendFactory,
                               Authenticator &authenticator, PendingQueue &queue, SyncEngine &engine,
                               AppSettings &settings, QObject *parent)
    : QObject(parent),
      m_store(store),
      m_backendFactory(std::move(backendFactory)),
      m_authenticator(authenticator),
      m_queue(queue),
      m_engine(engine),
      m_settings(settings)
{
}

ComposeService::~ComposeService() = default;

// --- helpers --------------------------------------------------------------------------------

QString ComposeService::withSignature(const QString &body, const QString &signature)
{
    // The result starts with two line feeds, followed by the signature block and then the body, so
    // the signature sits above the quote. For example, body "Q" and signature "S" give "\n\n--
    // \nS\n\nQ". An empty signature gives no block, and when both are empty the result is an empty
    // string.
    const QString block = signature.isEmpty() ? QString() : QStringLiteral("-- \n") + signature;
    if (!body.isEmpty() && !block.isEmpty())
        return QStringLiteral("\n\n") + block + QStringLiteral("\n\n") + body;
    if (!body.isEmpty())
        return QStringLiteral("\n\n") + body;
    if (!block.isEmpty())
        return QStringLiteral("\n\n") + block;
    return QString();
}

QString ComposeService::date(qint64 millis)
{
    // Converts to local time for the reply quote header and the forward block, for example
    // "2024-03-05 14:07" in the yyyy-MM-dd HH:mm form.
    return QDateTime::fromMSecsSinceEpoch(millis).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString ComposeService::plain(const MessageContent &content)
{
    // The text part is used when it holds anything besides whitespace. CRLF becomes LF, and only
    // trailing whitespace is cut, so leading indentation survives. Otherwise the HTML part goes
    // through htmlToText, and a message with neither part gives an empty string.
    if (content.text && !content.text->trimmed().isEmpty()) {
        QString text = *content.text;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        qsizetype end = text.size();
        while (end > 0 && text.at(end - 1).isSpace())
            --end;
        text.truncate(end);
        return text;
    }
    return htmlToText(content.html.value_or(QString()));
}

QString ComposeService::htmlToText(const QString &html)
{
    // Unlike the search text, this keeps the lines: removed markup leaves nothing, breaks and
    // block ends leave a line feed.
    QString text = html_scan::replaceRawElements(html, u"");
    // Line breaks and block ends must become line feeds before the generic tag strip that follows;
    // otherwise that strip would remove them with no trace.
    text = html_scan::replaceTags(text, lineBreakEnd, u"\n");
    text = html_scan::replaceTags(text, blockEndEnd, u"\n");
    text = html_scan::replaceDelimited(text, u"<", u">", u"");
    text.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    // &amp; is decoded last, so "&amp;lt;" becomes the literal "&lt;" rather than "<".
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text.remove(u'\r');
    // Carriage returns are removed before the fold so that "\r\n\r\n\r\n" counts as one run of
    // three line feeds. The whole text is then trimmed.
    return foldLineFeeds(text).trimmed();
}

OutgoingMessage ComposeService::outgoing(const Draft &draft, const Account &account, bool draftForm)
{
    // With draftForm set, the HTML is kept as the editor holds it, for a saved copy. Otherwise it
    // passes through MailRichText::stripDraftData for sending. Empty or absent HTML gives a
    // text-only message.
    OutgoingMessage message;
    message.from = Address{account.displayName, account.email};
    message.to = draft.to;
    message.cc = draft.cc;
    message.bcc = draft.bcc;
    message.subject = draft.subject;
    message.text = draft.text;
    if (draft.html && !draft.html->isEmpty())
        message.html = draftForm ? *draft.html : MailRichText::stripDraftData(*draft.html);
    for (const AttachmentFile &file : draft.attachments)
        message.attachments.append(OutgoingAttachment{file.name, file.mimeType, file.bytes, std::nullopt});
    if (message.html) {
        // An inline image goes out only when the HTML still contains "cid:" followed by its
        // content id. Images the user removed from the text are therefore dropped.
        for (const InlineImage &image : draft.images) {
            if (message.html->contains(QStringLiteral("cid:") + image.contentId))
                message.inlineParts.append(
                    OutgoingAttachment{image.name, image.mimeType, image.bytes, image.contentId});
        }
    }
    // Only replies carry threading headers; forwards and new messages get none. When the draft has
    // no In-Reply-To but its replyTo row has a Message-ID, that id becomes the parent and the
    // stored references are discarded. An empty reference list then becomes the parent alone. For
    // example, parent "<p@x>" with no references gives References ["<p@x>"].
    const bool replying = draft.mode == ComposeMode::reply || draft.mode == ComposeMode::replyAll;
    if (replying) {
        std::optional<QString> parent = draft.inReplyTo;
        QStringList references = draft.references;
        if (!parent && draft.replyTo && draft.replyTo->messageId) {
            parent = *draft.replyTo->messageId;
            references.clear();
        }
        if (parent) {
            if (references.isEmpty())
                references.append(*parent);
            message.inReplyTo = *parent;
            message.references = references;
        }
    }
    return message;
}

bool ComposeService::savesSentCopy(const Account &account)
{
    // For these providers, doSend leaves the Sent path out of the send so that no second copy is
    // filed. The match uses the provider id, or the lowercased SMTP host equal to a listed domain
    // or ending in "." plus it. So "smtp.gmail.com" matches and "notgmail.com" does not.
    if (account.providerId == QLatin1String("gmail") || account.providerId == QLatin1String("yandex"))
        return true;
    const QString host = account.smtp.host.toLower();
    for (const QString &domain : kSelfFilingSmtpDomains) {
        if (host == domain || host.endsWith(u'.' + domain))
            return true;
    }
    return false;
}

std::pair<QString, QString> ComposeService::signatureOf(const Account &account) const
{
    // An account with no configured signature gives two empty strings, which withSignature treats
    // as no block. The text is trimmed, so surrounding blank lines in the setting never reach the
    // body.
    const std::optional<MailSignature> signature = m_settings.signatureFor(account.id);
    if (!signature)
        return {QString(), QString()};
    return {signature->id(), signature->text().trimmed()};
}

void ComposeService::notifyLater()
{
    // Queued, so changed is emitted from the event loop after the current step returns rather than
    // from inside the running coroutine.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT changed(); }, Qt::QueuedConnection);
}

QCoro::Task<Account> ComposeService::account(QString accountId)
{
    // Reloads every account on each call. An unknown id throws MailException notFound, so each
    // operation that starts here fails for an account that has been removed.
    const QList<Account> accounts = co_await m_store.loadAccounts();
    for (const Account &stored : accounts) {
        if (stored.id == accountId)
            co_return stored;
    }
    throw MailException(MailErrorKind::notFound, QStringLiteral("no account ") + accountId);
}

QCoro::Task<std::optional<LocalFolder>> ComposeService::folderWithRole(QString accountId, FolderRole role)
{
    // Returns the first folder with the role, in the order the store lists them, or nullopt when
    // none has it.
    const QList<LocalFolder> folders = co_await m_store.folders(accountId);
    for (const LocalFolder &folder : folders) {
        if (folder.role == role)
            co_return folder;
    }
    co_return std::nullopt;
}

QCoro::Task<MessageContent> ComposeService::content(MessageRow row)
{
    // The stored body is used when there is one. Otherwise the engine opens the message, which may
    // need the server and may throw.
    std::optional<MessageContent> stored = co_await m_store.body(row.id);
    if (stored)
        co_return std::move(*stored);
    co_return co_await m_engine.openMessage(row);
}

QCoro::Task<QList<AttachmentFile>> ComposeService::files(MessageRow row, MessageContent content)
{
    // The list is shared between this frame and the callback, which the engine calls once for each
    // attachment. A message without attachments never reaches the engine.
    auto files = std::make_shared<QList<AttachmentFile>>();
    if (content.attachments.isEmpty())
        co_return *files;
    SyncEngine::AttachmentCallback collect = [files](AttachmentMeta meta, QByteArray bytes) {
        return collectFile(files, std::move(meta), std::move(bytes));
    };
    co_await m_engine.fetchAttachments(row, content.attachments, collect);
    co_return *files;
}

QCoro::Task<QList<InlineImage>> ComposeService::inlineImages(MessageRow row, MessageContent content)
{
    QList<InlineImage> images;
    // Only HTML that refers to "cid:" needs inline parts. A MailException from the engine leaves
    // the draft without pictures rather than failing the open.
    if (!content.html || !content.html->contains(QLatin1String("cid:")))
        co_return images;
    QMap<QString, QByteArray> bytes;
    try {
        bytes = co_await m_engine.inlineImages(row, content);
    } catch (const MailException &) {
        co_return images; // the draft opens without its pictures
    }
    // The engine stores the parts' descriptions when it had to read the body again.
    const std::optional<MessageContent> stored = co_await m_store.body(row.id);
    // Part descriptions stored by the engine are preferred over the ones in content, which may
    // lack them.
    const QList<AttachmentMeta> parts =
        stored && !stored->inlineParts.isEmpty() ? stored->inlineParts : content.inlineParts;
    for (const AttachmentMeta &part : parts) {
        // Parts without a content id, or whose bytes the engine did not return, are skipped. A
        // part with no type is given image/png.
        if (!part.contentId || !bytes.contains(*part.contentId))
            continue;
        const QString type = part.mimeType.isEmpty() ? QStringLiteral("image/png") : part.mimeType;
        images.append(InlineImage{*part.contentId, part.fileName, type, bytes.value(*part.contentId)});
    }
    co_return images;
}

// --- drafts -----------------------------------------------------------------------------------

Draft ComposeService::newDraft(const Account &account) const
{
    // The body is only the signature block, for example "\n\n-- \nSig", so the cursor line above
    // it stays empty.
    const auto [id, signature] = signatureOf(account);
    return Draft(account.id, withSignature(QString(), signature),
                 {.signatureId = id, .signature = signature});
}

QCoro::Task<Draft> ComposeService::replyDraft(MessageRow row, bool all)
{
    // own holds the lowercased address of every account, not just the replying one.
    const Account replying = co_await account(row.accountId);
    const QList<Account> accounts = co_await m_store.loadAccounts();
    QSet<QString> own;
    for (const Account &stored : accounts)
        own.insert(stored.email.toLower());

    QList<Address> to;
    // When the message came from one of the user's own accounts, the reply goes to its original To
    // minus own addresses. For example, with own a@x, a row from a@x to b@y and a@x gives to
    // [b@y]. Otherwise the reply goes to the sender.
    if (own.contains(row.from.address.toLower())) {
        for (const Address &address : row.to) {
            if (!own.contains(address.address.toLower()))
                to.append(address);
        }
    } else {
        to.append(row.from);
    }
    QList<Address> cc;
    // Reply-all Cc comes from the original To and Cc, skipping own addresses, addresses already in
    // To, duplicates and invalid ones. For example, To b@y with Cc b@y and c@z gives cc [c@z] when
    // b@y is already the reply's To.
    if (all) {
        QSet<QString> taken;
        for (const Address &address : to)
            taken.insert(address.address.toLower());
        for (const Address &address : row.to + row.cc) {
            const QString key = address.address.toLower();
            // Nothing the check before sending would refuse.
            if (own.contains(key) || taken.contains(key) || !isValidAddress(address.address))
                continue;
            taken.insert(key);
            cc.append(address);
        }
    }

    const MessageContent received = co_await content(row);
    const auto [signatureId, signature] = signatureOf(replying);
    const QString header = L10n::current().replyQuoteHeader(date(row.date), row.from.display());
    QStringList quoted;
    // Each line of the plain text gets "> ", and an empty line gets only ">". For example,
    // "hi\n\nbye" becomes "> hi\n>\n> bye" under the localized header line.
    for (const QString &line : plain(received).split(u'\n'))
        quoted.append(line.isEmpty() ? QStringLiteral(">") : QStringLiteral("> ") + line);
    const QString quote = header + u'\n' + quoted.join(u'\n');

    QString subject = row.subject.trimmed();
    if (!replyPattern().match(subject).hasMatch())
        subject = QStringLiteral("Re: ") + subject;

    // The thread: the parent's References (or its In-Reply-To), then its own id. Without the
    // parent's header (offline) the thread starts at the parent.
    std::optional<QString> parentId = row.messageId;
    QStringList references;
    // For example, a parent "<b@x>" whose References read "<a@x> <b@x>" gives ["<a@x>", "<b@x>"].
    // removeAll keeps the parent's id from appearing twice, and append puts it last.
    if (parentId) {
        const std::optional<QByteArray> parentHeader = co_await serverHeader(row);
        if (parentHeader) {
            const MimeMessage parsed = MimeMessage::parse(*parentHeader);
            references = messageIdsIn(parsed.header("References"));
            if (references.isEmpty())
                references = messageIdsIn(parsed.header("In-Reply-To")).mid(0, 1);
        }
        references.removeAll(*parentId);
        references.append(*parentId);
    }

    co_return Draft(replying.id, withSignature(quote, signature),
                    {.to = to,
                     .cc = cc,
                     .subject = subject,
                     .replyTo = row,
                     .mode = all ? ComposeMode::replyAll : ComposeMode::reply,
                     .inReplyTo = parentId,
                     .references = references,
                     .signatureId = signatureId,
                     .signature = signature,
                     .quoteMarker = header});
}

QCoro::Task<Draft> ComposeService::forwardDraft(MessageRow row)
{
    const Account forwarding = co_await account(row.accountId);
    const auto [signatureId, signature] = signatureOf(forwarding);
    const MessageContent received = co_await content(row);

    const AppLocalizations &l10n = L10n::current();
    const QString separator = QStringLiteral(": ");
    // The block lists the header line, From, Date and Subject, and To only when the original had
    // recipients there; Cc is not listed. Its first line is stored as the draft's quoteMarker.
    QStringList lines{l10n.text(texts::forwardedMessageHeader),
                      l10n.text(texts::forwardedFrom) + separator + row.from.toString(),
                      l10n.text(texts::forwardedDate) + separator + date(row.date),
                      l10n.text(texts::forwardedSubject) + separator + row.subject};
    if (!row.to.isEmpty()) {
        QStringList recipients;
        for (const Address &address : row.to)
            recipients.append(address.toString());
        lines.append(l10n.text(texts::forwardedTo) + separator + recipients.join(QStringLiteral(", ")));
    }
    const QString block = lines.join(u'\n');

    QString subject = row.subject.trimmed();
    if (!forwardPattern().match(subject).hasMatch())
        subject = QStringLiteral("Fwd: ") + subject;

    // Attachments are fetched and carried into the forward; inline images are not. With no
    // inReplyTo or references set, outgoing adds no threading headers to it.
    const QList<AttachmentFile> attachments = co_await files(row, received);
    co_return Draft(forwarding.id, withSignature(block + QStringLiteral("\n\n") + plain(received), signature),
                    {.subject = subject,
                     .attachments = attachments,
                     .replyTo = row,
                     .mode = ComposeMode::forward,
                     .signatureId = signatureId,
                     .signature = signature,
                     .quoteMarker = lines.first()});
}

QCoro::Task<Draft> ComposeService::openDraft(MessageRow row)
{
    // Reopens a saved draft. The body is the stored plain text as it is, with no signature added
    // again.
    const Account owner = co_await account(row.accountId);
    const MessageContent received = co_await content(row);
    std::optional<LocalFolder> folder;
    const QList<LocalFolder> folders = co_await m_store.folders(owner.id);
    for (const LocalFolder &stored : folders) {
        if (stored.id == row.folderId)
            folder = stored;
    }
    // Both may reach the server through the engine. An inline image failure leaves no images, but
    // an attachment fetch error propagates.
    const QList<InlineImage> images = co_await inlineImages(row, received);
    const QList<AttachmentFile> attachments = co_await files(row, received);

    DraftFields fields{.to = row.to,
                       .cc = row.cc,
                       .subject = row.subject,
                       .html = received.html,
                       .images = images,
                       .attachments = attachments};
    // A placeholder is no uid on the server, and a uid means nothing without its folder.
    if (folder && isServerUid(row.uid)) {
        fields.savedUid = row.uid;
        fields.savedPath = folder->path;
    }
    // The copy's own header holds what the row does not: Bcc, entries that were no address,
    // the thread of a reply and why the draft was opened. Offline, the row's fields stand.
    std::optional<QByteArray> own;
    // The header is fetched only when the row's folder is known; without the folder it stays
    // nullopt and the row's own fields are kept.
    if (folder)
        own = co_await serverHeader(row);
    QList<Address> bcc;
    if (own) {
        const MimeMessage header = MimeMessage::parse(*own);
        // Fields read from the copy's own header replace the row's To and Cc, and Bcc is known
        // only from it. References are taken only when In-Reply-To names a parent.
        fields.to = fieldAddresses(header, "To");
        fields.cc = fieldAddresses(header, "Cc");
        bcc = fieldAddresses(header, "Bcc");
        const QStringList parent = messageIdsIn(header.header("In-Reply-To"));
        if (!parent.isEmpty()) {
            fields.inReplyTo = parent.first();
            fields.references = messageIdsIn(header.header("References"));
        }
        const std::optional<ComposeMode> mode = modeNamed(header.header(kModeHeader).value_or(QString()));
        // A missing or unknown mode header falls back on In-Reply-To: with a parent the draft is a
        // reply, without one it is a new message.
        fields.mode = mode ? *mode : (parent.isEmpty() ? ComposeMode::newMessage : ComposeMode::reply);
    }
    Draft draft(owner.id, plain(received), std::move(fields));
    draft.bcc = bcc;
    co_return draft;
}

QCoro::Task<std::optional<QByteArray>> ComposeService::serverHeader(MessageRow row)
{
    // Gives nullopt for a placeholder uid, for a folder id no longer listed, and for any
    // MailException met while authenticating, connecting or fetching. account() runs outside the
    // try, so an unknown account still throws.
    if (!isServerUid(row.uid))
        co_return std::nullopt;
    const Account owner = co_await account(row.accountId);
    std::optional<LocalFolder> folder;
    const QList<LocalFolder> folders = co_await m_store.folders(owner.id);
    for (const LocalFolder &stored : folders) {
        if (stored.id == row.folderId)
            folder = stored;
    }
    if (!folder)
        co_return std::nullopt;
    std::unique_ptr<MailBackend> backend = m_backendFactory(kDefaultMailTimeout);
    std::optional<QByteArray> header;
    // The lambdas capture this frame's locals by reference; the frame lives until awaitFinally has
    // finished both of them.
    auto work = [&]() -> QCoro::Task<void> {
        try {
            const Credentials credentials = co_await m_authenticator.credentialsFor(owner);
            co_await backend->connect(owner.imap, credentials);
            header = co_await backend->fetchHeader(folder->path, row.uid);
        } catch (const MailException &) {
            // No header to read: the reply threads on what the stored row knows.
        }
    };
    auto disconnect = [&backend] { return quietDisconnect(*backend); };
    co_await awaitFinally(work, disconnect);
    co_return header;
}

// --- the Drafts folder --------------------------------------------------------------------------

QCoro::Task<LocalFolder> ComposeService::draftsFolder(QString accountId)
{
    // Lookup order: the folder the server marks as drafts, then a folder whose path equals the
    // "Drafts" path under the personal namespace (ignoring case), and only then a new folder.
    const Account owner = co_await account(accountId);
    const QList<LocalFolder> folders = co_await m_store.folders(owner.id);
    const std::optional<FolderNamespace> personal = co_await m_store.personalNamespace(owner.id);
    const QString name = QStringLiteral("Drafts");
    const QString path = personal ? personal->pathFor(name) : name;
    for (const LocalFolder &folder : folders) {
        if (folder.role == FolderRole::drafts)
            co_return folder;
    }
    // A folder of that name the server did not mark: drafts go there rather than beside it.
    for (const LocalFolder &folder : folders) {
        if (folder.path.compare(path, Qt::CaseInsensitive) == 0)
            co_return folder;
    }

    // The delimiter comes from the personal namespace when it names one, then from the first
    // listed folder, and otherwise is "/".
    QString delimiter = QStringLiteral("/");
    if (personal && !personal->delimiter.isEmpty())
        delimiter = personal->delimiter;
    else if (!folders.isEmpty())
        delimiter = folders.first().delimiter;
    // The folder is added locally with the drafts role first, its creation is queued, and the
    // outbox is flushed at once, so the server is asked right away.
    const RemoteFolder created{path, delimiter, FolderRole::drafts, {}};
    const qint64 folderId = co_await m_store.insertFolder(owner.id, created);
    CreateFolderPayload payload;
    payload.path = path;
    const PendingAction creation = pendingActionOf(owner.id, payload);
    const qint64 actionId = co_await m_store.enqueue(creation);
    co_await flushOutbox(owner);

    std::optional<QString> refusal;
    const QList<PendingAction> pending = co_await m_store.pending(owner.id);
    // Only this creation's error counts. A transient one, such as being offline, keeps the local
    // folder and the queued creation, so saves can still queue copies into it. A permanent one
    // drops both before the folder listeners are told.
    for (const PendingAction &action : pending) {
        if (action.id == actionId && action.error && !PendingQueue::isTransient(*action.error))
            refusal = action.error;
    }
    if (refusal) {
        // Nothing stays that would take drafts the server cannot file.
        co_await m_store.done(actionId, kNoError);
        co_await m_store.deleteFolderLocal(folderId);
    }
    // The callback is optional and runs both after a creation and after a refusal, so the lists
    // drop or show the folder.
    if (m_foldersChanged) {
        try {
            co_await m_foldersChanged();
        } catch (...) {
            // The folder lists catch up at their next reload.
        }
    }
    // The error's kind comes from its stored name, with server as the fallback when the name is
    // not a known kind.
    if (refusal)
        throw DraftsFolderRefused(mailErrorKindFromName(*refusal).value_or(MailErrorKind::server),
                                  QStringLiteral("the server refused to create ") + path);
    // Folders are reread so that the returned folder is the stored one. A folder that has vanished
    // meanwhile throws notFound.
    const QList<LocalFolder> now = co_await m_store.folders(owner.id);
    for (const LocalFolder &folder : now) {
        if (folder.id == folderId)
            co_return folder;
    }
    throw MailException(MailErrorKind::notFound, QStringLiteral("no folder ") + path);
}

QCoro::Task<void> ComposeService::listCopy(const Draft &draft, const Account &owner, const LocalFolder &drafts,
                                           const QByteArray &bytes, const QString &messageId,
                                           QList<qint64> gone)
{
    // Uids deleted on the server are removed from the local list first. A copy without a known uid
    // is then not listed at all, and a later sync picks it up.
    if (!gone.isEmpty())
        co_await m_store.removeUids(drafts.id, gone);
    if (!draft.savedUid)
        co_return;
    MessageHeader header;
    header.uid = *draft.savedUid;
    header.from = Address{owner.displayName, owner.email};
    header.to = draft.to;
    header.cc = draft.cc;
    header.subject = draft.subject;
    header.date = QDateTime::currentMSecsSinceEpoch();
    // The listed header uses the current time as its date, draft and seen flags, and the size of
    // the rendered bytes, so it shows before the next sync.
    header.flags = MailFlags{MailFlag::draft, MailFlag::seen};
    header.hasAttachments = !draft.attachments.isEmpty();
    header.size = bytes.size();
    if (!messageId.isEmpty())
        header.messageId = messageId;
    const QList<MessageHeader> headers{header};
    co_await m_store.upsertHeaders(drafts.id, headers);
}

// --- saving -----------------------------------------------------------------------------------

QCoro::Task<void> ComposeService::afterPrevious(const Draft *draft, std::shared_ptr<Gate> gate)
{
    // This call's gate becomes the draft's tail, and the call waits on the previous tail. Saves
    // and sends of one Draft object therefore run in call order. The key is the object's address,
    // so two drafts with equal content form separate chains.
    const std::shared_ptr<Gate> previous = std::exchange(m_draftTails[draft], gate);
    if (previous)
        co_await *previous;
}

QCoro::Task<void> ComposeService::saveDraft(std::shared_ptr<Draft> draft)
{
    // Busy covers the wait for earlier turns as well, so whenIdle also waits for queued turns.
    const Busy busy(this);
    const Draft *key = draft.get();
    auto gate = std::make_shared<Gate>();
    co_await afterPrevious(key, gate);
    auto work = [this, &draft] { return doSave(draft); };
    auto openNext = [this, key, &gate] { endTurn(key, gate); };
    // endTurn runs as the finally step, so the next turn opens even when doSave throws.
    co_await awaitFinally(work, openNext);
}

void ComposeService::endTurn(const Draft *draft, const std::shared_ptr<Gate> &gate)
{
    // The map entry is removed only while this gate is still the tail. For example, A sets tail
    // gA, then B sets gB and waits on gA. When A ends it opens gA but leaves the entry, because
    // the tail is gB.
    gate->open();
    if (m_draftTails.value(draft) == gate)
        m_draftTails.remove(draft);
}

QCoro::Task<void> ComposeService::settle(qint64 actionId)
{
    // Rechecks after each finish, because a new drain may have picked the action up again before
    // this resumes.
    while (m_queue.isRunning(actionId))
        co_await m_queue.finished(actionId);
}

QCoro::Task<void> ComposeService::doSave(std::shared_ptr<Draft> draft)
{
    const Account owner = co_await account(draft->accountId);
    // A draft that isBlank reports as blank, given its signature, is not saved. A fresh draft
    // holding only its signature therefore leaves no copy.
    if (draft->isBlank(draft->signature))
        co_return;
    // A refused Drafts folder throws here, and the save fails before anything is built.
    const std::optional<LocalFolder> drafts = co_await draftsFolder(owner.id);

    QList<std::pair<QByteArray, QString>> extra;
    // The mode header lets openDraft make a reopened reply or forward one again; a new message
    // carries none.
    if (draft->mode != ComposeMode::newMessage)
        extra.append({QByteArray(kModeHeader), modeName(draft->mode)});
    const MimeMessage built = buildDraftMimeMessage(outgoing(*draft, owner, true), extra);
    const QByteArray bytes = built.render();
    // The Message-ID of the rendered copy is how later saves and sends find this copy when the
    // server reports no uid for it.
    const QString messageId = built.header("Message-ID").value_or(QString()).trimmed();
    const MailFlags flags{MailFlag::draft, MailFlag::seen};

    std::unique_ptr<MailBackend> backend = m_backendFactory(kDefaultMailTimeout);
    // Any MailException while authenticating, connecting or appending turns the save into a queued
    // copy. Errors from adopting or queueing are not caught here and fail the save.
    auto work = [&]() -> QCoro::Task<void> {
        std::optional<qint64> newUid;
        bool filed = false;
        try {
            const Credentials credentials = co_await m_authenticator.credentialsFor(owner);
            co_await backend->connect(owner.imap, credentials);
            newUid = co_await backend->append(drafts->path, bytes, flags);
            filed = true;
        } catch (const MailException &) {
            // Not reachable: the copy is queued instead.
        }
        if (filed)
            co_await adoptFiledCopy(*draft, owner, *drafts, *backend, newUid, bytes, messageId);
        else
            co_await queueCopy(*draft, owner, *drafts, bytes, messageId);
    };
    auto disconnect = [&backend] { return quietDisconnect(*backend); };
    co_await awaitFinally(work, disconnect);
}

QCoro::Task<void> ComposeService::queueCopy(Draft &draft, const Account &owner, const LocalFolder &drafts,
                                            const QByteArray &bytes, const QString &messageId)
{
    // The queued copy it follows stays until this one is queued in its place.
    AppendPayload payload;
    payload.path = drafts.path;
    payload.data = bytes;
    payload.flags = {MailFlag::draft, MailFlag::seen};
    // When the draft already has a copy on the server, the queued append names it as the one to
    // replace. savedPath defaults to the current Drafts path.
    if (draft.savedUid) {
        draft.savedPath = draft.savedPath.value_or(drafts.path);
        payload.replaceUid = *draft.savedUid;
        payload.replacePath = *draft.savedPath;
    }
    const PendingAction action = pendingActionOf(owner.id, payload);
    std::optional<qint64> id;
    // An empty list from replaceAction leaves pendingId unset, so the next save enqueues afresh.
    if (draft.pendingId) {
        co_await settle(*draft.pendingId);
        const QList<PendingAction> replacements{action};
        const QList<qint64> ids = co_await m_store.replaceAction(*draft.pendingId, replacements);
        if (!ids.isEmpty())
            id = ids.first();
    } else {
        id = co_await m_store.enqueue(action);
    }
    draft.pendingId = id;
    // A drain may file it at any time; the next save that reaches the server finds it.
    if (!messageId.isEmpty() && !draft.copyMessageIds.contains(messageId))
        draft.copyMessageIds.append(messageId);
}

QCoro::Task<void> ComposeService::adoptFiledCopy(Draft &draft, const Account &owner, const LocalFolder &drafts,
                                            MailBackend &backend, std::optional<qint64> newUid,
                                            const QByteArray &bytes, const QString &messageId)
{
    // The old state is kept before it is overwritten, so the old copies can still be found and
    // deleted.
    const std::optional<qint64> oldUid = draft.savedUid;
    const QString oldPath = draft.savedPath.value_or(drafts.path);
    const std::optional<qint64> oldPending = draft.pendingId;
    // The new copy is on the server: it is the draft's copy from here on.
    draft.savedUid = newUid;
    draft.savedPath = drafts.path;
    draft.pendingId.reset();
    // The old queued copy is dropped once any running drain has finished. If a drain already filed
    // it, its Message-ID in copyMessageIds finds it below.
    if (oldPending) {
        co_await settle(*oldPending);
        co_await m_store.done(*oldPending, kNoError);
    }
    QList<qint64> staleInDrafts;
    QList<qint64> staleElsewhere;
    // The old uid is stale unless it is the same uid in the same folder. For example, old uid 7 in
    // Drafts with new uid 9 gives staleInDrafts [7]. A draft opened from another folder puts its
    // old uid in staleElsewhere instead.
    if (oldUid && !(oldUid == newUid && oldPath == drafts.path))
        (oldPath == drafts.path ? staleInDrafts : staleElsewhere).append(*oldUid);
    // Earlier copies without a known uid; each one searched leaves this list.
    QStringList unsearched = draft.copyMessageIds;
    // The new copy's own id is removed so that the search for stray copies never deletes it.
    unsearched.removeAll(messageId);
    // When the server gave no uid, the new copy is looked up by its Message-ID, and the last hit
    // becomes savedUid.
    bool newCopyUnknown = !newUid && !messageId.isEmpty();
    QList<qint64> found;
    try {
        if (newCopyUnknown) {
            QStringList own{messageId};
            QList<qint64> mine;
            co_await findCopies(backend, drafts.path, &own, &mine);
            if (!mine.isEmpty()) {
                draft.savedUid = mine.last();
                newCopyUnknown = false;
            }
        }
        co_await findCopies(backend, drafts.path, &unsearched, &found);
    } catch (const MailException &) {
    }
    draft.copyMessageIds = unsearched;
    if (newCopyUnknown)
        draft.copyMessageIds.append(messageId); // found by a later save
    // Every copy found other than the current saved one is deleted from Drafts with the old uid.
    for (qint64 uid : std::as_const(found)) {
        if (uid != draft.savedUid && !staleInDrafts.contains(uid))
            staleInDrafts.append(uid);
    }
    QList<qint64> deletedInDrafts;
    try {
        // deletedInDrafts is set only after the Drafts deletion succeeds. A failure there leaves
        // both lists full. A failure in the other folder leaves only staleElsewhere, and the
        // leftovers are queued below.
        if (!staleInDrafts.isEmpty())
            co_await backend.deletePermanently(drafts.path, staleInDrafts);
        deletedInDrafts = std::exchange(staleInDrafts, {});
        if (!staleElsewhere.isEmpty())
            co_await backend.deletePermanently(oldPath, staleElsewhere);
        staleElsewhere.clear();
    } catch (const MailException &) {
    }
    // Copies that could not be deleted now: a queued deletion, never a second append.
    if (!staleInDrafts.isEmpty())
        co_await m_store.enqueue(deletion(owner.id, drafts.path, staleInDrafts));
    if (!staleElsewhere.isEmpty())
        co_await m_store.enqueue(deletion(owner.id, oldPath, staleElsewhere));
    // Only the uids actually deleted are removed from the list; uids queued for deletion stay
    // listed until their action runs.
    co_await listCopy(draft, owner, drafts, bytes, messageId, deletedInDrafts);
}

// --- sending ----------------------------------------------------------------------------------

QCoro::Task<SendResult> ComposeService::send(std::shared_ptr<Draft> draft)
{
    // Takes its turn in the same per-draft chain as saveDraft, so a send waits for any save of the
    // same draft that is still running.
    const Busy busy(this);
    const Draft *key = draft.get();
    auto gate = std::make_shared<Gate>();
    co_await afterPrevious(key, gate);
    auto work = [this, &draft] { return doSend(draft); };
    auto openNext = [this, key, &gate] { endTurn(key, gate); };
    co_return co_await awaitFinally(work, openNext);
}

QCoro::Task<SendResult> ComposeService::doSend(std::shared_ptr<Draft> draft)
{
    const Account owner = co_await account(draft->accountId);
    const OutgoingMessage message = outgoing(*draft, owner);
    // A message without recipients throws before anything is queued or changed.
    if (message.recipients().isEmpty())
        throw std::invalid_argument("no recipients");

    const QList<LocalFolder> folders = co_await m_store.folders(owner.id);
    std::optional<QString> sentPath;
    std::optional<QString> draftsPath;
    // The first folder with each role is used.
    for (const LocalFolder &folder : folders) {
        if (folder.role == FolderRole::sent && !sentPath)
            sentPath = folder.path;
        if (folder.role == FolderRole::drafts && !draftsPath)
            draftsPath = folder.path;
    }
    if (savesSentCopy(owner))
        sentPath.reset();
    // The draft's own saved path is preferred over the account's Drafts folder.
    const std::optional<QString> draftPath = draft->savedPath ? draft->savedPath : draftsPath;

    SendPayload payload;
    payload.message = encodeOutgoing(message);
    payload.sentPath = sentPath;
    if (draft->savedUid && draftPath) {
        payload.draftUid = *draft->savedUid;
        payload.draftPath = *draftPath;
    }
    const PendingAction action = pendingActionOf(owner.id, payload);
    qint64 id = 0;
    if (draft->pendingId) {
        // The queued draft copy gives way to the send in one step: never neither, never both.
        co_await settle(*draft->pendingId);
        const QList<PendingAction> replacements{action};
        const QList<qint64> ids = co_await m_store.replaceAction(*draft->pendingId, replacements);
        // An empty result gives id 0.
        id = ids.value(0);
    } else {
        id = co_await m_store.enqueue(action);
    }
    // The copies are the send's now: it deletes the saved one, its flush the others. The list
    // shows the saved one no longer.
    if (draft->savedUid && draftPath) {
        // The saved copy's local entry is found by path, because the payload knows the folder only
        // by its path.
        for (const LocalFolder &folder : folders) {
            if (folder.path == *draftPath) {
                const QList<qint64> uids{*draft->savedUid};
                co_await m_store.removeUids(folder.id, uids);
                break;
            }
        }
    }
    // The stray ids are taken before the bookkeeping is cleared. The draft then owns no copy, and
    // a later save of it starts fresh.
    const QStringList strayCopies = draft->copyMessageIds;
    draft->pendingId.reset();
    draft->savedUid.reset();
    draft->savedPath.reset();
    draft->copyMessageIds.clear();

    co_await flushOutbox(owner, strayCopies);
    // A send still pending after the flush counts as queued, whether it waits on a transient error
    // or failed for good; otherwise it is reported as sent.
    const QList<PendingAction> pending = co_await m_store.pending(owner.id);
    for (const PendingAction &queued : pending) {
        if (queued.id == id)
            co_return SendResult::queued;
    }
    co_return SendResult::sent;
}

QCoro::Task<void> ComposeService::flushOutbox(Account account, QStringList strayCopyIds)
{
    // Stray draft copies are searched for and deleted before the queue runs, on the same
    // connection.
    const Busy busy(this);
    std::unique_ptr<MailBackend> backend = m_backendFactory(kDefaultMailTimeout);
    auto work = [&]() -> QCoro::Task<void> {
        try {
            const Credentials credentials = co_await m_authenticator.credentialsFor(account);
            co_await backend->connect(account.imap, credentials);
            if (!strayCopyIds.isEmpty()) {
                const std::optional<LocalFolder> drafts =
                    co_await folderWithRole(account.id, FolderRole::drafts);
                QList<qint64> found;
                try {
                    // A failed search still leaves the hits found before the failure in found, and
                    // those are deleted.
                    if (drafts)
                        co_await findCopies(*backend, drafts->path, &strayCopyIds, &found);
                } catch (const MailException &) {
                }
                try {
                    if (!found.isEmpty())
                        co_await backend->deletePermanently(drafts->path, found);
                } catch (const MailException &) {
                    // Extra copies stay in Drafts; the queue still runs.
                }
            }
            co_await m_queue.run(account, *backend);
        } catch (const MailException &) {
            // Mail errors are swallowed: the queue keeps what it could not send for a later drain.
        }
    };
    auto disconnect = [&backend] { return quietDisconnect(*backend); };
    co_await awaitFinally(work, disconnect);
    // Listeners are told after every flush, whatever happened in it.
    notifyLater();
}

// --- the outbox -------------------------------------------------------------------------------

QCoro::Task<QList<OutboxItem>> ComposeService::outbox()
{
    // Lists every queued send that has an id, across all accounts. A stored error gives its kind,
    // and a non-transient one marks the item failed. A payload outboxFields cannot read is shown
    // as unreadable and failed, with no subject or recipients.
    QList<OutboxItem> items;
    const QList<Account> accounts = co_await m_store.loadAccounts();
    for (const Account &owner : accounts) {
        const QList<PendingAction> actions = co_await m_store.pending(owner.id);
        for (const PendingAction &action : actions) {
            if (action.kind != PendingActionKind::send || !action.id)
                continue;
            OutboxItem item;
            item.id = *action.id;
            if (action.error) {
                item.errorKind = mailErrorKindFromName(*action.error);
                item.failed = !PendingQueue::isTransient(*action.error);
            }
            const auto fields = outboxFields(action);
            if (fields) {
                item.subject = fields->first;
                item.recipients = fields->second;
            } else {
                item.unreadable = true;
                item.failed = true;
            }
            items.append(std::move(item));
        }
    }
    co_return items;
}

QCoro::Task<std::optional<PendingAction>> ComposeService::findAction(qint64 actionId)
{
    const QList<Account> accounts = co_await m_store.loadAccounts();
    for (const Account &owner : accounts) {
        const QList<PendingAction> actions = co_await m_store.pending(owner.id);
        for (const PendingAction &action : actions) {
            // Only a send with that id counts, so resend and discard never act on other kinds of
            // actions.
            if (action.id == actionId && action.kind == PendingActionKind::send)
                co_return action;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<void> ComposeService::resend(qint64 actionId)
{
    const Busy busy(this);
    const std::optional<PendingAction> found = co_await findAction(actionId);
    if (!found)
        co_return;
    // A drain here may be sending it right now; afterwards it is sent, failed or waiting.
    co_await settle(actionId);
    // The claim makes this process the only one handling the action until it is released or
    // replaced.
    const ClaimResult claim = co_await m_store.claim(actionId);
    if (claim != ClaimResult::claimed) {
        notifyLater(); // sent meanwhile, or another process is sending it
        co_return;
    }
    // The claimed action is replaced by a copy of its payload. The claim is released only if that
    // replacement fails, and on success the outbox is flushed so the copy is sent at once.
    const PendingAction again = queuedAction(found->accountId, PendingActionKind::send, found->payload);
    auto requeue = [&]() -> QCoro::Task<void> {
        const QList<PendingAction> replacements{again};
        co_await m_store.replaceAction(actionId, replacements);
    };
    auto release = [this, actionId] { return releaseQuietly(actionId); };
    co_await awaitOnFailure(requeue, release);
    const Account owner = co_await account(found->accountId);
    co_await flushOutbox(owner);
}

QCoro::Task<void> ComposeService::discard(qint64 actionId)
{
    const Busy busy(this);
    const std::optional<PendingAction> found = co_await findAction(actionId);
    if (found) {
        co_await settle(actionId);
        // Only a claimed send is dropped. If dropping it fails, the claim is released and
        // listeners are told. Listeners are told again at the end in every case, including when no
        // such send exists.
        const ClaimResult claim = co_await m_store.claim(actionId);
        if (claim == ClaimResult::claimed) {
            auto drop = [this, actionId] { return m_store.done(actionId, kNoError); };
            auto release = [this, actionId]() -> QCoro::Task<void> {
                co_await releaseQuietly(actionId);
                notifyLater();
            };
            co_await awaitOnFailure(drop, release);
        }
    }
    notifyLater();
}

QCoro::Task<void> ComposeService::releaseQuietly(qint64 actionId)
{
    try {
        co_await m_store.release(actionId);
    } catch (...) {
        // The claim's lease runs out by itself; the failure before this is the one reported.
    }
}

QCoro::Task<QStringList> ComposeService::suggest(QString typed)
{
    // Blank input gives no suggestions without asking the store. Otherwise the typed text goes to
    // the store untrimmed.
    if (typed.trimmed().isEmpty())
        co_return QStringList();
    co_return co_await m_store.knownAddresses(typed);
}

// --- copies of a draft on another account ------------------------------------------------------

DraftCopies ComposeService::detachCopies(Draft &draft)
{
    // Moves the draft's copy bookkeeping into a DraftCopies, so the draft owns nothing on its old
    // account. The result is what releaseCopies takes to remove those copies.
    DraftCopies copies{draft.accountId, draft.savedUid, draft.savedPath, draft.pendingId,
                       draft.copyMessageIds};
    draft.savedUid.reset();
    draft.savedPath.reset();
    draft.pendingId.reset();
    draft.copyMessageIds.clear();
    return copies;
}

QCoro::Task<void> ComposeService::releaseCopies(DraftCopies copies)
{
    const Busy busy(this);
    co_await doRelease(std::move(copies));
}

QCoro::Task<void> ComposeService::doRelease(DraftCopies copies)
{
    // Nothing is done when the copies report themselves empty.
    if (copies.isEmpty())
        co_return;
    const Account owner = co_await account(copies.accountId);
    // Without a saved path, the account's Drafts folder is assumed. If that is missing too, the
    // saved copy is not deleted.
    std::optional<QString> path = copies.savedPath;
    if (!path) {
        const std::optional<LocalFolder> drafts = co_await folderWithRole(owner.id, FolderRole::drafts);
        if (drafts)
            path = drafts->path;
    }
    if (copies.pendingId) {
        co_await settle(*copies.pendingId);
        // Dropped; filed by a drain meanwhile, it is found by its Message-ID below.
        co_await m_store.done(*copies.pendingId, kNoError);
    }
    // The deletion is queued rather than run directly, and the flush below runs it along with the
    // search for copies by Message-ID.
    if (copies.savedUid && path) {
        const QList<qint64> uids{*copies.savedUid};
        co_await m_store.enqueue(deletion(owner.id, *path, uids));
    }
    co_await flushOutbox(owner, copies.messageIds);
}

QCoro::Task<void> ComposeService::whenIdle()
{
    // Returns at once when no Busy is alive. Otherwise it waits on a gate that the last Busy to
    // end opens.
    if (m_busy == 0)
        co_return;
    auto gate = std::make_shared<Gate>();
    m_idleWaiters.push_back(gate);
    co_await *gate;
}

} // namespace pelnor
