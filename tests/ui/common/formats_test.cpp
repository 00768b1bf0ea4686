// Width rule, display formats and folder titles.

#include "l10n/app_localizations.h"
#include "ui/common/display_formats.h"
#include "ui/common/shell_layout.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace pelnor {
namespace {

// Each helper returns one language's table by reference. The size cases below keep those
// references in a struct, so they rely on the returned tables staying alive for the whole test.
const AppLocalizations &en() { return lookupAppLocalizations(AppLanguage::English); }
const AppLocalizations &de() { return lookupAppLocalizations(AppLanguage::German); }
const AppLocalizations &ru() { return lookupAppLocalizations(AppLanguage::Russian); }
const AppLocalizations &zh() { return lookupAppLocalizations(AppLanguage::Chinese); }

// The boundaries are 600 and 840. Each is the lowest width of the wider layout, so 839.99 is still
// two panes, 599.99 is already a stack, and zero falls to the stack.
TEST(ShellLayout, ForWidth)
{
    EXPECT_EQ(ShellLayout::forWidth(840), ShellLayout::threePane);
    EXPECT_EQ(ShellLayout::forWidth(1200), ShellLayout::threePane);
    EXPECT_EQ(ShellLayout::forWidth(839.99), ShellLayout::twoPane);
    EXPECT_EQ(ShellLayout::forWidth(600), ShellLayout::twoPane);
    EXPECT_EQ(ShellLayout::forWidth(599.99), ShellLayout::stack);
    EXPECT_EQ(ShellLayout::forWidth(0), ShellLayout::stack);
}

TEST(DisplayFormats, FormatSize)
{
    // Each case pairs a language table with a byte count and the expected text. The expected text
    // is kept as UTF-8 and decoded with fromUtf8, so the Cyrillic units compare as text.
    const struct {
        const AppLocalizations &l10n;
        qint64 bytes;
        const char *expected;
    } cases[] = {
        {en(), 0, "0 B"},
        {en(), 1023, "1023 B"},
        {en(), 1024, "1 KB"},
        {en(), 1536, "2 KB"},        // half rounds up
        {en(), 1048575, "1024 KB"},
        {en(), 1048576, "1 MB"},     // no decimal for a whole number
        {en(), 1572864, "1.5 MB"},
        {en(), 1310720, "1.3 MB"}, // 1.25: the half rounds away from zero
        {de(), 1572864, "1,5 MB"},
        {de(), 1536, "2 KB"},
        {ru(), 1000, "1000 Б"},
        {ru(), 2048, "2 КБ"},
        {ru(), 1572864, "1,5 МБ"},
        {zh(), 1572864, "1.5 MB"},
    };
    // Kilobytes are shown whole: 1536 is 1.5 KB and shows 2, and 1048575 is just under 1024 KB, so
    // it rounds to 1024 KB while still below the 1048576 where megabytes start. Megabytes keep one
    // decimal unless whole: 1572864 is 1.5 and 1310720 is 1.25, which shows as 1.3. German and
    // Russian write a comma, and Chinese a point.
    for (const auto &c : cases)
        EXPECT_EQ(formatSize(c.l10n, c.bytes), QString::fromUtf8(c.expected)) << c.bytes;
}

TEST(DisplayFormats, ListDateComparesLocalDays)
{
    // Berlin is an hour ahead of UTC in January: at 00:30 local it is still yesterday in UTC.
    const QTimeZone berlin("Europe/Berlin");
    // Without the zone in the system's time zone data, every time below would be built in an
    // invalid zone, so the test stops here.
    ASSERT_TRUE(berlin.isValid());
    // Now is 00:30 on the 15th in Berlin, which is 23:30 on the 14th in UTC.
    const qint64 now = QDateTime(QDate(2026, 1, 15), QTime(0, 30), berlin).toMSecsSinceEpoch();
    // The clock is a function returning the fixed moment plus the zone that days are counted in,
    // so "today" here is the 15th as Berlin sees it.
    const DisplayClock clock{[now] { return now; }, berlin};
    // This is twenty minutes before now on the same local day.
    const qint64 justAfterMidnight = QDateTime(QDate(2026, 1, 15), QTime(0, 10), berlin).toMSecsSinceEpoch();
    // This is 23:50 on the 14th in Berlin, which is 22:50 in UTC.
    const qint64 yesterday = QDateTime(QDate(2026, 1, 14), QTime(23, 50), berlin).toMSecsSinceEpoch();
    // This falls in the previous calendar year, so the year must appear.
    const qint64 lastYear = QDateTime(QDate(2025, 12, 31), QTime(12, 0), berlin).toMSecsSinceEpoch();

    // A time on the same local day shows hours and minutes. A day earlier in the same year shows
    // month and day. Another year shows a numeric date with the year, and each language orders and
    // punctuates these its own way.
    EXPECT_EQ(formatListDate(justAfterMidnight, QStringLiteral("en"), clock), QStringLiteral("00:10"));
    EXPECT_EQ(formatListDate(yesterday, QStringLiteral("en"), clock), QStringLiteral("Jan 14"));
    EXPECT_EQ(formatListDate(lastYear, QStringLiteral("en"), clock), QStringLiteral("12/31/2025"));
    EXPECT_EQ(formatListDate(yesterday, QStringLiteral("de"), clock), QStringLiteral("14. Jan."));
    EXPECT_EQ(formatListDate(lastYear, QStringLiteral("de"), clock), QStringLiteral("31.12.2025"));
    EXPECT_EQ(formatListDate(lastYear, QStringLiteral("ru"), clock), QStringLiteral("31.12.2025"));
    EXPECT_EQ(formatListDate(yesterday, QStringLiteral("zh"), clock), QStringLiteral("1月14日"));

    // The same moment in UTC is still the 14th: yesterday's message shows its time there.
    const DisplayClock utc{[now] { return now; }, QTimeZone::utc()};
    // Seen from UTC, now is 23:30 on the 14th and the message's 22:50 is on that same day, so the
    // list shows it as a time of day rather than a date.
    EXPECT_EQ(formatListDate(yesterday, QStringLiteral("en"), utc), QStringLiteral("22:50"));
}

TEST(DisplayFormats, FullDateHasDateAndTime)
{
    const QTimeZone zone("Europe/Moscow");
    const qint64 at = QDateTime(QDate(2025, 3, 7), QTime(9, 5), zone).toMSecsSinceEpoch();
    // The full form has an abbreviated month, day, year and a 24-hour time with two-digit minutes.
    EXPECT_EQ(formatFullDate(at, QStringLiteral("en"), zone), QStringLiteral("Mar 7, 2025 09:05"));
    // The skeleton "Hm" asks for hours and minutes only, in 24-hour form, with the order and
    // separator taken from the locale.
    EXPECT_EQ(formatSkeleton(at, QStringLiteral("Hm"), QStringLiteral("ru"), zone), QStringLiteral("09:05"));
}

TEST(DisplayFormats, SenderName)
{
    // Quotes around a display name are dropped.
    EXPECT_EQ(senderName(Address{QStringLiteral("\"Ann Lee\""), QStringLiteral("ann@example.org")}),
              QStringLiteral("Ann Lee"));
    // With no name, the address itself is shown.
    EXPECT_EQ(senderName(Address{QString(), QStringLiteral("ann@example.org")}),
              QStringLiteral("ann@example.org"));
    // With neither name nor address, the fallback is a question mark.
    EXPECT_EQ(senderName(Address{QString(), QString()}), QStringLiteral("?"));
    // A name that is only a pair of quotes counts as empty once they are dropped, so it also falls
    // back.
    EXPECT_EQ(senderName(Address{QStringLiteral("\"\""), QString()}), QStringLiteral("?"));
}

TEST(DisplayFormats, FolderTitleByRole)
{
    // A folder with a role gets the role's title in the chosen language, whatever its server name
    // is.
    LocalFolder junk;
    junk.name = QStringLiteral("Bulk Mail");
    junk.role = FolderRole::junk;
    EXPECT_EQ(folderTitle(en(), junk), QStringLiteral("Spam"));
    EXPECT_EQ(folderTitle(ru(), junk), QStringLiteral("Спам"));
    // With its role left at its default, the folder keeps its own name in any language.
    LocalFolder plain;
    plain.name = QStringLiteral("Receipts");
    EXPECT_EQ(folderTitle(de(), plain), QStringLiteral("Receipts"));
    LocalFolder trash;
    trash.name = QStringLiteral("Deleted Items");
    trash.role = FolderRole::trash;
    EXPECT_EQ(folderTitle(de(), trash), QStringLiteral("Papierkorb"));
}

} // namespace
} // namespace pelnor
