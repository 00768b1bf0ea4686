#include "store/sqlite_mail_store.h"

#include "store/html_text.h"
#include "store/placeholder_uid.h"
#include "store/store_errors.h"
#include "store/store_schema.h"

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QDateTime>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace pelnor {

namespace {

using SQLite::Database;
using SQLite::Statement;

// --- binding and reading --------------------------------------------------------------------

std::string utf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void bindText(Statement &statement, int index, const QString &text)
{
    statement.bind(index, utf8(text));
}

void bindText(Statement &statement, int index, const std::optional<QString> &text)
{
    if (text)
        statement.bind(index, utf8(*text));
    else
        statement.bind(index);
}

void bindInt(Statement &statement, int index, qint64 value)
{
    statement.bind(index, static_cast<int64_t>(value));
}

[[noreturn]] void nullColumn(const Statement &statement, int index)
{
    throw StoreFormatError(std::string("Missing value in column ")
                           + statement.getColumnName(index));
}

std::string rawText(const Statement &statement, int index)
{
    const SQLite::Column column = statement.getColumn(index);
    const char *text = column.getText();
    const int size = column.getBytes();
    return std::string(text, static_cast<size_t>(size));
}

QString textColumn(const Statement &statement, int index)
{
    if (statement.isColumnNull(index))
        nullColumn(statement, index);
    const SQLite::Column column = statement.getColumn(index);
    const char *text = column.getText();
    const int size = column.getBytes();
    return QString::fromUtf8(text, size);
}

std::optional<QString> optionalTextColumn(const Statement &statement, int index)
{
    if (statement.isColumnNull(index))
        return std::nullopt;
    return textColumn(statement, index);
}

qint64 intColumn(const Statement &statement, int index)
{
    if (statement.isColumnNull(index))
        nullColumn(statement, index);
    return statement.getColumn(index).getInt64();
}

std::optional<qint64> optionalIntColumn(const Statement &statement, int index)
{
    if (statement.isColumnNull(index))
        return std::nullopt;
    return statement.getColumn(index).getInt64();
}

// Thrown by the decoders below for JSON of the wrong shape.
struct BadShape {
};

// Decodes a JSON column; a value that does not parse or has the wrong shape is a format error.
template<typename F>
auto decodeJsonColumn(const Statement &statement, int index, F decode)
{
    if (statement.isColumnNull(index))
        nullColumn(statement, index);
    const std::string raw = rawText(statement, index);
    try {
        return decode(Json::parse(raw));
    } catch (const Json::exception &) {
    } catch (const BadShape &) {
    }
    throw StoreFormatError(std::string("Malformed JSON in column ") + statement.getColumnName(index));
}

void requireArray(const Json &json)
{
    if (!json.is_array())
        throw BadShape();
}

void requireObject(const Json &json)
{
    if (!json.is_object())
        throw BadShape();
}

QList<Address> addressesFromJson(const Json &json)
{
    requireArray(json);
    QList<Address> list;
    list.reserve(static_cast<qsizetype>(json.size()));
    for (const Json &item : json) {
        requireObject(item);
        list.append(Address::fromJson(item));
    }
    return list;
}

QStringList textsFromJson(const Json &json)
{
    requireArray(json);
    QStringList list;
    for (const Json &item : json)
        list.append(fromStd(item.get<std::string>()));
    return list;
}

std::string addressesJson(const QList<Address> &addresses)
{
    Json array = Json::array();
    for (const Address &address : addresses)
        array.push_back(address.toJson());
    return array.dump();
}

std::string textsJson(const QStringList &texts)
{
    Json array = Json::array();
    for (const QString &text : texts)
        array.push_back(toStd(text));
    return array.dump();
}

// "?,?,?" for count parameters.
std::string parameterList(qsizetype count)
{
    std::string list;
    list.reserve(static_cast<size_t>(count) * 2);
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            list += ',';
        list += '?';
    }
    return list;
}

// Runs fn(chunk) for each run of at most SqliteMailStore::kMaxInList values.
template<typename F>
void forEachChunk(const QList<qint64> &values, F fn)
{
    for (qsizetype start = 0; start < values.size(); start += SqliteMailStore::kMaxInList)
        fn(values.mid(start, SqliteMailStore::kMaxInList));
}

QString normalisedAddress(const QString &address)
{
    return address.trimmed().toLower();
}

// --- accounts -------------------------------------------------------------------------------

Account accountFromRow(const Statement &row)
{
    Account account;
    account.id = textColumn(row, 0);
    account.email = textColumn(row, 1);
    account.displayName = textColumn(row, 2);
    account.providerId = textColumn(row, 3);
    account.imap = ServerConfig{textColumn(row, 4), static_cast<int>(intColumn(row, 5)),
                                securityFromName(textColumn(row, 6))};
    account.smtp = ServerConfig{textColumn(row, 7), static_cast<int>(intColumn(row, 8)),
                                securityFromName(textColumn(row, 9))};
    account.login = textColumn(row, 10);
    account.signature = textColumn(row, 11);
    account.notify = intColumn(row, 12) == 1;
    account.colorKey = textColumn(row, 13);
    account.sortOrder = static_cast<int>(intColumn(row, 14));
    return account;
}

// Binds the fourteen columns after id, from index first on.
void bindAccountColumns(Statement &statement, int first, const Account &account)
{
    int i = first;
    bindText(statement, i++, account.email);
    bindText(statement, i++, account.displayName);
    bindText(statement, i++, account.providerId);
    bindText(statement, i++, account.imap.host);
    bindInt(statement, i++, account.imap.port);
    bindText(statement, i++, securityName(account.imap.security));
    bindText(statement, i++, account.smtp.host);
    bindInt(statement, i++, account.smtp.port);
    bindText(statement, i++, securityName(account.smtp.security));
    bindText(statement, i++, account.login);
    bindText(statement, i++, account.signature);
    bindInt(statement, i++, account.notify ? 1 : 0);
    bindText(statement, i++, account.colorKey);
    bindInt(statement, i++, account.sortOrder);
}

// --- folders --------------------------------------------------------------------------------

int roleRank(FolderRole role)
{
    switch (role) {
    case FolderRole::inbox:
        return 0;
    case FolderRole::drafts:
        return 1;
    case FolderRole::sent:
        return 2;
    case FolderRole::archive:
        return 3;
    case FolderRole::junk:
        return 4;
    case FolderRole::trash:
        return 5;
    case FolderRole::none:
        break;
    }
    return 6;
}

bool folderBefore(const LocalFolder &a, const LocalFolder &b)
{
    const int rankA = roleRank(a.role);
    const int rankB = roleRank(b.role);
    if (rankA != rankB)
        return rankA < rankB;
    const QString nameA = a.name.toLower();
    const QString nameB = b.name.toLower();
    if (nameA != nameB)
        return nameA < nameB;
    return a.path < b.path;
}

// Depth first from the top-level folders; a folder whose parent is not stored is top-level.
QList<LocalFolder> folderTree(QList<LocalFolder> rows)
{
    QSet<QString> paths;
    for (const LocalFolder &row : rows)
        paths.insert(row.path);

    QList<int> roots;
    QHash<QString, QList<int>> children;
    for (int i = 0; i < rows.size(); ++i) {
        const auto &parent = rows[i].parentPath;
        if (parent && paths.contains(*parent))
            children[*parent].append(i);
        else
            roots.append(i);
    }
    const auto sorted = [&rows](QList<int> indexes) {
        std::sort(indexes.begin(), indexes.end(),
                  [&rows](int a, int b) { return folderBefore(rows[a], rows[b]); });
        return indexes;
    };

    QList<LocalFolder> tree;
    tree.reserve(rows.size());
    // An explicit stack: folder trees come from servers and may be deep.
    QList<std::pair<int, int>> stack; // row index, depth
    const QList<int> top = sorted(roots);
    for (auto it = top.crbegin(); it != top.crend(); ++it)
        stack.append({*it, 0});
    while (!stack.isEmpty()) {
        const auto [index, depth] = stack.takeLast();
        LocalFolder folder = rows[index];
        folder.depth = depth;
        tree.append(folder);
        const auto found = children.constFind(folder.path);
        if (found == children.cend())
            continue;
        const QList<int> below = sorted(*found);
        for (auto it = below.crbegin(); it != below.crend(); ++it)
            stack.append({*it, depth + 1});
    }
    return tree;
}

struct FolderRecord {
    qint64 id = 0;
    QString accountId;
    QString path;
    QString delimiter;
};

std::optional<FolderRecord> findFolder(Database &db, qint64 folderId)
{
    Statement statement(db, "SELECT id, account_id, path, delimiter FROM folders WHERE id = ?");
    bindInt(statement, 1, folderId);
    if (!statement.executeStep())
        return std::nullopt;
    return FolderRecord{intColumn(statement, 0), textColumn(statement, 1), textColumn(statement, 2),
                        textColumn(statement, 3)};
}

QList<std::pair<qint64, QString>> accountFolderPaths(Database &db, const QString &accountId)
{
    Statement statement(db, "SELECT id, path FROM folders WHERE account_id = ?");
    bindText(statement, 1, accountId);
    QList<std::pair<qint64, QString>> list;
    while (statement.executeStep())
        list.append({intColumn(statement, 0), textColumn(statement, 1)});
    return list;
}

// The folder itself or one below it. Compared as strings: "%" and "_" are legal in folder names.
bool isSameOrBelow(const QString &path, const QString &folderPath, const QString &delimiter)
{
    if (path == folderPath)
        return true;
    return !delimiter.isEmpty() && path.size() > folderPath.size() + delimiter.size()
        && path.startsWith(folderPath) && QStringView(path).mid(folderPath.size()).startsWith(delimiter);
}

// --- messages -------------------------------------------------------------------------------

constexpr const char *kMessageColumns =
    "m.id, m.account_id, m.folder_id, m.uid, m.from_name, m.from_address, m.to_json, m.cc_json,"
    " m.subject, m.preview, m.date, m.flags, m.has_attachments, m.size, m.message_id";

MessageRow messageFromRow(const Statement &row)
{
    MessageRow message;
    message.id = intColumn(row, 0);
    message.accountId = textColumn(row, 1);
    message.folderId = intColumn(row, 2);
    message.uid = intColumn(row, 3);
    message.from = Address{textColumn(row, 4), textColumn(row, 5)};
    message.to = decodeJsonColumn(row, 6, addressesFromJson);
    message.cc = decodeJsonColumn(row, 7, addressesFromJson);
    message.subject = textColumn(row, 8);
    message.preview = textColumn(row, 9);
    message.date = intColumn(row, 10);
    message.flags = MailFlags::fromBits(static_cast<int>(intColumn(row, 11) & 0x1f));
    message.hasAttachments = intColumn(row, 12) == 1;
    intColumn(row, 13); // size: required, not part of the row
    message.messageId = optionalTextColumn(row, 14);
    return message;
}

bool newestFirst(const MessageRow &a, const MessageRow &b)
{
    if (a.date != b.date)
        return a.date > b.date;
    return a.id > b.id;
}

QString headerSearchText(const MessageHeader &header)
{
    return (header.from.name + u'\n' + header.from.address + u'\n' + header.subject + u'\n').toLower();
}

QString addressSearchText(const QString &address, const QString &name)
{
    return (address + u'\n' + name).toLower();
}

// Counts the addresses of newly stored messages for an account; the stored name is the last
// non-empty one seen, and the search text always follows the stored name.
class AddressCounter
{
public:
    AddressCounter(Database &db, QString accountId)
        : m_accountId(std::move(accountId)),
          m_link(db, "INSERT OR IGNORE INTO address_accounts (address, account_id) VALUES (?, ?)"),
          m_stored(db, "SELECT name FROM addresses WHERE address = ?"),
          m_update(db, "UPDATE addresses SET uses = uses + 1, name = ?, search_text = ? WHERE address = ?"),
          m_insert(db, "INSERT INTO addresses (address, name, uses, search_text) VALUES (?, ?, 1, ?)")
    {
    }

    void count(const Address &seen)
    {
        const QString address = normalisedAddress(seen.address);
        if (address.isEmpty())
            return;
        bindText(m_link, 1, address);
        bindText(m_link, 2, m_accountId);
        m_link.exec();
        m_link.reset();

        bindText(m_stored, 1, address);
        std::optional<QString> storedName;
        if (m_stored.executeStep())
            storedName = textColumn(m_stored, 0);
        m_stored.reset();
        if (storedName) {
            const QString name = seen.name.isEmpty() ? *storedName : seen.name;
            bindText(m_update, 1, name);
            bindText(m_update, 2, addressSearchText(address, name));
            bindText(m_update, 3, address);
            m_update.exec();
            m_update.reset();
            return;
        }
        bindText(m_insert, 1, address);
        bindText(m_insert, 2, seen.name);
        bindText(m_insert, 3, addressSearchText(address, seen.name));
        m_insert.exec();
        m_insert.reset();
    }

private:
    QString m_accountId;
    Statement m_link;
    Statement m_stored;
    Statement m_update;
    Statement m_insert;
};

void upsertHeadersIn(Database &db, qint64 folderId, const QList<MessageHeader> &headers)
{
    SQLite::Transaction transaction(db);
    QString accountId;
    {
        Statement folder(db, "SELECT account_id FROM folders WHERE id = ?");
        bindInt(folder, 1, folderId);
        if (!folder.executeStep())
            throw StoreStateError("No folder " + std::to_string(folderId));
        accountId = textColumn(folder, 0);
    }

    // The thirteen value columns, bound from index 1 on.
    constexpr const char *kSet =
        "account_id = ?, from_name = ?, from_address = ?, to_json = ?, cc_json = ?, subject = ?,"
        " preview = ?, date = ?, flags = ?, has_attachments = ?, size = ?, message_id = ?,"
        " search_text = ?";
    Statement updateByUid(db, std::string("UPDATE messages SET ") + kSet
                                  + " WHERE folder_id = ? AND uid = ?");
    Statement placeholderByMessageId(db, "SELECT id FROM messages WHERE folder_id = ? AND uid >= ?"
                                         " AND message_id = ? LIMIT 1");
    Statement placeholderByEnvelope(db, "SELECT id FROM messages WHERE folder_id = ? AND uid >= ?"
                                        " AND subject = ? AND date = ? AND from_address = ? LIMIT 1");
    Statement adopt(db, std::string("UPDATE messages SET ") + kSet + ", uid = ? WHERE id = ?");
    Statement insert(db, "INSERT INTO messages (account_id, from_name, from_address, to_json,"
                         " cc_json, subject, preview, date, flags, has_attachments, size, message_id,"
                         " search_text, folder_id, uid) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
                         " ?, ?, ?)");

    const auto bindValues = [&accountId](Statement &statement, const MessageHeader &header) {
        bindText(statement, 1, accountId);
        bindText(statement, 2, header.from.name);
        bindText(statement, 3, header.from.address);
        statement.bind(4, addressesJson(header.to));
        statement.bind(5, addressesJson(header.cc));
        bindText(statement, 6, header.subject);
        bindText(statement, 7, QString());
        bindInt(statement, 8, header.date);
        bindInt(statement, 9, header.flags.toBits());
        bindInt(statement, 10, header.hasAttachments ? 1 : 0);
        bindInt(statement, 11, header.size);
        bindText(statement, 12, header.messageId);
        bindText(statement, 13, headerSearchText(header));
    };
    AddressCounter addresses(db, accountId);
    const auto rewind = [](Statement &statement) {
        statement.reset();
        statement.clearBindings();
    };

    for (const MessageHeader &header : headers) {
        bindValues(updateByUid, header);
        bindInt(updateByUid, 14, folderId);
        bindInt(updateByUid, 15, header.uid);
        const int updated = updateByUid.exec();
        rewind(updateByUid);
        if (updated > 0)
            continue;

        // A message moved here locally, still under its placeholder uid.
        std::optional<qint64> placeholderRow;
        Statement &lookup = header.messageId ? placeholderByMessageId : placeholderByEnvelope;
        bindInt(lookup, 1, folderId);
        bindInt(lookup, 2, kPlaceholderUidBase);
        if (header.messageId) {
            bindText(lookup, 3, *header.messageId);
        } else {
            bindText(lookup, 3, header.subject);
            bindInt(lookup, 4, header.date);
            bindText(lookup, 5, header.from.address);
        }
        if (lookup.executeStep())
            placeholderRow = intColumn(lookup, 0);
        rewind(lookup);
        if (placeholderRow) {
            bindValues(adopt, header);
            bindInt(adopt, 14, header.uid);
            bindInt(adopt, 15, *placeholderRow);
            const int adopted = adopt.exec();
            rewind(adopt);
            if (adopted > 0)
                continue;
        }

        bindValues(insert, header);
        bindInt(insert, 14, folderId);
        bindInt(insert, 15, header.uid);
        insert.exec();
        rewind(insert);
        addresses.count(header.from);
        for (const Address &address : header.to)
            addresses.count(address);
        for (const Address &address : header.cc)
            addresses.count(address);
    }
    transaction.commit();
}

QList<MessageRow> queryMessages(Database &db, const MessageQuery &query)
{
    std::optional<QString> search;
    if (query.search) {
        const QString text = query.search->trimmed().toLower();
        if (!text.isEmpty())
            search = text;
    }
    std::string sql = std::string("SELECT ") + kMessageColumns + " FROM ";
    sql += query.inboxes ? "messages m JOIN folders f ON f.id = m.folder_id" : "messages m";
    if (search)
        sql += " LEFT JOIN bodies b ON b.message_id = m.id";
    std::string where;
    const auto addCondition = [&where](const char *condition) {
        where += where.empty() ? " WHERE " : " AND ";
        where += condition;
    };
    if (query.inboxes)
        addCondition("f.role = ?");
    if (query.folderId)
        addCondition("m.folder_id = ?");
    if (search)
        addCondition("(instr(m.search_text, ?) > 0 OR instr(IFNULL(b.search_text, ''), ?) > 0)");
    sql += where;
    sql += " ORDER BY m.date DESC, m.id DESC";
    if (query.limit)
        sql += " LIMIT ? OFFSET ?";

    Statement statement(db, sql);
    int index = 1;
    if (query.inboxes)
        bindText(statement, index++, folderRoleName(FolderRole::inbox));
    if (query.folderId)
        bindInt(statement, index++, *query.folderId);
    if (search) {
        bindText(statement, index++, *search);
        bindText(statement, index++, *search);
    }
    if (query.limit) {
        bindInt(statement, index++, *query.limit);
        bindInt(statement, index++, 0);
    }
    QList<MessageRow> rows;
    while (statement.executeStep())
        rows.append(messageFromRow(statement));
    return rows;
}

// --- bodies ---------------------------------------------------------------------------------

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

// --- queue ----------------------------------------------------------------------------------

qint64 insertAction(Database &db, const PendingAction &action, qint64 now)
{
    const std::string payload = action.payload.dump();
    const qsizetype size = static_cast<qsizetype>(payload.size());
    const qsizetype pieceBytes = SqliteMailStore::kPayloadPieceBytes;
    const bool inPieces = size > pieceBytes;
    const qsizetype pieces = inPieces ? (size + pieceBytes - 1) / pieceBytes : 0;

    Statement insert(db, "INSERT INTO pending_actions (account_id, kind, payload, parts, created_at,"
                         " attempts, error) VALUES (?, ?, ?, ?, ?, ?, ?)");
    bindText(insert, 1, action.accountId);
    bindText(insert, 2, pendingActionKindName(action.kind));
    insert.bind(3, inPieces ? std::string() : payload);
    bindInt(insert, 4, pieces);
    bindInt(insert, 5, now);
    bindInt(insert, 6, action.attempts);
    bindText(insert, 7, action.error);
    insert.exec();
    const qint64 id = db.getLastInsertRowid();

    if (inPieces) {
        Statement piece(db, "INSERT INTO pending_parts (action_id, seq, data) VALUES (?, ?, ?)");
        for (qsizetype seq = 0; seq < pieces; ++seq) {
            const qsizetype offset = seq * pieceBytes;
            const qsizetype length = std::min(pieceBytes, size - offset);
            bindInt(piece, 1, id);
            bindInt(piece, 2, seq);
            piece.bind(3, payload.data() + offset, static_cast<int>(length));
            piece.exec();
            piece.reset();
            piece.clearBindings();
        }
    }
    return id;
}

// The payload bytes of a row stored in pieces; none when a piece is missing.
std::optional<std::string> payloadPieces(Statement &piece, qint64 actionId, qint64 parts)
{
    std::string bytes;
    for (qint64 seq = 0; seq < parts; ++seq) {
        bindInt(piece, 1, actionId);
        bindInt(piece, 2, seq);
        const bool found = piece.executeStep();
        if (found) {
            const SQLite::Column column = piece.getColumn(0);
            const void *data = column.getBlob();
            const int size = column.getBytes();
            bytes.append(static_cast<const char *>(data), static_cast<size_t>(size));
        }
        piece.reset();
        piece.clearBindings();
        if (!found)
            return std::nullopt;
    }
    return bytes;
}

} // namespace

