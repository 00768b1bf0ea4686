/*
 * Checks the header formatting helpers: RFC 5322 date text, random MIME ids, Q-encoded words, and
 * parameter tokens that are quoted, percent-encoded or split into numbered segments. Each check
 * compares exact bytes, so any change in the encoding shows up.
 */
#include "mail/mime/mime_header_format.h"
#include "mime_test_support.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QTimeZone>

using namespace pelnor;
using namespace pelnor::mimeheader;

TEST(MimeHeaderFormat, Rfc5322Dates)
{
    // The offsets include a positive zone, a negative half-hour zone, UTC and a 45-minute zone.
    // -(3*3600+1800) seconds is written -0330, so the sign covers hours and minutes together.
    const struct {
        QDateTime moment;
        const char *written;
    } cases[] = {
        {QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3), QTimeZone(3 * 3600)), "Tue, 05 Mar 2024 09:07:03 +0300"},
        {QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59), QTimeZone(-(3 * 3600 + 1800))), "Sun, 31 Dec 2023 23:59:59 -0330"},
        {QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0), QTimeZone::utc()), "Wed, 01 Jan 2025 00:00:00 +0000"},
        {QDateTime(QDate(2024, 6, 15), QTime(12, 30, 0), QTimeZone(5 * 3600 + 2700)), "Sat, 15 Jun 2024 12:30:00 +0545"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rfc5322Date(c.moment), QByteArray(c.written));
}

TEST(MimeHeaderFormat, RandomIdsUseTheWholeAlphabet)
{
    const QString alphabet = QStringLiteral("0123456789_abcdefghijklmnopqrstuvwxyz-ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    QSet<QString> ids;
    QSet<QChar> seen;
    // Each of the 1000 draws must be 18 characters long and use only the alphabet. 18000
    // characters average about 281 per symbol, so the test also expects no repeated id and every
    // symbol to appear.
    for (int i = 0; i < 1000; ++i) {
        const QString id = randomMimeId();
        ASSERT_EQ(id.size(), 18);
        for (QChar c : id) {
            ASSERT_TRUE(alphabet.contains(c)) << id.toStdString();
            seen.insert(c);
        }
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 1000);
    // 64 is the alphabet length: 10 digits, underscore, 26 lower-case letters, hyphen and 26
    // upper-case letters.
    EXPECT_EQ(seen.size(), 64);
}

TEST(MimeHeaderFormat, EncodedWordsAndParameters)
{
    // In UTF-8, ü is C3 BC and ß is C3 9F, and each space is written as an underscore.
    EXPECT_EQ(qEncodedWords(QStringLiteral("Grüße an alle")), (QList<QByteArray>{"=?utf-8?Q?Gr=C3=BC=C3=9Fe_an_alle?="}));
    // Long texts split between characters, never inside one.
    const QList<QByteArray> words = qEncodedWords(QString(40, QChar(0x0416)));
    EXPECT_GT(words.size(), 1);
    for (const QByteArray &word : words) {
        EXPECT_LE(word.size(), 75);
        // Each Ж is two UTF-8 bytes, written as "=D0=96" (six characters), and "=?utf-8?Q?" plus
        // "?=" is 12 characters. So (size - 12) % 6 == 0 proves that no word ends in half a
        // character.
        EXPECT_EQ((word.size() - 12) % 6, 0) << word.constData();
    }

    EXPECT_EQ(parameterTokens("filename", QStringLiteral("a b.pdf")), (QList<QByteArray>{"filename=\"a b.pdf\""}));
    // Quote and backslash are each escaped with a backslash inside the quoted string.
    EXPECT_EQ(parameterTokens("filename", QStringLiteral("q\"\\.txt")), (QList<QByteArray>{"filename=\"q\\\"\\\\.txt\""}));
    // A non-ASCII value switches to the extended name*= form with the charset, an empty language
    // and percent-encoded bytes.
    EXPECT_EQ(parameterTokens("name", QStringLiteral("Ж.txt")), (QList<QByteArray>{"name*=utf-8''%D0%96.txt"}));
    // CR LF also forces the extended form, so the break travels as %0D%0A and never as raw bytes.
    EXPECT_EQ(parameterTokens("name", QStringLiteral("a\r\nb")), (QList<QByteArray>{"name*=utf-8''a%0D%0Ab"}));
    // 30 Ж characters are 60 bytes, or 180 percent-encoded characters. The test expects four
    // numbered segments, with the charset prefix only on segment 0.
    const QList<QByteArray> segments = parameterTokens("filename", QString(30, QChar(0x0416)));
    ASSERT_EQ(segments.size(), 4);
    EXPECT_TRUE(segments[0].startsWith("filename*0*=utf-8''%D0%96"));
    EXPECT_TRUE(segments[1].startsWith("filename*1*=%D0%96"));

    // The parameters follow the value, each one set off by "; ".
    EXPECT_EQ(parameterisedValue("Content-Disposition", "attachment", {"filename=\"a.pdf\"", "size=3"}),
              QByteArray("attachment; filename=\"a.pdf\"; size=3"));
}
