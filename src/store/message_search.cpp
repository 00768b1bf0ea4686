#include "store/message_search.h"

#include "store/sqlite_store_internal.h"

#include <algorithm>
#include <limits>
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

// Looking up this many candidates costs about as much as walking a few thousand rows of a list.
constexpr qint64 kFewCandidates = 500;
// Without a limit every match is read anyway; past this many, the list's walk is cheaper.
constexpr qint64 kManyCandidates = 20000;

constexpr std::string_view kOrder = " ORDER BY m.date DESC, m.id DESC";
constexpr std::string_view kContains =
    "(instr(m.search_text, ?) > 0 OR instr(IFNULL(b.search_text, ''), ?) > 0)";

// byId: the rows are reached by id, so the folder's index must not be chosen instead (the unary
// plus keeps the planner from it).
void addFilters(Sql &sql, const MessageQuery &query, bool byId = false)
{
    if (query.inboxes)
        sql.condition("f.role = ?").value(folderRoleName(FolderRole::inbox));
    if (query.folderId)
        sql.condition(byId ? "+m.folder_id = ?" : "m.folder_id = ?").value(*query.folderId);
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
    // Bounded, the walk must follow the list's date index: CROSS JOIN keeps messages outermost.
    if (query.inboxes)
        sql << (bound ? " CROSS JOIN" : " JOIN") << " folders f ON f.id = m.folder_id";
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

// The row ids under the phrase in both indexes, in ascending order; none when one index holds
// more than cap of them.
std::optional<QList<qint64>> candidateIds(Database &db, const QString &phrase, qint64 cap)
{
    QList<qint64> ids;
    for (const char *sql : {"SELECT rowid FROM message_search WHERE message_search MATCH ? LIMIT ?",
                            "SELECT rowid FROM body_search WHERE body_search MATCH ? LIMIT ?"}) {
        Statement statement(db, sql);
        bindText(statement, 1, phrase);
        bindInt(statement, 2, cap);
        qint64 found = 0;
        while (statement.executeStep()) {
            ids.append(statement.getColumn(0).getInt64());
            ++found;
        }
        if (found >= cap)
            return std::nullopt;
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// Driven by the indexes: each candidate is looked up by id, tested and sorted. Cost follows the
// number of candidates.
QList<MessageRow> candidates(Database &db, const Search &search, const QList<qint64> &ids)
{
    const MessageQuery &query = search.query;
    QList<MessageRow> rows;
    forEachChunk(ids, [&](const QList<qint64> &chunk) {
        Sql sql;
        sql << "SELECT " << kMessageColumns << " FROM messages m";
        if (query.inboxes)
            sql << " JOIN folders f ON f.id = m.folder_id";
        sql << " LEFT JOIN bodies b ON b.message_id = m.id";
        sql.condition("m.id IN (" + parameterList(chunk.size()) + ")");
        for (const qint64 id : chunk)
            sql.value(id);
        addFilters(sql, query, true);
        addContains(sql, *search.text);
        sql << kOrder;
        addLimit(sql, query);
        rows.append(rowsOf(db, sql));
    });
    // Each run of ids is newest first by itself; together they are sorted again.
    std::sort(rows.begin(), rows.end(), [](const MessageRow &a, const MessageRow &b) {
        return a.date != b.date ? a.date > b.date : a.id > b.id;
    });
    if (query.limit && rows.size() > *query.limit)
        rows.resize(std::max(*query.limit, 0));
    return rows;
}

// Driven by the list's index, newest first: each row is tested against the candidate sets,
// which are read once. Cost follows the candidates plus the rows passed before limit matches.
QList<MessageRow> members(Database &db, const Search &search)
{
    const MessageQuery &query = search.query;
    Sql sql;
    sql << "SELECT " << kMessageColumns << " FROM messages m";
    // The walk follows the list's date index: CROSS JOIN keeps messages outermost.
    if (query.inboxes)
        sql << " CROSS JOIN folders f ON f.id = m.folder_id";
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
        sql << " CROSS JOIN folders f ON f.id = m.folder_id";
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

QList<MessageRow> automatic(Database &db, const Search &search, int recentRows)
{
    if (!search.query.limit) {
        const auto ids = candidateIds(db, search.phrase, kManyCandidates);
        return ids ? candidates(db, search, *ids) : members(db, search);
    }
    // Row ids only grow, so the largest is a cheap upper estimate of the list's size.
    const qint64 size = db.execAndGet("SELECT IFNULL(MAX(id), 0) FROM messages").getInt64();
    const qint64 limit = std::max(*search.query.limit, 1);
    // From this many candidates on, limit matches are expected among the newest recentRows rows
    // of the list, and walking those costs less than looking every candidate up.
    const qint64 common = std::max<qint64>(kFewCandidates, limit * size / std::max(recentRows, 1));
    const auto ids = candidateIds(db, search.phrase, common);
    return ids ? candidates(db, search, *ids) : recent(db, search, recentRows);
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
    case SearchPath::candidates: {
        const auto ids = candidateIds(db, search.phrase, std::numeric_limits<qint64>::max());
        return candidates(db, search, ids.value_or(QList<qint64>()));
    }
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
