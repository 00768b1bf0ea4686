#pragma once
// What a drag of message rows carries: the row ids and a token of this process, under a type of
// our own. A drop target takes ids only from a drag whose token is this process's, so nothing
// dragged in from outside can name rows.

#include <QList>
#include <QString>

#include <optional>

class QMimeData;

namespace pelnor {

inline constexpr char kMessageRowsMimeType[] = "application/x-pelnor-message-rows";

// A new drag payload with the ids in order; the caller owns it.
QMimeData *messageRowsMimeData(const QList<qint64> &ids);
// The ids of a drag that this process started; none for anything else.
std::optional<QList<qint64>> messageRowsFromMime(const QMimeData *mime);

} // namespace pelnor
