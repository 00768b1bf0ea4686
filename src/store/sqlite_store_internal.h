#pragma once
// What the parts of SqliteMailStore share: binding and reading column values, JSON columns,
// IN lists, the address book's counter, and the one shape of every operation (a job on the
// worker, a transaction around a write, a change event after it). Only the store's own sources
// include this.

#include "mail/models.h"
#include "store/message_row.h"
#include "store/sqlite_mail_store.h"
#include "store/store_errors.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace pelnor {
namespace store_sql {

using SQLite::Database;
using SQLite::Statement;

// --- binding and reading --------------------------------------------------------------------

std::string utf8(const QString &text);
void bindText(Statement &statement, int index, const QString &text);
void bindText(Statement &statement, int index, const std::optional<QString> &text);
void bindInt(Statement &statement, int index, qint64 value);
// Binds values from index first on, one per "?".
void bindInts(Statement &statement, int first, const QList<qint64> &values);
// Ready for the next row: cursor reset and all parameters null.
void rewind(Statement &statement);

[[noreturn]] void nullColumn(const Statement &statement, int index);
std::string rawText(const Statement &statement, int index);
QString textColumn(const Statement &statement, int index);
std::optional<QString> optionalTextColumn(const Statement &statement, int index);
qint64 intColumn(const Statement &statement, int index);
std::optional<qint64> optionalIntColumn(const Statement &statement, int index);

// Thrown by JSON decoders for a value of the wrong shape.
struct BadShape {
};

void requireArray(const Json &json);
void requireObject(const Json &json);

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

// "?,?,?" for count parameters.
std::string parameterList(qsizetype count);

// Runs fn(chunk) for each run of at most SqliteMailStore::kMaxInList values.
template<typename F>
void forEachChunk(const QList<qint64> &values, F fn)
{
    for (qsizetype start = 0; start < values.size(); start += SqliteMailStore::kMaxInList)
        fn(values.mid(start, SqliteMailStore::kMaxInList));
}

// Addresses and picture senders are keyed trimmed and lower-cased.
QString normalisedAddress(const QString &address);

// --- message rows ----------------------------------------------------------------------------

// The sixteen columns of a message row, as read by messageFromRow, over the alias m.
extern const char *const kMessageColumns;
MessageRow messageFromRow(const Statement &row);

// --- folders ---------------------------------------------------------------------------------

// SqliteMailStore::folder's read, inside the caller's job.
std::optional<LocalFolder> readFolder(Database &db, qint64 folderId, FolderCounts counts);
// How many unread uids below its stored rows the folder keeps.
qint64 keptUnseenBelow(Database &db, qint64 folderId);

// --- the address book ------------------------------------------------------------------------

// Counts the addresses of newly stored messages for an account; the stored name is the last
// non-empty one seen, and the search text always follows the stored name. Each address is
// written once however often it was seen (a page of mail names the user in every message):
// write() before the caller's transaction ends.
class AddressCounter
{
public:
    AddressCounter(Database &db, QString accountId);
    void count(const Address &seen);
    void write();

private:
    struct Seen {
        int uses = 0;
        QString name; // the last non-empty name seen, or empty
    };

    Database &m_db;
    QString m_accountId;
    QHash<QString, Seen> m_seen;
    QList<QString> m_order; // first seen first
};

} // namespace store_sql

// --- the shape of an operation ----------------------------------------------------------------

template<typename T>
StoreWorker::Job<T> SqliteMailStore::onDatabase(std::function<T(SQLite::Database &)> fn)
{
    return m_worker->run<T>([fn = std::move(fn)](StoreWorker::Connection &connection) -> T {
        if (!connection)
            throw StoreStateError("MailStore is not open");
        return fn(*connection);
    });
}

// Switches the connection to commits that do not wait for the disk while it lives.
class UnsyncedCommits
{
public:
    UnsyncedCommits(SQLite::Database &db, bool active);
    ~UnsyncedCommits();
    UnsyncedCommits(const UnsyncedCommits &) = delete;
    UnsyncedCommits &operator=(const UnsyncedCommits &) = delete;

private:
    SQLite::Database *m_db;
};

template<typename T>
StoreWorker::Job<T> SqliteMailStore::inTransaction(std::function<T(SQLite::Database &)> fn,
                                                   Durability durability)
{
    const bool unsynced = durability == Durability::serverCopy;
    return onDatabase<T>([fn = std::move(fn), unsynced](SQLite::Database &db) -> T {
        const UnsyncedCommits commits(db, unsynced);
        // Rolled back by its destructor when fn throws.
        SQLite::Transaction transaction(db);
        if constexpr (std::is_void_v<T>) {
            fn(db);
            transaction.commit();
        } else {
            T result = fn(db);
            transaction.commit();
            return result;
        }
    });
}

template<typename T>
QCoro::Task<T> SqliteMailStore::change(std::function<T(SQLite::Database &)> fn,
                                       Durability durability)
{
    auto job = inTransaction<T>(std::move(fn), durability);
    if constexpr (std::is_void_v<T>) {
        co_await job;
        notifyChanged();
    } else {
        T result = co_await job;
        notifyChanged();
        co_return result;
    }
}

} // namespace pelnor
