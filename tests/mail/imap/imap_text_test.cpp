// Modified UTF-7, sequence sets, command quoting, encoded words and dates.
#include "mail/imap/header_text.h"
#include "mail/imap/imap_command.h"
#include "mail/imap/imap_sequence_set.h"
#include "mail/imap/modified_utf7.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace pelnor;

// Each case is checked in both directions, so the encoder's output must be exactly the decoder's
// input. Here "&" is written as "&-", and non-ASCII text goes as a shifted run ended by "-". The
// emoji lies outside the basic plane and becomes two UTF-16 units in one run.
TEST(ModifiedUtf7, RoundTripsAndKnownForms)
{
    const struct {
        QString decoded;
        QByteArray encoded;
    } cases[] = {
        {QStringLiteral("INBOX"), "INBOX"},
        {QStringLiteral("Tom & Jerry"), "Tom &- Jerry"},
        {QString::fromUtf8("Отправленные"), "&BB4EQgQ,BEAEMAQyBDsENQQ9BD0ESwQ1-"},
        {QString::fromUtf8("Entwürfe"), "Entw&APw-rfe"},
        {QString::fromUtf8("~peter/mail/台北/日本語"), "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
        {QString::fromUtf8("😀 smile"), "&2D3eAA- smile"},
    };
    for (const auto &c : cases) {
        // Streaming the encoded form names the failing case in the test output.
        EXPECT_EQ(encodeModifiedUtf7(c.decoded), c.encoded) << c.encoded.constData();
        EXPECT_EQ(decodeModifiedUtf7(c.encoded), c.decoded) << c.encoded.constData();
    }
    // Not modified UTF-7 (raw UTF-8, a broken shift): read as UTF-8, nothing lost.
    EXPECT_EQ(decodeModifiedUtf7("Entwürfe"), QString::fromUtf8("Entwürfe"));
    // "*" falls outside the shifted alphabet, so the whole name is kept as read rather than partly
    // decoded.
    EXPECT_EQ(decodeModifiedUtf7("A&B*-"), QStringLiteral("A&B*-"));
    // A shift with no closing "-" is treated the same way: the bytes come back unchanged.
    EXPECT_EQ(decodeModifiedUtf7("A&unterminated"), QStringLiteral("A&unterminated"));
}

TEST(ImapSequenceSet, CompressesAndReads)
{
    // Numbers are sorted, duplicates merged and values below 1 (0, -4) dropped. Runs then
    // collapse: 1,2,3 becomes "1:3" and 9,10 becomes "9:10".
    EXPECT_EQ(ImapSequenceSet::fromNumbers({7, 1, 2, 3, 3, 9, 10, 0, -4}).toBytes(), "1:3,7,9:10");
    EXPECT_TRUE(ImapSequenceSet::fromNumbers({}).isEmpty());
    // Numbers up to 4294967295, the largest 32-bit value, must parse.
    const auto set = ImapSequenceSet::parse("4294967290:4294967295,3");
    ASSERT_TRUE(set);
    // Six numbers from the range plus the single 3 make 7.
    EXPECT_EQ(set->count(), 7);
    EXPECT_TRUE(set->contains(4294967292));
    EXPECT_FALSE(set->contains(4));
    // lastNumber gives the last one written (3), not the largest.
    EXPECT_EQ(set->lastNumber(), 3);
    // A reversed range is accepted and listed from its first bound down to its second.
    EXPECT_EQ(ImapSequenceSet::parse("5:3")->toNumbers(), (QList<qint64>{5, 4, 3}));
    // Empty input, stray commas, open range ends, "*" and letters all make parse return nothing.
    for (const char *bad : {"", ",", "1,", "1:", ":2", "1:*", "a"})
        EXPECT_FALSE(ImapSequenceSet::parse(bad)) << bad;
}

TEST(ImapCommand, StringsAreQuotedOrLiterals)
{
    // A quote and a backslash can be escaped inside a quoted string. CR LF cannot, so that
    // argument becomes a literal piece.
    ImapCommand command("LOGIN");
    command.string("jo\"e\\").string("pa\r\nss").raw("X");
    ASSERT_EQ(command.pieces().size(), 3);
    // The quoted piece carries the separating space before it and a space after it, ahead of the
    // literal that follows.
    EXPECT_EQ(command.pieces()[0].text, " \"jo\\\"e\\\\\" ");
    EXPECT_TRUE(command.pieces()[1].literal);
    EXPECT_EQ(command.pieces()[1].text, "pa\r\nss");
    EXPECT_EQ(command.pieces()[2].text, " X");
    // Non-ASCII bytes and NUL cannot go in a quoted string.
    EXPECT_FALSE(ImapCommand::isQuotable("\xd0\xaf"));
    EXPECT_FALSE(ImapCommand::isQuotable(QByteArray("a\0b", 3)));
}

TEST(HeaderText, DecodesEncodedWords)
{
    const struct {
        QByteArray raw;
        QString text;
    } cases[] = {
        {"plain text", QStringLiteral("plain text")},
        {"=?utf-8?B?0J/RgNC40LLQtdGC?=", QString::fromUtf8("Привет")},
        {"=?ISO-8859-1?Q?Andr=E9?= Pirard", QString::fromUtf8("André Pirard")},
        {"=?iso-8859-1?q?a?= =?iso-8859-1?q?b?=", QStringLiteral("ab")},
        {"=?utf-8?q?a_b?=\r\n =?utf-8?q?_c?=", QStringLiteral("a b c")},
        {"=?koi8-r?B?8NLJ18XU?=", QString::fromUtf8("Привет")},
        {"=?windows-1251?Q?=CF=F0=E8=E2=E5=F2?=", QString::fromUtf8("Привет")},
        // A multi-byte letter split over two words of one charset.
        {"=?utf-8?B?0J8=?= =?utf-8?B?0YA=?=", QString::fromUtf8("Пр")},
        {"=?x-unknown?Q?abc?=", QStringLiteral("abc")},
        {"=?utf-8?Z?abc?=", QStringLiteral("=?utf-8?Z?abc?=")},
        {"broken =?utf-8?B?", QStringLiteral("broken =?utf-8?B?")},
        {"Re: =?utf-8?Q?caf=C3=A9?= ok", QString::fromUtf8("Re: café ok")},
        {"Raw \xc3\xa9", QString::fromUtf8("Raw é")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decodeHeaderText(c.raw), c.text) << c.raw.constData();
}

TEST(HeaderText, ParsesDates)
{
    // Every accepted form must land on 09:23:25 UTC. For example, 02:23:25 at -0700 (PDT) is
    // 09:23:25, 05:23:25 EDT (-4) is 09:23:25 as well, and the two-digit year 96 means 1996.
    const qint64 reference =
        QDateTime(QDate(1996, 7, 17), QTime(9, 23, 25), Qt::UTC).toMSecsSinceEpoch();
    for (const char *text : {"Wed, 17 Jul 1996 02:23:25 -0700 (PDT)", "17 Jul 1996 02:23:25 PDT",
                             "Wed, 17 Jul 96 02:23:25 -0700", "Wed,17 Jul 1996 09:23:25 GMT",
                             "Jul 17 1996 09:23:25 +0000", "wed, 17 jul 1996 05:23:25 edt"})
        EXPECT_EQ(parseMessageDate(text), reference) << text;
    // Missing seconds count as zero, so the result is 25 s (25000 ms) earlier.
    EXPECT_EQ(parseMessageDate("Wed, 17 Jul 1996 09:23 +0000"), reference - 25000);
    // Any unparsable or impossible date yields 0: 31 February, no time of day, or hour 25.
    for (const char *bad : {"", "yesterday", "31 Feb 2020 10:00:00 +0000", "17 Jul 1996",
                            "17 Jul 1996 25:00:00 +0000"})
        EXPECT_EQ(parseMessageDate(bad), 0) << bad;
}
