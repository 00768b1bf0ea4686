#include "store/message_search.h"

#include "store/sqlite_store_internal.h"
#include "store/store_schema.h"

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
    QString match;               // FTS5 query whose rows include every row holding the text
    qint64 rarest = 0;           // rows (counted up to a cap) under the rarest piece of the text
    // False when a piece of the text is in no row of that index, nor then is the text.
    bool inHeaders = true;
    bool inBodies = true;
    SearchLag lag; // header rows the index does not hold yet: each is a candidate
};

// Appends the ids of the header rows that wait for the index.
void appendLagging(Database &db, const SearchLag &lag, QList<qint64> &ids)
{
    if (lag.empty())
        return;
    Statement statement(db, "SELECT id FROM messages WHERE id > ? AND id <= ?");
    bindInt(statement, 1, lag.fromId);
    bindInt(statement, 2, lag.toId);
    while (statement.executeStep())
        ids.append(intColumn(statement, 0));
}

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
using ListRow = std::pair<qint64, qint64>; // (date, id) of a row of the list

// olderThan, when given, leaves out the rows from the newest down to that (date, id), and
// limit then counts the rows after it.
QList<MessageRow> plain(Database &db, const Search &search, std::optional<ListRow> bound = std::nullopt,
                        std::optional<ListRow> olderThan = std::nullopt, qint64 skipped = 0)
{
    const MessageQuery &query = search.query;
    Sql sql;
    sql << "SELECT " << kMessageColumns << " FROM messages m";
    // Bounded, the walk must follow the list's date index: CROSS JOIN keeps messages outermost.
    if (query.inboxes)
        sql << (bound || olderThan ? " CROSS JOIN" : " JOIN") << " folders f ON f.id = m.folder_id";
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
    if (olderThan) {
        sql.condition("m.date <= ? AND (m.date < ? OR m.id < ?)")
            .value(olderThan->first)
            .value(olderThan->first)
            .value(olderThan->second);
    }
    sql << kOrder;
    if (query.limit) {
        sql << " LIMIT ? OFFSET ?";
        sql.value(skipped ? std::max<qint64>(*query.limit - skipped, 0) : qint64(*query.limit))
            .value(qint64(0));
    }
    return rowsOf(db, sql);
}

// One FTS5 string: nothing typed is read as query syntax.
QString ftsString(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// The text's three-character pieces, each once, in order.
QStringList trigramsOf(const QString &text)
{
    const QList<uint> chars = text.toUcs4();
    QStringList pieces;
    for (qsizetype i = 0; i + 3 <= chars.size(); ++i) {
        const QString piece =
            QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData() + i), 3);
        if (!pieces.contains(piece))
            pieces.append(piece);
    }
    return pieces;
}

// A row holding the text holds each of its pieces, so any of them narrows; instr decides the
// match. Only the rarest few are asked for: a piece found in many rows makes FTS read a long
// list that narrows little. Each piece is counted in both indexes up to cap, which bounds the
// cost of counting whatever the store's size.
void narrow(Database &db, Search &search, qint64 cap)
{
    constexpr qsizetype kPieces = 3;
    Statement count(db, "SELECT (SELECT COUNT(*) FROM (SELECT 1 FROM message_search"
                        " WHERE message_search MATCH ?1 LIMIT ?2)),"
                        " (SELECT COUNT(*) FROM (SELECT 1 FROM body_search"
                        " WHERE body_search MATCH ?1 LIMIT ?2))");
    const auto rarer = [](const auto &a, const auto &b) { return a.first < b.first; };
    const QStringList pieces = trigramsOf(*search.text);
    std::vector<std::pair<qint64, QString>> counted;
    const auto countAll = [&](qint64 upTo) {
        counted.clear();
        // Once kPieces pieces are counted, a later one matters only when it is rarer than the
        // kPieces-th rarest so far, so it is counted no further than that.
        qint64 probeCap = upTo;
        for (const QString &piece : pieces) {
            const QString string = ftsString(piece);
            bindText(count, 1, string);
            bindInt(count, 2, probeCap);
            count.executeStep();
            const qint64 inHeaders = intColumn(count, 0);
            const qint64 inBodies = intColumn(count, 1);
            counted.emplace_back(inHeaders + inBodies, string);
            rewind(count);
            search.inHeaders = search.inHeaders && inHeaders > 0;
            search.inBodies = search.inBodies && inBodies > 0;
            std::stable_sort(counted.begin(), counted.end(), rarer);
            if (counted.front().first == 0)
                break; // no row holds this piece, nor the text
            if (qsizetype(counted.size()) >= kPieces)
                probeCap = std::min(probeCap, counted[kPieces - 1].first);
        }
    };
    // A first glance finds a piece that few rows hold, whatever the store's size; only when
    // there is none are the pieces counted up to cap. A few hundred rows still narrow well, and
    // a piece held by a number of rows that grows with the store passes the glance for longer.
    constexpr qint64 kGlance = 256;
    qint64 counting = std::min(kGlance, cap);
    countAll(counting);
    if (!counted.empty() && counted.front().first >= counting && counting < cap)
        countAll(counting = cap);
    // A piece past the cap narrows little and is dropped, unless every piece is that common: then
    // the rarest two serve.
    const bool anyRare = !counted.empty() && counted.front().first < counting;
    QStringList kept;
    for (const auto &[rows, string] : counted) {
        if (kept.size() >= (anyRare ? kPieces : 2) || (anyRare && rows >= counting))
            break;
        kept.append(string);
    }
    search.match = kept.join(QStringLiteral(" AND "));
    search.rarest = counted.empty() ? 0 : counted.front().first;
}

