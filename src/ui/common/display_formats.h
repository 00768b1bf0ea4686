#pragma once
// Shared display texts: folder titles, byte sizes, list and header dates, sender names. Dates go
// through ICU's pattern generator, so each language gets its own order and separators. Main
// thread only (the formatters are made once and shared).

#include "l10n/app_localizations.h"
#include "mail/models.h"
#include "store/local_folder.h"

#include <QString>
#include <QTimeZone>

#include <functional>

namespace pelnor {

// Where "now" and the local zone come from; tests give fixed ones.
struct DisplayClock {
    std::function<qint64()> nowMs; // milliseconds since the epoch
    QTimeZone zone;

    static DisplayClock system();
};

// The date in the zone formatted with the best pattern for an ICU skeleton ("Hm", "MMMd",
// "yMd", "yMMMd") in the language ("de", "en", "ru", "zh").
QString formatSkeleton(qint64 dateMs, const QString &skeleton, const QString &localeName,
                       const QTimeZone &zone = QTimeZone::systemTimeZone());

// Hours and minutes for today, month and day for this year, else the short full date.
QString formatListDate(qint64 dateMs, const QString &localeName,
                       const DisplayClock &clock = DisplayClock::system());
// The date ("yMMMd") and the time ("Hm").
QString formatFullDate(qint64 dateMs, const QString &localeName,
                       const QTimeZone &zone = QTimeZone::systemTimeZone());

// "1023 B", "2 KB", "1.5 MB" (Russian units "Б", "КБ", "МБ"; the decimal mark of the language).
QString formatSize(const AppLocalizations &l10n, qint64 bytes);

// The cleaned display name, else the address, else "?".
QString senderName(const Address &address);

// The localised name of a role; empty for none.
QString roleTitle(const AppLocalizations &l10n, FolderRole role);
// The role's name, or the folder's own name when it has no role.
QString folderTitle(const AppLocalizations &l10n, const LocalFolder &folder);

} // namespace pelnor