// --- the store ------------------------------------------------------------------------------

SqliteMailStore::SqliteMailStore(QObject *parent)
    : SqliteMailStore(Clock(), parent)
{
}

SqliteMailStore::SqliteMailStore(Clock clock, QObject *parent)
    : MailStore(parent), m_clock(std::move(clock)), m_worker(std::make_unique<StoreWorker>(this))
{
    if (!m_clock)
        m_clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

SqliteMailStore::~SqliteMailStore()
{
    // Ends the worker thread before the QObject part goes.
    m_worker.reset();
}

template<typename T>
StoreWorker::Job<T> SqliteMailStore::onDatabase(std::function<T(SQLite::Database &)> fn)
{
    return m_worker->run<T>([fn = std::move(fn)](StoreWorker::Connection &connection) -> T {
        if (!connection)
            throw StoreStateError("MailStore is not open");
        return fn(*connection);
    });
}

void SqliteMailStore::notifyChanged()
{
    QMetaObject::invokeMethod(
        this, [this]() { Q_EMIT changes(); }, Qt::QueuedConnection);
}

QCoro::Task<void> SqliteMailStore::open(QString path)
{
    auto job = m_worker->run<void>([path](StoreWorker::Connection &connection) {
        if (connection)
            throw StoreStateError("MailStore is already open");
        auto db = std::make_unique<Database>(utf8(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        configureStoreDatabase(*db);
        prepareStoreDatabase(*db);
        connection = std::move(db);
    });
    co_await job;
    m_open = true;
}

QCoro::Task<void> SqliteMailStore::close()
{
    m_open = false;
    auto job = m_worker->run<void>([](StoreWorker::Connection &connection) { connection.reset(); });
    co_await job;
}

// --- accounts -------------------------------------------------------------------------------

QCoro::Task<QList<Account>> SqliteMailStore::loadAccounts()
{
    auto job = onDatabase<QList<Account>>([](Database &db) {
        Statement statement(db, "SELECT id, email, display_name, provider_id, imap_host, imap_port,"
                                " imap_security, smtp_host, smtp_port, smtp_security, login, signature,"
                                " notify, color_key, sort_order FROM accounts ORDER BY sort_order, email");
        QList<Account> accounts;
        while (statement.executeStep())
            accounts.append(accountFromRow(statement));
        return accounts;
    });
    co_return co_await job;
}

QCoro::Task<void> SqliteMailStore::saveAccount(Account account)
{
    auto job = onDatabase<void>([account](Database &db) {
        SQLite::Transaction transaction(db);
        Statement update(db, "UPDATE accounts SET email = ?, display_name = ?, provider_id = ?,"
                             " imap_host = ?, imap_port = ?, imap_security = ?, smtp_host = ?,"
                             " smtp_port = ?, smtp_security = ?, login = ?, signature = ?, notify = ?,"
                             " color_key = ?, sort_order = ? WHERE id = ?");
        bindAccountColumns(update, 1, account);
        bindText(update, 15, account.id);
        if (update.exec() == 0) {
            Statement insert(db, "INSERT INTO accounts (id, email, display_name, provider_id,"
                                 " imap_host, imap_port, imap_security, smtp_host, smtp_port,"
                                 " smtp_security, login, signature, notify, color_key, sort_order)"
                                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            bindText(insert, 1, account.id);
            bindAccountColumns(insert, 2, account);
            insert.exec();
        }
        transaction.commit();
    });
    co_await job;
    notifyChanged();
}

QCoro::Task<void> SqliteMailStore::deleteAccount(QString accountId)
{
    auto job = onDatabase<void>([accountId](Database &db) {
        SQLite::Transaction transaction(db);
        Statement remove(db, "DELETE FROM accounts WHERE id = ?");
        bindText(remove, 1, accountId);
        remove.exec();
        db.exec("DELETE FROM addresses WHERE address NOT IN (SELECT address FROM address_accounts)");
        db.exec("DELETE FROM image_senders WHERE address NOT IN"
                " (SELECT address FROM image_sender_accounts)");
        transaction.commit();
    });
    co_await job;
    notifyChanged();
}

QCoro::Task<QList<LegacySignature>> SqliteMailStore::legacySignatures()
{
    auto job = onDatabase<QList<LegacySignature>>([](Database &db) {
        Statement statement(db, "SELECT id, email, signature FROM accounts ORDER BY sort_order, email");
        QList<LegacySignature> signatures;
        while (statement.executeStep()) {
            signatures.append(LegacySignature{textColumn(statement, 0), textColumn(statement, 1),
                                              textColumn(statement, 2)});
        }
        return signatures;
    });
    co_return co_await job;
}

QCoro::Task<void> SqliteMailStore::clearLegacySignature(QString accountId)
{
    auto job = onDatabase<void>([accountId](Database &db) {
        Statement update(db, "UPDATE accounts SET signature = '' WHERE id = ?");
        bindText(update, 1, accountId);
        update.exec();
    });
    co_await job;
    notifyChanged();
}

// --- folders --------------------------------------------------------------------------------

namespace {

// A listed mailbox name is bytes, not text: a server may send any. Empty is stored as NULL.
void bindBlob(SQLite::Statement &statement, int index, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        statement.bind(index);
    else
        statement.bind(index, bytes.constData(), static_cast<int>(bytes.size()));
}

QByteArray blobColumn(const SQLite::Statement &statement, int index)
{
    if (statement.isColumnNull(index))
        return QByteArray();
    const SQLite::Column column = statement.getColumn(index);
    return QByteArray(static_cast<const char *>(column.getBlob()), column.getBytes());
}

} // namespace

QCoro::Task<QList<LocalFolder>> SqliteMailStore::folders(QString accountId)
{
    auto job = onDatabase<QList<LocalFolder>>([accountId](Database &db) {
        // The seen bit stands in the text, not as a parameter, so that the partial index on unread
        // messages serves the count.
        static_assert(MailFlags::fromBits(1).contains(MailFlag::seen));
        Statement statement(
            db, "SELECT f.id, f.account_id, f.path, f.parent_path, f.name, f.delimiter, f.role,"
                " f.attributes, f.uid_validity, f.last_uid, f.highest_modseq,"
                " (SELECT COUNT(*) FROM messages m WHERE m.folder_id = f.id) AS total,"
                " (SELECT COUNT(*) FROM messages m WHERE m.folder_id = f.id AND (m.flags & 1) = 0)"
                " AS unread, r.modseq, f.mailbox_name FROM folders f"
                " LEFT JOIN folder_modseq r ON r.folder_id = f.id"
                " WHERE f.account_id = ?");
        bindText(statement, 1, accountId);
        QList<LocalFolder> rows;
        while (statement.executeStep()) {
            LocalFolder folder;
            folder.id = intColumn(statement, 0);
            folder.accountId = textColumn(statement, 1);
            folder.path = textColumn(statement, 2);
            folder.parentPath = optionalTextColumn(statement, 3);
            folder.name = textColumn(statement, 4);
            folder.delimiter = textColumn(statement, 5);
            folder.role = folderRoleFromName(textColumn(statement, 6));
            folder.attributes = decodeJsonColumn(statement, 7, textsFromJson);
            folder.uidValidity = optionalIntColumn(statement, 8);
            folder.lastUid = optionalIntColumn(statement, 9);
            folder.unread = static_cast<int>(optionalIntColumn(statement, 12).value_or(0));
            folder.reconciledModSeq = optionalIntColumn(statement, 13);
            folder.mailboxName = blobColumn(statement, 14);
            rows.append(folder);
        }
        return folderTree(rows);
    });
    co_return co_await job;
}

QCoro::Task<void> SqliteMailStore::upsertFolders(QString accountId, QList<RemoteFolder> remote)
{
    auto job = onDatabase<void>([accountId, remote](Database &db) {
        SQLite::Transaction transaction(db);
        QHash<QString, qint64> stored;
        for (const auto &[id, path] : accountFolderPaths(db, accountId))
            stored.insert(path, id);

        Statement update(db, "UPDATE folders SET parent_path = ?, name = ?, delimiter = ?, role = ?,"
                             " attributes = ?, mailbox_name = ? WHERE id = ?");
        Statement insert(db, "INSERT INTO folders (parent_path, name, delimiter, role, attributes,"
                             " mailbox_name, account_id, path) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        QSet<QString> remotePaths;
        for (const RemoteFolder &folder : remote) {
            remotePaths.insert(folder.path);
            const auto found = stored.constFind(folder.path);
            Statement &statement = found != stored.cend() ? update : insert;
            bindText(statement, 1, folder.parentPath());
            bindText(statement, 2, folder.name());
            bindText(statement, 3, folder.delimiter);
            bindText(statement, 4, folderRoleName(folder.role));
            statement.bind(5, textsJson(folder.attributes));
            bindBlob(statement, 6, folder.mailboxName);
            if (found != stored.cend()) {
                bindInt(statement, 7, *found);
            } else {
                bindText(statement, 7, accountId);
                bindText(statement, 8, folder.path);
            }
            statement.exec();
            statement.reset();
            statement.clearBindings();
        }

        Statement remove(db, "DELETE FROM folders WHERE id = ?");
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            if (remotePaths.contains(it.key()))
                continue;
            bindInt(remove, 1, it.value());
            remove.exec();
            remove.reset();
        }
        transaction.commit();
    });
    co_await job;
    notifyChanged();
}

QCoro::Task<qint64> SqliteMailStore::insertFolder(QString accountId, RemoteFolder folder)
{
    auto job = onDatabase<qint64>([accountId, folder](Database &db) {
        Statement insert(db, "INSERT INTO folders (account_id, path, parent_path, name, delimiter,"
                             " role, attributes, mailbox_name) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        bindText(insert, 1, accountId);
        bindText(insert, 2, folder.path);
        bindText(insert, 3, folder.parentPath());
        bindText(insert, 4, folder.name());
        bindText(insert, 5, folder.delimiter);
        bindText(insert, 6, folderRoleName(folder.role));
        insert.bind(7, textsJson(folder.attributes));
        bindBlob(insert, 8, folder.mailboxName);
        insert.exec();
        return static_cast<qint64>(db.getLastInsertRowid());
    });
    const qint64 id = co_await job;
    notifyChanged();
    co_return id;
}

QCoro::Task<void> SqliteMailStore::deleteFolderLocal(qint64 folderId)
{
    auto job = onDatabase<void>([folderId](Database &db) {
        SQLite::Transaction transaction(db);
        const std::optional<FolderRecord> folder = findFolder(db, folderId);
        if (folder) {
            Statement remove(db, "DELETE FROM folders WHERE id = ?");
            for (const auto &[id, path] : accountFolderPaths(db, folder->accountId)) {
                if (!isSameOrBelow(path, folder->path, folder->delimiter))
                    continue;
                bindInt(remove, 1, id);
                remove.exec();
                remove.reset();
            }
        }
        transaction.commit();
    });
    co_await job;
    notifyChanged();
}

QCoro::Task<void> SqliteMailStore::renameFolderLocal(qint64 folderId, QString newPath)
{
    auto job = onDatabase<void>([folderId, newPath](Database &db) {
        SQLite::Transaction transaction(db);
        const std::optional<FolderRecord> folder = findFolder(db, folderId);
        if (folder) {
            // The server's bytes named the old path; a renamed row waits for the next listing.
            Statement update(db, "UPDATE folders SET path = ?, name = ?, parent_path = ?,"
                                 " mailbox_name = NULL WHERE id = ?");
            for (const auto &[id, path] : accountFolderPaths(db, folder->accountId)) {
                if (!isSameOrBelow(path, folder->path, folder->delimiter))
                    continue;
                const QString renamed = newPath + path.mid(folder->path.size());
                const RemoteFolder shape{renamed, folder->delimiter, FolderRole::none, {}};
                bindText(update, 1, renamed);
                bindText(update, 2, shape.name());
                bindText(update, 3, shape.parentPath());
                bindInt(update, 4, id);
                update.exec();
                update.reset();
                update.clearBindings();
            }
        }
        transaction.commit();
    });
    co_await job;
    notifyChanged();
}

QCoro::Task<void> SqliteMailStore::updateFolderSync(qint64 folderId, qint64 uidValidity,
                                                    std::optional<qint64> lastUid,
                                                    std::optional<qint64> highestModSeq,
                                                    bool resetSync)
{
    auto job = onDatabase<void>([=](Database &db) {
        std::string sql = "UPDATE folders SET uid_validity = ?";
        if (lastUid)
            sql += ", last_uid = ?";
        else if (resetSync)
            sql += ", last_uid = NULL";
        if (highestModSeq)
            sql += ", highest_modseq = ?";
        else if (resetSync)
            sql += ", highest_modseq = NULL";
        sql += " WHERE id = ?";
        SQLite::Transaction transaction(db);
        Statement update(db, sql);
        int index = 1;
        bindInt(update, index++, uidValidity);
        if (lastUid)
            bindInt(update, index++, *lastUid);
        if (highestModSeq)
            bindInt(update, index++, *highestModSeq);
        bindInt(update, index, folderId);
        update.exec();
        if (resetSync) {
            Statement forget(db, "DELETE FROM folder_modseq WHERE folder_id = ?");
            bindInt(forget, 1, folderId);
            forget.exec();
        }
        transaction.commit();
    });
    co_await job;
}

QCoro::Task<void> SqliteMailStore::setReconciledModSeq(qint64 folderId, std::optional<qint64> modSeq)
{
    auto job = onDatabase<void>([folderId, modSeq](Database &db) {
        if (modSeq) {
            Statement set(db, "INSERT INTO folder_modseq (folder_id, modseq) VALUES (?, ?)"
                              " ON CONFLICT(folder_id) DO UPDATE SET modseq = excluded.modseq");
            bindInt(set, 1, folderId);
            bindInt(set, 2, *modSeq);
            set.exec();
        } else {
            Statement forget(db, "DELETE FROM folder_modseq WHERE folder_id = ?");
            bindInt(forget, 1, folderId);
            forget.exec();
        }
    });
    co_await job;
}

QCoro::Task<std::optional<FolderNamespace>> SqliteMailStore::personalNamespace(QString accountId)
{
    auto job = onDatabase<std::optional<FolderNamespace>>([accountId](Database &db) {
        SQLite::Statement select(db, "SELECT prefix, delimiter FROM account_namespace WHERE account_id = ?");
        bindText(select, 1, accountId);
        std::optional<FolderNamespace> personal;
        if (select.executeStep())
            personal = FolderNamespace{textColumn(select, 0), textColumn(select, 1)};
        return personal;
    });
    co_return co_await job;
}

QCoro::Task<void> SqliteMailStore::setPersonalNamespace(QString accountId,
                                                        std::optional<FolderNamespace> personal)
{
    auto job = onDatabase<void>([accountId, personal](Database &db) {
        if (personal) {
            SQLite::Statement set(db, "INSERT INTO account_namespace (account_id, prefix, delimiter)"
                                      " VALUES (?, ?, ?) ON CONFLICT(account_id) DO UPDATE SET"
                                      " prefix = excluded.prefix, delimiter = excluded.delimiter");
            bindText(set, 1, accountId);
            bindText(set, 2, personal->prefix);
            bindText(set, 3, personal->delimiter);
            set.exec();
        } else {
            SQLite::Statement forget(db, "DELETE FROM account_namespace WHERE account_id = ?");
            bindText(forget, 1, accountId);
            forget.exec();
        }
    });
    co_await job;
}

QCoro::Task<void> SqliteMailStore::clearFolder(qint64 folderId)
{
    auto job = onDatabase<void>([folderId](Database &db) {
        Statement remove(db, "DELETE FROM messages WHERE folder_id = ?");
        bindInt(remove, 1, folderId);
        remove.exec();
    });
    co_await job;
    notifyChanged();
}

// --- messages -------------------------------------------------------------------------------

QCoro::Task<void> SqliteMailStore::upsertHeaders(qint64 folderId, QList<MessageHeader> headers)
{
    if (headers.isEmpty())
        co_return;
    auto job = onDatabase<void>(
        [folderId, headers](Database &db) { upsertHeadersIn(db, folderId, headers); });
    co_await job;
    notifyChanged();
}

QCoro::Task<QList<MessageRow>> SqliteMailStore::messages(MessageQuery query)
{
    auto job = onDatabase<QList<MessageRow>>(
        [query](Database &db) { return queryMessages(db, query); });
    co_return co_await job;
}

QCoro::Task<std::optional<qint64>> SqliteMailStore::lowestUid(qint64 folderId)
{
    auto job = onDatabase<std::optional<qint64>>([folderId](Database &db) {
        // Served by the unique (folder_id, uid) index: one probe whatever the folder's size.
        Statement select(db, "SELECT MIN(uid) FROM messages WHERE folder_id = ? AND uid < ?");
        bindInt(select, 1, folderId);
        bindInt(select, 2, kPlaceholderUidBase);
        select.executeStep();
        return optionalIntColumn(select, 0);
    });
    co_return co_await job;
}

QCoro::Task<QList<MessageRow>> SqliteMailStore::messagesByIds(QList<qint64> ids)
{
    if (ids.isEmpty())
        co_return QList<MessageRow>();
    auto job = onDatabase<QList<MessageRow>>([ids](Database &db) {
        QList<MessageRow> rows;
        forEachChunk(ids, [&db, &rows](const QList<qint64> &chunk) {
            Statement select(db, std::string("SELECT ") + kMessageColumns
                                     + " FROM messages m WHERE m.id IN ("
                                     + parameterList(chunk.size()) + ")");
            for (qsizetype i = 0; i < chunk.size(); ++i)
                bindInt(select, static_cast<int>(i + 1), chunk[i]);
            while (select.executeStep())
                rows.append(messageFromRow(select));
        });
        std::sort(rows.begin(), rows.end(), newestFirst);
        return rows;
    });
    co_return co_await job;
}

QCoro::Task<void> SqliteMailStore::applyFlags(qint64 folderId, QMap<qint64, MailFlags> flagsByUid)
{
    if (flagsByUid.isEmpty())
        co_return;
    auto job = onDatabase<void>([folderId, flagsByUid](Database &db) {
        SQLite::Transaction transaction(db);
        Statement update(db, "UPDATE messages SET flags = ? WHERE folder_id = ? AND uid = ?");
        for (auto it = flagsByUid.cbegin(); it != flagsByUid.cend(); ++it) {
            bindInt(update, 1, it.value().toBits());
            bindInt(update, 2, folderId);
            bindInt(update, 3, it.key());
            update.exec();
            update.reset();
        }
        transaction.commit();
    });
    co_await job;
    notifyChanged();
}

QCoro::Task<void> SqliteMailStore::removeUids(qint64 folderId, QList<qint64> uids)
{
    // A server's list never removes a row still waiting for its move.
    uids.removeIf([](qint64 uid) { return isPlaceholderUid(uid); });
    if (uids.isEmpty())
        co_return;
    auto job = onDatabase<void>([folderId, uids](Database &db) {
        SQLite::Transaction transaction(db);
        forEachChunk(uids, [&db, folderId](const QList<qint64> &chunk) {
            Statement remove(db, "DELETE FROM messages WHERE folder_id = ? AND uid IN ("
                                     + parameterList(chunk.size()) + ")");
            bindInt(remove, 1, folderId);
            for (qsizetype i = 0; i < chunk.size(); ++i)
                bindInt(remove, static_cast<int>(i + 2), chunk[i]);
            remove.exec();
        });
        transaction.commit();
    });
    co_await job;
    notifyChanged();
}

QCoro::Task<void> SqliteMailStore::removeMessages(QList<qint64> ids)
{
    if (ids.isEmpty())
        co_return;
    auto job = onDatabase<void>([ids](Database &db) {
        SQLite::Transaction transaction(db);
        forEachChunk(ids, [&db](const QList<qint64> &chunk) {
            Statement remove(db, "DELETE FROM messages WHERE id IN (" + parameterList(chunk.size())
                                     + ")");
            for (qsizetype i = 0; i < chunk.size(); ++i)
                bindInt(remove, static_cast<int>(i + 1), chunk[i]);
            remove.exec();
        });
        transaction.commit();
    });
    co_await job;
    notifyChanged();
}

QCoro::Task<void> SqliteMailStore::moveLocal(QList<qint64> ids, qint64 targetFolderId,
                                             std::optional<QMap<qint64, qint64>> uids)
{
    if (ids.isEmpty())
        co_return;
    auto job = onDatabase<void>([ids, targetFolderId, uids](Database &db) {
        SQLite::Transaction transaction(db);
        Statement move(db, "UPDATE messages SET folder_id = ?, uid = ? WHERE id = ?");
        for (qint64 id : ids) {
            const qint64 uid = uids && uids->contains(id) ? uids->value(id) : placeholderUid(id);
            bindInt(move, 1, targetFolderId);
            bindInt(move, 2, uid);
            bindInt(move, 3, id);
            move.exec();
            move.reset();
        }
        transaction.commit();
    });
    co_await job;
    notifyChanged();
}

// --- bodies, addresses, picture senders -----------------------------------------------------

QCoro::Task<void> SqliteMailStore::saveBody(qint64 messageId, MessageContent content)
{
    auto job = onDatabase<void>([messageId, content](Database &db) {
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

        SQLite::Transaction transaction(db);
        Statement update(db, "UPDATE bodies SET text = ?, html = ?, attachments = ?, search_text = ?"
                             " WHERE message_id = ?");
        bindText(update, 1, content.text);
        bindText(update, 2, content.html);
        update.bind(3, attachmentsJson);
        bindText(update, 4, searchText);
        bindInt(update, 5, messageId);
        if (update.exec() == 0) {
            Statement insert(db, "INSERT INTO bodies (text, html, attachments, search_text, message_id)"
                                 " VALUES (?, ?, ?, ?, ?)");
            bindText(insert, 1, content.text);
            bindText(insert, 2, content.html);
            insert.bind(3, attachmentsJson);
            bindText(insert, 4, searchText);
            bindInt(insert, 5, messageId);
            insert.exec();
        }
        transaction.commit();
    });
    co_await job;
}

QCoro::Task<std::optional<MessageContent>> SqliteMailStore::body(qint64 messageId)
{
    auto job = onDatabase<std::optional<MessageContent>>(
        [messageId](Database &db) -> std::optional<MessageContent> {
            Statement select(db, "SELECT text, html, attachments FROM bodies WHERE message_id = ?");
            bindInt(select, 1, messageId);
            if (!select.executeStep())
                return std::nullopt;
            MessageContent content;
            content.text = optionalTextColumn(select, 0);
            content.html = optionalTextColumn(select, 1);
            decodeJsonColumn(select, 2, [&content](const Json &json) {
                requireArray(json);
                for (const Json &item : json) {
                    requireObject(item);
                    const AttachmentMeta meta = AttachmentMeta::fromJson(item);
                    (meta.contentId ? content.inlineParts : content.attachments).append(meta);
                }
                return true;
            });
            return content;
        });
    co_return co_await job;
}

QCoro::Task<QStringList> SqliteMailStore::knownAddresses(QString typed)
{
    auto job = onDatabase<QStringList>([typed](Database &db) {
        const QString text = typed.trimmed().toLower();
        QString pattern;
        for (const QChar c : text) {
            if (c == u'\\' || c == u'%' || c == u'_')
                pattern += u'\\';
            pattern += c;
        }
        pattern += u'%';
        Statement select(db, "SELECT address, name FROM addresses WHERE address LIKE ? ESCAPE '\\'"
                             " OR instr(search_text, ?) > 0 ORDER BY uses DESC, address LIMIT 20");
        bindText(select, 1, pattern);
        bindText(select, 2, QStringLiteral("\n") + text);
        QStringList suggestions;
        while (select.executeStep()) {
            const QString address = textColumn(select, 0);
            const QString name = cleanPersonalName(textColumn(select, 1));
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
        bindText(select, 1, normalisedAddress(sender));
        return select.executeStep();
    });
    co_return co_await job;
}

QCoro::Task<void> SqliteMailStore::allowImages(QString sender, QString accountId)
{
    auto job = onDatabase<void>([sender, accountId](Database &db) {
        const QString address = normalisedAddress(sender);
        SQLite::Transaction transaction(db);
        Statement allow(db, "INSERT OR IGNORE INTO image_senders (address) VALUES (?)");
        bindText(allow, 1, address);
        allow.exec();
        Statement link(db, "INSERT OR IGNORE INTO image_sender_accounts (address, account_id)"
                           " VALUES (?, ?)");
        bindText(link, 1, address);
        bindText(link, 2, accountId);
        link.exec();
        transaction.commit();
    });
    co_await job;
}

// --- queue ----------------------------------------------------------------------------------

QCoro::Task<qint64> SqliteMailStore::enqueue(PendingAction action)
{
    const qint64 now = m_clock();
    auto job = onDatabase<qint64>([action, now](Database &db) {
        SQLite::Transaction transaction(db);
        const qint64 id = insertAction(db, action, now);
        transaction.commit();
        return id;
    });
    co_return co_await job;
}

QCoro::Task<QList<PendingAction>> SqliteMailStore::pending(QString accountId)
{
    auto job = onDatabase<QList<PendingAction>>([accountId](Database &db) {
        Statement select(db, "SELECT id, account_id, kind, payload, parts, created_at, attempts, error"
                             " FROM pending_actions WHERE account_id = ? ORDER BY id");
        bindText(select, 1, accountId);
        Statement piece(db, "SELECT data FROM pending_parts WHERE action_id = ? AND seq = ?");
        QList<PendingAction> actions;
        while (select.executeStep()) {
            const qint64 id = intColumn(select, 0);
            const QString account = textColumn(select, 1);
            const std::optional<PendingActionKind> kind =
                pendingActionKindFromName(textColumn(select, 2));
            if (!kind)
                continue; // written by a newer build, or damaged: left for whoever knows it
            const qint64 parts = optionalIntColumn(select, 4).value_or(0);
            std::optional<std::string> payload;
            if (parts == 0) {
                if (select.isColumnNull(3))
                    nullColumn(select, 3);
                payload = rawText(select, 3);
            } else {
                payload = payloadPieces(piece, id, parts);
            }
            if (!payload)
                continue;
            // A payload that does not decode to an object is skipped like an unknown kind, so one
            // damaged row cannot stop the whole queue. The parser also rejects invalid UTF-8.
            Json decoded;
            try {
                decoded = Json::parse(*payload);
            } catch (const Json::exception &) {
                continue;
            }
            if (!decoded.is_object())
                continue;
            intColumn(select, 5); // created_at: required, not kept
            PendingAction action;
            action.id = id;
            action.accountId = account;
            action.kind = *kind;
            action.payload = std::move(decoded);
            action.attempts = static_cast<int>(intColumn(select, 6));
            action.error = optionalTextColumn(select, 7);
            actions.append(std::move(action));
        }
        return actions;
    });
    co_return co_await job;
}

QCoro::Task<ClaimResult> SqliteMailStore::claim(qint64 actionId)
{
    const qint64 now = m_clock();
    auto job = onDatabase<ClaimResult>([actionId, now](Database &db) {
        Statement update(db, "UPDATE pending_actions SET claimed_at = ? WHERE id = ?"
                             " AND (claimed_at IS NULL OR claimed_at < ?)");
        bindInt(update, 1, now);
        bindInt(update, 2, actionId);
        bindInt(update, 3, now - kClaimLeaseMs);
        if (update.exec() > 0)
            return ClaimResult::claimed;
        Statement select(db, "SELECT id FROM pending_actions WHERE id = ?");
        bindInt(select, 1, actionId);
        return select.executeStep() ? ClaimResult::busy : ClaimResult::gone;
    });
    co_return co_await job;
}

QCoro::Task<void> SqliteMailStore::release(qint64 actionId)
{
    auto job = onDatabase<void>([actionId](Database &db) {
        Statement update(db, "UPDATE pending_actions SET claimed_at = NULL WHERE id = ?");
        bindInt(update, 1, actionId);
        update.exec();
    });
    co_await job;
}

QCoro::Task<void> SqliteMailStore::done(qint64 actionId, std::optional<QString> error)
{
    auto job = onDatabase<void>([actionId, error](Database &db) {
        if (!error) {
            Statement remove(db, "DELETE FROM pending_actions WHERE id = ?");
            bindInt(remove, 1, actionId);
            remove.exec();
            return;
        }
        Statement update(db, "UPDATE pending_actions SET attempts = attempts + 1, error = ?,"
                             " claimed_at = NULL WHERE id = ?");
        bindText(update, 1, *error);
        bindInt(update, 2, actionId);
        update.exec();
    });
    co_await job;
}

QCoro::Task<QList<qint64>> SqliteMailStore::replaceAction(qint64 actionId,
                                                          QList<PendingAction> replacements)
{
    const qint64 now = m_clock();
    auto job = onDatabase<QList<qint64>>([actionId, replacements, now](Database &db) {
        SQLite::Transaction transaction(db);
        Statement remove(db, "DELETE FROM pending_actions WHERE id = ?");
        bindInt(remove, 1, actionId);
        remove.exec();
        QList<qint64> ids;
        for (const PendingAction &action : replacements)
            ids.append(insertAction(db, action, now));
        transaction.commit();
        return ids;
    });
    co_return co_await job;
}

} // namespace pelnor