// Appends the ids the statement yields; false when it yields cap of them or more.
bool appendIds(Statement &statement, qint64 cap, QList<qint64> &ids)
{
    qint64 found = 0;
    while (statement.executeStep()) {
        ids.append(statement.getColumn(0).getInt64());
        ++found;
    }
    return found < cap;
}

QList<qint64> sortedUnique(QList<qint64> ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

// The row ids under the query in both indexes (in those that may hold the text), in ascending
// order; none when one index holds more than cap of them.
std::optional<QList<qint64>> candidateIds(Database &db, const Search &search, qint64 cap)
{
    QList<qint64> ids;
    std::vector<const char *> lookups;
    if (search.inHeaders)
        lookups.push_back("SELECT rowid FROM message_search WHERE message_search MATCH ? LIMIT ?");
    if (search.inBodies)
        lookups.push_back("SELECT rowid FROM body_search WHERE body_search MATCH ? LIMIT ?");
    for (const char *sql : lookups) {
        Statement statement(db, sql);
        bindText(statement, 1, search.match);
        bindInt(statement, 2, cap);
        if (!appendIds(statement, cap, ids))
            return std::nullopt;
    }
    appendLagging(db, search.lag, ids);
    return sortedUnique(std::move(ids));
}

// The rows that may hold a text of one or two characters, in ascending order; none when more
// than cap places in one index hold it. An occurrence followed by at least two characters (by one,
// for two characters) begins one of the indexed pieces; the others lie at the end of a text,
// which the tail indexes serve. Piece lookups go through fts5vocab, which reads a range of
// pieces in order without counting each one whole.
std::optional<QList<qint64>> shortCandidateIds(Database &db, const QString &text, const SearchLag &lag, qint64 cap)
{
    db.exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp.message_search_pieces"
            " USING fts5vocab(main, message_search, 'instance')");
    db.exec("CREATE VIRTUAL TABLE IF NOT EXISTS temp.body_search_pieces"
            " USING fts5vocab(main, body_search, 'instance')");
    const qsizetype length = text.toUcs4().size();
    const QString highest = QString::fromUcs4(U"\U0010FFFF", 1);
    // Every piece that begins with the text lies between the text and this.
    QString pieceBound = text;
    for (qsizetype i = length; i < 3; ++i)
        pieceBound += highest;
    // The last two characters begin with the text between the text and this.
    const QString tailBound = length == 1 ? text + highest : text;

    std::vector<std::pair<const char *, QString>> lookups = {
        {"SELECT doc FROM temp.message_search_pieces WHERE term >= ? AND term <= ? LIMIT ?",
         pieceBound},
        {"SELECT doc FROM temp.body_search_pieces WHERE term >= ? AND term <= ? LIMIT ?",
         pieceBound},
        {"SELECT message_id FROM bodies WHERE substr(search_text, -2) >= ?"
         " AND substr(search_text, -2) <= ? LIMIT ?",
         tailBound},
    };
    if (length == 1) {
        lookups.push_back({"SELECT id FROM messages WHERE substr(search_text, -2) >= ?"
                           " AND substr(search_text, -2) <= ? LIMIT ?",
                           tailBound});
        lookups.push_back({"SELECT message_id FROM bodies WHERE substr(search_text, -1) >= ?"
                           " AND substr(search_text, -1) <= ? LIMIT ?",
                           text});
    }
    QList<qint64> ids;
    for (const auto &[sql, bound] : lookups) {
        Statement statement(db, sql);
        bindText(statement, 1, text);
        bindText(statement, 2, bound);
        bindInt(statement, 3, cap);
        if (!appendIds(statement, cap, ids))
            return std::nullopt;
    }
    appendLagging(db, lag, ids);
    return sortedUnique(std::move(ids));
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
                  " OR +m.id IN (SELECT rowid FROM body_search WHERE body_search MATCH ?)"
                  " OR (+m.id > ? AND +m.id <= ?))")
        .value(search.match)
        .value(search.match)
        .value(qint64(search.lag.fromId))
        .value(qint64(search.lag.toId));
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

