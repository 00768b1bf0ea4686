/*
 * Formats dates, byte sizes, sender names and folder titles for display. Dates go through
 * dateFormat, which asks ICU's pattern generator for the locale's best pattern for a skeleton and
 * keeps one SimpleDateFormat per locale and skeleton; formatSkeleton sets the zone on that shared
 * formatter before each call and falls back to Qt's short form when there is none. formatListDate
 * picks the skeleton by comparing the date's day with today's in the clock's zone. Sizes choose
 * bytes, kilobytes or megabytes and put the number into the language's texts.
 */
#include "ui/common/display_formats.h"

#include "l10n/ui_texts.h"

#include <QDateTime>
#include <QLocale>

#include <unicode/datefmt.h>
#include <unicode/decimfmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace pelnor {

namespace {

// Both QString and UnicodeString hold UTF-16, so the code units pass across as they are.
icu::UnicodeString toIcu(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// One formatter per language and skeleton, made on first use.
icu::SimpleDateFormat *dateFormat(const QString &localeName, const QString &skeleton)
{
    // Keyed by "locale|skeleton"; a failed build is stored as a null pointer, so it is not tried
    // again and callers get null.
    static std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>> cache;
    const std::string key = (localeName + QLatin1Char('|') + skeleton).toStdString();
    auto found = cache.find(key);
    if (found != cache.end())
        return found->second.get();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(localeName.toLatin1().constData());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    std::unique_ptr<icu::SimpleDateFormat> format;
    if (U_SUCCESS(status)) {
        const icu::UnicodeString pattern = generator->getBestPattern(toIcu(skeleton), status);
        if (U_SUCCESS(status)) {
            format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
            if (U_FAILURE(status))
                format.reset();
        }
    }
    return cache.emplace(key, std::move(format)).first->second.get();
}

QDate localDate(qint64 ms, const QTimeZone &zone)
{
    // An invalid zone falls back to the system zone, as in formatSkeleton, so the day and the
    // printed time agree.
    return QDateTime::fromMSecsSinceEpoch(ms, zone.isValid() ? zone : QTimeZone::systemTimeZone())
        .date();
}

} // namespace

DisplayClock DisplayClock::system()
{
    return DisplayClock{[] { return QDateTime::currentMSecsSinceEpoch(); },
                        QTimeZone::systemTimeZone()};
}

QString formatSkeleton(qint64 dateMs, const QString &skeleton, const QString &localeName,
                       const QTimeZone &zone)
{
    icu::SimpleDateFormat *format = dateFormat(localeName, skeleton);
    const QTimeZone used = zone.isValid() ? zone : QTimeZone::systemTimeZone();
    if (!format) {
        // ICU without data for the language: Qt's short form is still readable.
        return QLocale(localeName).toString(QDateTime::fromMSecsSinceEpoch(dateMs, used),
                                            QLocale::ShortFormat);
    }
    std::unique_ptr<icu::TimeZone> icuZone(
        icu::TimeZone::createTimeZone(toIcu(QString::fromLatin1(used.id()))));
    if (*icuZone == icu::TimeZone::getUnknown()) {
        // A zone ICU does not know by name: its fixed offset at that moment.
        const int offset = used.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(dateMs, Qt::UTC));
        icuZone.reset(icu::TimeZone::createTimeZone(
            toIcu(QStringLiteral("GMT%1%2:%3")
                      .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                      .arg(std::abs(offset) / 3600, 2, 10, QLatin1Char('0'))
                      .arg(std::abs(offset) % 3600 / 60, 2, 10, QLatin1Char('0')))));
    }
    // The cached formatter is shared, so its zone is set anew on every call before formatting.
    format->setTimeZone(*icuZone);
    icu::UnicodeString out;
    format->format(static_cast<UDate>(dateMs), out);
    return fromIcu(out);
}

