#include "store/message_search.h"

#include "store/sqlite_store_internal.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <variant>
#include <vector>

namespace pelnor {

using namespace store_sql;

namespace {

// A statement being built with its parameters in order.
class Sql
{
public:
    using Value = std::variant<QString, qint64>;

    Sql &operator<<(std::string_view piece)
    {
        m_text += piece;
        return *this;
    }
    Sql &value(Value value)
    {
        m_values.push_back(std::move(value));
        return *this;
    }
    // Appends " WHERE " before the first condition, " AND " before the others.
    Sql &condition(std::string_view condition)
    {
        m_text += m_hasWhere ? " AND " : " WHERE ";
        m_text += condition;
        m_hasWhere = true;
        return *this;
    }

    Statement prepare(Database &db) const
    {
        Statement statement(db, m_text);
        int index = 1;
        for (const Value &value : m_values) {
            if (const QString *text = std::get_if<QString>(&value))
                bindText(statement, index++, *text);
            else
                bindInt(statement, index++, std::get<qint64>(value));
        }
        return statement;
    }

private:
    std::string m_text;
    std::vector<Value> m_values;
    bool m_hasWhere = false;
};

struct Search {
    const MessageQuery &query;
    std::optional<QString> text; // trimmed and lower-cased; none when the query does not search
    QString phrase;              // the text as one FTS5 string
};

constexpr std::string_view kOrder = " ORDER BY m.date DESC, m.id DESC";
constexpr std::string_view kContains =
    "(instr(m.search_text, ?) > 0 OR instr(IFNULL(b.search_text, ''), ?) > 0)";

void addFilters(Sql &sql, const MessageQuery &query)
{
    if (query.inboxes)
        sql.condition("f.role = ?").value(folderRoleName(FolderRole::inbox));
    if (query.folderId)
        sql.condition("m.folder_id = ?").value(*query.folderId);
}

void addContains(Sql &sql, const QString &text)
{
    sql.condition(kContains).value(text).value(text);
}

void addLimit(Sql &sql, const MessageQuery &query)
{
    if (query.limit) {
        sql << " LIMIT ? OFFSET ?";
        sql.value(qint64(*query.limit)).value(qint64(0));
    }
}

QList<MessageRow> rowsOf(Database &db, const Sql &sql)
{
    Statement statement = sql.prepare(db);
    QList<MessageRow> rows;
    while (statement.executeStep())
        rows.append(messageFromRow(statement));
    return rows;
}

// The newest-first list, searched by instr over every row; bound, when given, keeps the rows
// from the newest down to that (date, id).
QList<MessageRow> plain(Database &db, const Search &search,
                        std::optional<std::pair<qint64, qint64>> bound = std::nullopt)
{
    const MessageQuery &query = search.query;
    Sql sql;
    sql << "SELECT " << kMessageColumns << " FROM messages m";
    if (query.inboxes)
        sql << " JOIN folders f ON f.id = m.folder_id";
    if (search.text)
        sql << " LEFT JOIN bodies b ON b.message_id = m.id";
    addFilters(sql, query);
    if (search.text)
        addContains(sql, *search.text);
    if (bound) {
        // The first term serves the date index's range; the second cuts ties by id.
        sql.condition("m.date >= ? AND (m.date > ? OR m.id >= ?)")
            .value(bound->first)
            .value(bound->first)
            .value(bound->second);
    }
    sql << kOrder;
    addLimit(sql, query);
    return rowsOf(db, sql);
}

// Driven by the indexes: each candidate is looked up by id, tested and sorted. Cost follows the
// number of candidates.
QList<MessageRow> candidates(Database &db, const Search &search)
{
    const MessageQuery &query = search.query;
    Sql sql;
    // CROSS JOIN keeps the candidates as the outer loop.
    sql << "SELECT " << kMessageColumns
        << " FROM (SELECT rowid AS id FROM message_search WHERE message_search MATCH ?"
           " UNION SELECT rowid FROM body_search WHERE body_search MATCH ?) s"
           " CROSS JOIN messages m ON m.id = s.id";
    sql.value(search.phrase).value(search.phrase);
    if (query.inboxes)
        sql << " CROSS JOIN folders f ON f.id = m.folder_id";
    sql << " LEFT JOIN bodies b ON b.message_id = m.id";
    addFilters(sql, query);
    addContains(sql, *search.text);
    sql << kOrder;
    addLimit(sql, query);
    return rowsOf(db, sql);
}

// Driven by the list's index, newest first: each row is tested against the candidate sets,
// which are read once. Cost follows the candidates plus the rows passed before limit matches.
QList<MessageRow> members(Database &db, const Search &search)
{
    const MessageQuery &query = search.query;
    Sql sql;
    sql << "SELECT " << kMessageColumns << " FROM messages m";
    if (query.inboxes)
        sql << " JOIN folders f ON f.id = m.folder_id";
    sql << " LEFT JOIN bodies b ON b.message_id = m.id";
    addFilters(sql, query);
    // The unary plus keeps the planner from turning the sets into id lookups.
    sql.condition("(+m.id IN (SELECT rowid FROM message_search WHERE message_search MATCH ?)"
                  " OR +m.id IN (SELECT rowid FROM body_search WHERE body_search MATCH ?))")
        .value(search.phrase)
        .value(search.phrase);
    addContains(sql, *search.text);
    sql << kOrder;
    addLimit(sql, query);
    return rowsOf(db, sql);
}

// The (date, id) of the list's row at position rows (from 1), none when the list is shorter.
std::optional<std::pair<qint64, qint64>> listRowAt(Database &db, const MessageQuery &query, int rows)
{
    Sql sql;
    sql << "SELECT m.date, m.id FROM messages m";
    if (query.inboxes)
        sql << " JOIN folders f ON f.id = m.folder_id";
    addFilters(sql, query);
    sql << kOrder << " LIMIT 1 OFFSET ?";
    sql.value(qint64(std::max(rows, 1) - 1));
    Statement statement = sql.prepare(db);
    if (!statement.executeStep())
        return std::nullopt;
    return std::pair{intColumn(statement, 0), intColumn(statement, 1)};
}

// When the text is common, limit matches lie among the newest rows: plain over those rows is
// complete once it finds limit of them. Otherwise members.
QList<MessageRow> recent(Database &db, const Search &search, int recentRows)
{
    if (!search.query.limit)
        return members(db, search);
    const auto bound = listRowAt(db, search.query, recentRows);
    if (!bound)
        return plain(db, search); // the whole list is that short
    QList<MessageRow> rows = plain(db, search, bound);
    if (rows.size() >= *search.query.limit)
        return rows;
    return members(db, search);
}

// Candidates in both indexes, counting at most cap in each.
qint64 candidateCount(Database &db, const QString &phrase, qint64 cap)
{
    Statement statement(db, "SELECT (SELECT COUNT(*) FROM (SELECT 1 FROM message_search"
                            " WHERE message_search MATCH ?1 LIMIT ?2))"
                            " + (SELECT COUNT(*) FROM (SELECT 1 FROM body_search"
                            " WHERE body_search MATCH ?1 LIMIT ?2))");
    bindText(statement, 1, phrase);
    bindInt(statement, 2, cap);
    statement.executeStep();
    return intColumn(statement, 0);
}

QList<MessageRow> automatic(Database &db, const Search &search, int recentRows)
{
    // Row ids only grow, so the largest is a cheap upper estimate of the list's size.
    const qint64 size = db.execAndGet("SELECT IFNULL(MAX(id), 0) FROM messages").getInt64();
    const qint64 limit = search.query.limit ? std::max(*search.query.limit, 1) : size;
    // Below this many candidates looking each one up costs less than walking the list until
    // limit of them have passed (measured: a lookup costs about ten steps of the list).
    const qint64 few = std::max<qint64>(100, static_cast<qint64>(std::sqrt(double(limit) * double(size) / 10.0)));
    // From this many on, limit matches are expected among the newest recentRows rows.
    const qint64 common = search.query.limit
        ? std::max<qint64>(few, (limit * size + recentRows - 1) / std::max(recentRows, 1))
        : few;
    const qint64 count = candidateCount(db, search.phrase, common);
    if (count < few)
        return candidates(db, search);
    if (search.query.limit && count >= common)
        return recent(db, search, recentRows);
    return members(db, search);
}

bool hasSearchIndex(Database &db)
{
    return db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"
                         " AND name IN ('message_search', 'body_search')")
               .getInt()
        == 2;
}

// The indexes hold three-character pieces: a shorter text has none to look up.
bool indexable(const QString &text)
{
    return text.toUcs4().size() >= 3 && !text.contains(QChar(0));
}

} // namespace

QList<MessageRow> queryMessages(Database &db, const MessageQuery &query, SearchPlan plan)
{
    Search search{query, std::nullopt, QString()};
    if (query.search) {
        const QString text = query.search->trimmed().toLower();
        if (!text.isEmpty())
            search.text = text;
    }
    if (!search.text || plan.path == SearchPath::plain || !indexable(*search.text)
        || !hasSearchIndex(db))
        return plain(db, search);

    // One FTS5 string: nothing typed is read as query syntax.
    QString quoted = *search.text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    search.phrase = u'"' + quoted + u'"';

    switch (plan.path) {
    case SearchPath::candidates:
        return candidates(db, search);
    case SearchPath::members:
        return members(db, search);
    case SearchPath::recent:
        return recent(db, search, plan.recentRows);
    case SearchPath::plain:
    case SearchPath::automatic:
        break;
    }
    return automatic(db, search, plan.recentRows);
}

} // namespace pelnor