// Members, or for a text too short for it the plain scan.
QList<MessageRow> allRows(Database &db, const Search &search)
{
    return search.match.isEmpty() ? plain(db, search) : members(db, search);
}

// When the text is common, limit matches lie among the newest rows: plain over those rows is
// complete once it finds limit of them. Otherwise all rows.
QList<MessageRow> recent(Database &db, const Search &search, int recentRows)
{
    if (!search.query.limit)
        return allRows(db, search);
    const qint64 limit = *search.query.limit;
    const qint64 first = std::max(recentRows, 1);
    auto bound = listRowAt(db, search.query, recentRows);
    if (!bound)
        return plain(db, search); // the whole list is that short
    QList<MessageRow> rows = plain(db, search, bound);
    if (rows.size() >= limit)
        return rows;
    // Rarer than hoped, but found often enough to tell how far down limit matches lie: a few
    // times the rows walked, usually, and cheaper to walk than all rows.
    constexpr qint64 kFurthest = 4;
    const qint64 needed = first * (limit + 1) * 3 / std::max<qint64>(2 * rows.size(), 1);
    if (needed > first * kFurthest)
        return allRows(db, search);
    // The rows walked already are not walked again.
    const auto further =
        listRowAt(db, search.query, int(std::min<qint64>(needed, std::numeric_limits<int>::max())));
    rows.append(plain(db, search, further, bound, rows.size()));
    if (!further || rows.size() >= limit)
        return rows; // complete: the whole list was walked, or limit matches were found
    return allRows(db, search);
}

// From this many candidates on, limit matches are expected among the newest recentRows rows of
// the list, and walking those costs less than looking every candidate up.
qint64 commonCount(Database &db, const MessageQuery &query, int recentRows)
{
    if (!query.limit)
        return kManyCandidates;
    // Row ids only grow, so the largest is a cheap upper estimate of the list's size.
    const qint64 size = db.execAndGet("SELECT IFNULL(MAX(id), 0) FROM messages").getInt64();
    const qint64 limit = std::max(*query.limit, 1);
    return std::max<qint64>(kFewCandidates, limit * size / std::max(recentRows, 1));
}

QList<MessageRow> automatic(Database &db, const Search &search, qint64 common, int recentRows)
{
    // The rarest piece's count is exact below common: the candidates are at most that many.
    if (search.rarest < common) {
        if (const auto ids = candidateIds(db, search, common))
            return candidates(db, search, *ids);
    }
    return search.query.limit ? recent(db, search, recentRows) : members(db, search);
}

bool hasSearchIndex(Database &db)
{
    return db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"
                         " AND name IN ('message_search', 'body_search')")
               .getInt()
        == 2;
}

// The indexes hold three-character pieces: a shorter text is found through those it begins.
bool isShort(const QString &text)
{
    return text.toUcs4().size() < 3;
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
    if (!search.text || plan.path == SearchPath::plain || search.text->contains(QChar(0))
        || !hasSearchIndex(db))
        return plain(db, search);

    search.lag = searchLag(db).value_or(SearchLag{});
    const qint64 common = commonCount(db, query, plan.recentRows);
    if (isShort(*search.text)) {
        if (plan.path == SearchPath::candidates) {
            const auto ids = shortCandidateIds(db, *search.text, search.lag, std::numeric_limits<qint64>::max());
            return candidates(db, search, ids.value_or(QList<qint64>()));
        }
        if (const auto ids = shortCandidateIds(db, *search.text, search.lag, common))
            return candidates(db, search, *ids);
        return recent(db, search, plan.recentRows);
    }
    narrow(db, search, common);

    switch (plan.path) {
    case SearchPath::candidates: {
        const auto ids = candidateIds(db, search, std::numeric_limits<qint64>::max());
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
    return automatic(db, search, common, plan.recentRows);
}

} // namespace pelnor
