#pragma once
// The message list query, with local search. A search keeps the rows whose header or body search
// text contains the searched text (instr on the stored, lower-cased texts); the trigram indexes
// message_search and body_search narrow the rows that instr has to look at: through the rarest
// pieces of a text of three or more characters, through the pieces a shorter text begins (and the
// texts' last characters) for one or two. Each way of narrowing gives exactly the rows and order of
// the plain scan; they differ only in speed, which depends on how many messages hold the text.

#include "store/message_query.h"
#include "store/message_row.h"

#include <SQLiteCpp/Database.h>

#include <QList>

namespace pelnor {

enum class SearchPath {
    automatic,  // chosen from the number of indexed candidates
    plain,      // instr over every row of the list, newest first
    candidates, // the indexes' candidates, looked up by id and sorted
    members,    // the list newest first, each row tested against the indexes' candidates
    recent,     // plain over the newest recentRows rows of the list; members when that is short
};

struct SearchPlan {
    SearchPath path = SearchPath::automatic;
    int recentRows = 5000;
};

// Runs on the store's connection. On a file without the indexes every search takes the plain
// path; a text of one or two characters takes the candidates path or, when it is common, recent.
QList<MessageRow> queryMessages(SQLite::Database &db, const MessageQuery &query, SearchPlan plan);

} // namespace pelnor
