#pragma once
// Folder paths through the renames of a queue.

#include <QString>

namespace pelnor {

// path is base or lies below it.
inline bool isAtOrBelow(const QString &path, const QString &base, const QString &delimiter)
{
    if (path == base)
        return true;
    return !delimiter.isEmpty() && path.size() > base.size() + delimiter.size()
           && path.startsWith(base + delimiter);
}

// The path after a rename of from to to.
inline QString renamedPath(const QString &path, const QString &from, const QString &to,
                           const QString &delimiter)
{
    if (from.isEmpty() || !isAtOrBelow(path, from, delimiter))
        return path;
    return to + path.mid(from.size());
}

} // namespace pelnor
