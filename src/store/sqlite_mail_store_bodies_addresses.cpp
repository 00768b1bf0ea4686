// SqliteMailStore on stored bodies, the address book for address suggestions (addresses,
// address_accounts) and the senders whose remote pictures load (image_senders,
// image_sender_accounts).

#include "store/html_text.h"
#include "store/sqlite_store_internal.h"

#include <algorithm>

namespace pelnor {

using namespace store_sql;

namespace {

// When the plain text is missing or only whitespace, the HTML's text stands in; otherwise the
// plain text alone is used, even if HTML exists. The file names of the attachments passed in
// follow, one per line, and the whole is lowercased for matching.
QString bodySearchText(const MessageContent &content, const QList<AttachmentMeta> &attachments)
{
    QStringList pieces;
    const bool textBlank = !content.text || content.text->trimmed().isEmpty();
    if (textBlank && content.html)
        pieces.append(htmlToText(*content.html));
    else if (content.text)
        pieces.append(*content.text);
    for (const AttachmentMeta &attachment : attachments)
        pieces.append(attachment.fileName);
    return pieces.join(u'\n').toLower();
}

// The list row's third line: one line of small type, so the start of the text is enough.
constexpr qsizetype kPreviewChars = 200;

// Makes the same choice between text and HTML as bodySearchText; plain text is simplified, so runs
// of whitespace and line breaks become single spaces on the one line.
QString previewOf(const MessageContent &content)
{
    const bool textBlank = !content.text || content.text->trimmed().isEmpty();
    const QString text = textBlank ? htmlToText(content.html.value_or(QString())) : content.text->simplified();
    qsizetype length = std::min(text.size(), kPreviewChars);
    // Cut at 200 UTF-16 units; if the last kept unit, at index 199, opens a surrogate pair, only
    // 199 are kept, so the pair is dropped whole.
    if (length < text.size() && text.at(length - 1).isHighSurrogate())
        --length; // never half a character
    return text.left(length).trimmed();
}

// The newline puts the name at the start of a line, so knownAddresses, searching for a newline
// followed by the typed text, matches names that begin with it.
QString addressSearchText(const QString &address, const QString &name)
{
    return (address + u'\n' + name).toLower();
}

} // namespace

namespace store_sql {

AddressCounter::AddressCounter(Database &db, QString accountId)
    : m_db(db), m_accountId(std::move(accountId))
{
}

// Addresses that normalise to empty are skipped. m_order keeps first-sighting order for write,
// uses counts every call, and a non-empty name replaces the one held: seen as Ann, then unnamed,
// then Anne gives uses 3 and name Anne.
void AddressCounter::count(const Address &seen)
{
    const QString address = normalisedAddress(seen.address);
    if (address.isEmpty())
        return;
    auto found = m_seen.find(address);
    if (found == m_seen.end()) {
        found = m_seen.insert(address, Seen());
        m_order.append(address);
    }
    ++found->uses;
    if (!seen.name.isEmpty())
        found->name = seen.name;
}

void AddressCounter::write()
{
    if (m_order.isEmpty())
        return;
    // The statements are cached on the connection and reset after each exec, so the next address
    // can bind and run them again.
    StoreConnection &connection = storeConnection(m_db);
    const StoreConnection::Cached linking =
        connection.cached("INSERT OR IGNORE INTO address_accounts (address, account_id) VALUES (?, ?)");
    const StoreConnection::Cached reading = connection.cached("SELECT name FROM addresses WHERE address = ?");
    const StoreConnection::Cached updating = connection.cached(
        "UPDATE addresses SET uses = uses + ?, name = ?, search_text = ? WHERE address = ?");
    const StoreConnection::Cached inserting =
        connection.cached("INSERT INTO addresses (address, name, uses, search_text) VALUES (?, ?, ?, ?)");
    Statement &link = *linking;
    Statement &stored = *reading;
    Statement &update = *updating;
    Statement &insert = *inserting;
    for (const QString &address : std::as_const(m_order)) {
        const Seen &seen = m_seen[address];
        bindText(link, 1, address);
        bindText(link, 2, m_accountId);
        link.exec();
        link.reset();

        // Reading the stored row first tells an update from an insert.
        bindText(stored, 1, address);
        std::optional<QString> storedName;
        if (stored.executeStep())
            storedName = textColumn(stored, 0);
        stored.reset();
        // A batch that saw the address only without a name keeps the stored name rather than
        // blanking it.
        const QString name = seen.name.isEmpty() ? storedName.value_or(QString()) : seen.name;
        if (storedName) {
            // uses is added to the stored count, not written over it: a stored 5 plus 2 sightings
            // gives 7.
            bindInt(update, 1, seen.uses);
            bindText(update, 2, name);
            bindText(update, 3, addressSearchText(address, name));
            bindText(update, 4, address);
            update.exec();
            update.reset();
            continue;
        }
        bindText(insert, 1, address);
        bindText(insert, 2, name);
        bindInt(insert, 3, seen.uses);
        bindText(insert, 4, addressSearchText(address, name));
        insert.exec();
        insert.reset();
    }
    // Cleared so that a later write adds only sightings counted after this one, never the same
    // ones twice.
    m_seen.clear();
    m_order.clear();
}

} // namespace store_sql

QCoro::Task<void> SqliteMailStore::saveBody(qint64 messageId, MessageContent content)
{
    // The preview is known only once a body is stored; the lists show it from then on, so a
    // changed preview is a change of the message row.
    auto job = inTransaction<bool>([messageId, content](Database &db) {
        // Attachments with a content id and inline parts without one are not stored; the rest
        // share one JSON array that readBody splits back by the same test. Only the kept
        // attachments feed the search text.
        QList<AttachmentMeta> attachments;
        Json described = Json::array();
        for (const AttachmentMeta &attachment : content.attachments) {
            if (attachment.contentId)
                continue;
            attachments.append(attachment);
            described.push_back(attachment.toJson());
        }
        for (const AttachmentMeta &part : content.inlineParts) {
            if (part.contentId)
                described.push_back(part.toJson());
        }
        const std::string attachmentsJson = described.dump();
        const QString searchText = bodySearchText(content, attachments);

        // Each opening saves a body: its statements are prepared once.
        StoreConnection &connection = storeConnection(db);
        const StoreConnection::Cached update = connection.cached(
            "UPDATE bodies SET text = ?, html = ?, attachments = ?, search_text = ? WHERE message_id = ?");
        // Both statements take the body's columns in the same order.
        const auto bindBody = [&](SQLite::Statement &statement) {
            bindText(statement, 1, content.text);
            bindText(statement, 2, content.html);
            statement.bind(3, attachmentsJson);
            bindText(statement, 4, searchText);
            bindInt(statement, 5, messageId);
        };
        bindBody(*update);
        // exec returns the number of changed rows; 0 means the message has no body yet, so the
        // insert is prepared and run only then.
        if (update->exec() == 0) {
            const StoreConnection::Cached insert = connection.cached(
                "INSERT INTO bodies (text, html, attachments, search_text, message_id) VALUES (?, ?, ?, ?, ?)");
            bindBody(*insert);
            insert->exec();
        }

        const StoreConnection::Cached preview =
            connection.cached("UPDATE messages SET preview = ? WHERE id = ? AND preview <> ?");
        const QString text = previewOf(content);
        bindText(*preview, 1, text);
        bindInt(*preview, 2, messageId);
        bindText(*preview, 3, text);
        return preview->exec() > 0;
    }, Durability::serverCopy);
    const bool previewChanged = co_await job;
    if (previewChanged)
        notifyChanged();
}

namespace {

std::optional<MessageContent> readBody(Database &db, qint64 messageId)
{
    const StoreConnection::Cached select =
        storeConnection(db).cached("SELECT text, html, attachments FROM bodies WHERE message_id = ?");
    bindInt(*select, 1, messageId);
    // No row means no body was saved for this message.
    if (!select->executeStep())
        return std::nullopt;
    MessageContent content;
    content.text = optionalTextColumn(*select, 0);
    content.html = optionalTextColumn(*select, 1);
    decodeJsonColumn(*select, 2, [&content](const Json &json) {
        requireArray(json);
        for (const Json &item : json) {
            requireObject(item);
            const AttachmentMeta meta = AttachmentMeta::fromJson(item);
            (meta.contentId ? content.inlineParts : content.attachments).append(meta);
        }
        return true;
    });
    return content;
}

} // namespace

QCoro::Task<std::optional<MessageContent>> SqliteMailStore::body(qint64 messageId)
{
    auto job = onDatabase<std::optional<MessageContent>>(
        [messageId](Database &db) { return readBody(db, messageId); });
    co_return co_await job;
}

QCoro::Task<MailStore::StoredOpening> SqliteMailStore::bodyAndFolder(qint64 messageId, qint64 folderId)
{
    // The body and the folder are read in one job, with the folder counts skipped.
    auto job = onDatabase<StoredOpening>([messageId, folderId](Database &db) {
        StoredOpening stored;
        stored.body = readBody(db, messageId);
        stored.folder = readFolder(db, folderId, FolderCounts::skip);
        return stored;
    });
    co_return co_await job;
}

QCoro::Task<QStringList> SqliteMailStore::knownAddresses(QString typed)
{
    auto job = onDatabase<QStringList>([typed](Database &db) {
        const QString text = typed.trimmed().toLower();
        QString pattern;
        for (const QChar c : text) {
            // Backslash, % and _ are escaped so that LIKE, with backslash as its escape, takes
            // them literally, and the trailing % makes the address a prefix match: typed text Jo_
            // with spaces around it becomes the pattern jo\_%. Empty input gives % and so the
            // twenty most used addresses.
            if (c == u'\\' || c == u'%' || c == u'_')
                pattern += u'\\';
            pattern += c;
        }
        pattern += u'%';
        Statement select(db, "SELECT address, name FROM addresses WHERE address LIKE ? ESCAPE '\\'"
                             " OR instr(search_text, ?) > 0 ORDER BY uses DESC, address LIMIT 20");
        bindText(select, 1, pattern);
        // The second arm matches names that begin with the typed text, through the newline that
        // addressSearchText puts before the name.
        bindText(select, 2, QStringLiteral("\n") + text);
        QStringList suggestions;
        while (select.executeStep()) {
            const QString address = textColumn(select, 0);
            const QString name = cleanPersonalName(textColumn(select, 1));
            // Shown as Name <address> when a cleaned name remains, else as the bare address.
            suggestions.append(name.isEmpty() ? address
                                              : name + QStringLiteral(" <") + address + u'>');
        }
        return suggestions;
    });
    co_return co_await job;
}

QCoro::Task<bool> SqliteMailStore::imagesAllowed(QString sender)
{
    auto job = onDatabase<bool>([sender](Database &db) {
        Statement select(db, "SELECT 1 FROM image_senders WHERE address = ?");
        // Normalised as allowImages stores it, so the lookup and the stored row agree.
        bindText(select, 1, normalisedAddress(sender));
        return select.executeStep();
    });
    co_return co_await job;
}

QCoro::Task<void> SqliteMailStore::allowImages(QString sender, QString accountId)
{
    // Both inserts ignore duplicates, so allowing a sender again only adds the link for a new
    // account; that link is what lets deleteAccount drop senders that no remaining account has. It
    // runs with inTransaction, not change, so no change event follows.
    auto job = inTransaction<void>([sender, accountId](Database &db) {
        const QString address = normalisedAddress(sender);
        Statement allow(db, "INSERT OR IGNORE INTO image_senders (address) VALUES (?)");
        bindText(allow, 1, address);
        allow.exec();
        Statement link(db, "INSERT OR IGNORE INTO image_sender_accounts (address, account_id)"
                           " VALUES (?, ?)");
        bindText(link, 1, address);
        bindText(link, 2, accountId);
        link.exec();
    });
    co_await job;
}

} // namespace pelnor
