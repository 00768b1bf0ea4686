#pragma once
// What a message list or a lookup asks the store for. The set conditions combine with AND;
// results come newest first (date, then id, descending) and stop after limit rows.

#include <QString>

#include <optional>

namespace pelnor {

struct MessageQuery {
    bool inboxes = false;           // every inbox-role folder of every account
    std::optional<qint64> folderId; // one folder
    std::optional<QString> search;  // trimmed and lower-cased; blank counts as unset
    std::optional<int> limit;       // none: all rows
    int offset = 0;                 // always 0; lists page by raising the limit

    bool operator==(const MessageQuery &) const = default;
};

} // namespace pelnor