QString formatListDate(qint64 dateMs, const QString &localeName, const DisplayClock &clock)
{
    // A clock without nowMs falls back to the real current time.
    const qint64 now = clock.nowMs ? clock.nowMs() : QDateTime::currentMSecsSinceEpoch();
    const QDate date = localDate(dateMs, clock.zone);
    // Both days are taken in the clock's zone, so "today" follows the displayed zone, not UTC.
    const QDate today = localDate(now, clock.zone);
    QString skeleton;
    if (date == today)
        skeleton = QStringLiteral("Hm");
    else if (date.year() == today.year())
        skeleton = QStringLiteral("MMMd");
    else
        skeleton = QStringLiteral("yMd");
    return formatSkeleton(dateMs, skeleton, localeName, clock.zone);
}

QString formatFullDate(qint64 dateMs, const QString &localeName, const QTimeZone &zone)
{
    // Formatted apart and joined by a space, so every language shows the date and then the time.
    return formatSkeleton(dateMs, QStringLiteral("yMMMd"), localeName, zone) + QLatin1Char(' ')
           + formatSkeleton(dateMs, QStringLiteral("Hm"), localeName, zone);
}

QString formatSize(const AppLocalizations &l10n, qint64 bytes)
{
    const QString size = QStringLiteral("size");
    if (bytes < 1024)
        return l10n.text(texts::sizeBytes, {{size, QString::number(bytes)}});
    if (bytes < 1048576) {
        // Rounded to nearest, halves away from zero: 1536 gives 1.5, so "2"; 1048575 gives
        // 1023.999, so "1024".
        const long long kilobytes = std::llround(double(bytes) / 1024.0);
        return l10n.text(texts::sizeKilobytes, {{size, QString::number(kilobytes)}});
    }
    // From 1 MiB up, one decimal at most: 1572864 gives 1.5, so "1.5"; 2097152 gives "2" since
    // "0.#" drops a zero decimal.
    const double megabytes = double(bytes) / 1048576.0;
    QString number;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(l10n.localeName().toLatin1().constData());
    // The DecimalFormat constructor adopts the symbols and deletes them itself.
    auto *symbols = new icu::DecimalFormatSymbols(locale, status);
    icu::DecimalFormat format(icu::UnicodeString(u"0.#"), symbols, status);
    if (U_SUCCESS(status)) {
        // Half-up, so 1.25 becomes "1.3" instead of the default half-even "1.2".
        format.setRoundingMode(icu::DecimalFormat::kRoundHalfUp);
        icu::UnicodeString out;
        format.format(megabytes, out);
        number = fromIcu(out);
    } else {
        // Without ICU data Qt's locale gives the decimal mark, but always with one decimal, e.g.
        // "2.0".
        number = QLocale(l10n.localeName()).toString(megabytes, 'f', 1);
    }
    return l10n.text(texts::sizeMegabytes, {{size, number}});
}

QString senderName(const Address &address)
{
    const QString name = cleanPersonalName(address.name).trimmed();
    if (!name.isEmpty())
        return name;
    const QString bare = address.address.trimmed();
    if (!bare.isEmpty())
        return bare;
    return QStringLiteral("?");
}

QString roleTitle(const AppLocalizations &l10n, FolderRole role)
{
    switch (role) {
    case FolderRole::inbox:
        return l10n.text(texts::folderInbox);
    case FolderRole::sent:
        return l10n.text(texts::folderSent);
    case FolderRole::drafts:
        return l10n.text(texts::folderDrafts);
    case FolderRole::trash:
        return l10n.text(texts::folderTrash);
    case FolderRole::junk:
        return l10n.text(texts::folderJunk);
    case FolderRole::archive:
        return l10n.text(texts::folderArchive);
    case FolderRole::none:
        break;
    }
    // none and any value outside the cases give an empty title.
    return {};
}

QString folderTitle(const AppLocalizations &l10n, const LocalFolder &folder)
{
    if (folder.role == FolderRole::none)
        return folder.name;
    return roleTitle(l10n, folder.role);
}

} // namespace pelnor
