#pragma once
// Placeholder uids: a message moved locally whose move is still queued for the server carries
// kPlaceholderUidBase + its row id until the server's copy arrives and takes the row over.
// IMAP uids are 32-bit unsigned (at most 4294967295), so every placeholder lies above them.

#include <QtGlobal>

namespace pelnor {

inline constexpr qint64 kPlaceholderUidBase = 4294967296LL;

// Placeholders written by older builds: 2000000000 + row id. The store converts them when it opens.
inline constexpr qint64 kLegacyPlaceholderUidBase = 2000000000LL;

constexpr qint64 placeholderUid(qint64 messageRowId)
{
    return kPlaceholderUidBase + messageRowId;
}

constexpr bool isPlaceholderUid(qint64 uid)
{
    return uid >= kPlaceholderUidBase;
}

// A uid that may be sent to a server.
constexpr bool isServerUid(qint64 uid)
{
    return uid < kPlaceholderUidBase;
}

} // namespace pelnor
