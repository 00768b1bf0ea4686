// Bodies with their search texts, the address book and the senders whose pictures may load.
#include "store_fixtures.h"
#include "support/sync_wait.h"
#include "support/temp_mail_store.h"

#include "store/html_text.h"
#include "store/store_errors.h"

#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

using namespace pelnor;
using namespace pelnor::test;

namespace {

// Each test starts with accounts a and b and an inbox for a holding one message with uid 1, whose
// row id is kept in message.
class StoreBodies : public ::testing::Test
{
protected:
    void SetUp() override
    {
        syncWait(temp->saveAccount(makeAccount(QStringLiteral("a"))));
        syncWait(temp->saveAccount(makeAccount(QStringLiteral("b"))));
        inbox = syncWait(temp->insertFolder(QStringLiteral("a"), makeFolder("INBOX", FolderRole::inbox)));
        syncWait(temp->upsertHeaders(inbox, {makeHeader(1, 1)}));
        message = syncWait(temp->messages(folderQuery(inbox)))[0].id;
    }

    // Reads the column over a separate connection. execAndGet takes the first row, so callers rely
    // on there being a single body.
    std::string bodySearchText()
    {
        auto db = temp.connect();
        return db->execAndGet("SELECT search_text FROM bodies").getString();
    }

    // Stores one new message for account a whose sender is given.
    void receiveFrom(qint64 n, const QString &name, const QString &address)
    {
        // Uid 100 + n keeps these messages apart from the fixture's uid 1. The recipients are
        // cleared so the new message brings only its sender into the address book.
        MessageHeader header = makeHeader(100 + n, n);
        header.from = Address{name, address};
        header.to.clear();
        syncWait(temp->upsertHeaders(inbox, {header}));
    }

    TempMailStore temp;
    qint64 inbox = 0;
    qint64 message = 0;
};

// Every test attachment is an image/png of size 10; only the part, the file name and the optional
// content id vary.
AttachmentMeta meta(const char *part, const char *file, std::optional<QString> contentId = std::nullopt)
{
    return AttachmentMeta{QString::fromLatin1(part), QString::fromLatin1(file),
                          QStringLiteral("image/png"), 10, std::move(contentId)};
}

} // namespace

TEST_F(StoreBodies, BodyRoundTripsAndASecondSaveReplacesIt)
{
    // No body has been stored yet, so none is returned.
    EXPECT_FALSE(syncWait(temp->body(message)).has_value());
    // Two attachments, one of which has a content id, and two inline parts, one of which has none.
    // This shows which ones the store keeps.
    MessageContent content{QStringLiteral("Hello there"), QStringLiteral("<p>Hello</p>"),
                           {meta("2", "Report.PDF"), meta("3", "stray", QStringLiteral("c1"))},
                           {meta("4", "logo.png", QStringLiteral("logo")), meta("5", "nocid.png")}};
    syncWait(temp->saveBody(message, content));
    const std::optional<MessageContent> stored = syncWait(temp->body(message));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->text, content.text);
    EXPECT_EQ(stored->html, content.html);
    // Attachments carry no content id and inline parts do; the others are left out.
    EXPECT_EQ(stored->attachments, QList<AttachmentMeta>{meta("2", "Report.PDF")});
    EXPECT_EQ(stored->inlineParts, QList<AttachmentMeta>{meta("4", "logo.png", QStringLiteral("logo"))});
    // The search text is the lower-cased plain text plus the kept attachment's file name on its
    // own line. The dropped "stray" part and the inline part's name are not in it.
    EXPECT_EQ(bodySearchText(), "hello there\nreport.pdf");

    // A second save replaces the first: there is still one row, and a body with neither text nor
    // html reads back equal to a default MessageContent.
    syncWait(temp->saveBody(message, MessageContent{std::nullopt, std::nullopt, {}, {}}));
    auto db = temp.connect();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM bodies"), 1);
    const std::optional<MessageContent> second = syncWait(temp->body(message));
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, MessageContent{});
}

TEST_F(StoreBodies, HtmlBodiesAreSearchedByTheirText)
{
    // Each call saves a new body for the same message and returns its search text. The plain text
    // defaults to an empty string.
    const auto searchTextOf = [&](const char *html, std::optional<QString> text = QString()) {
        syncWait(temp->saveBody(message, MessageContent{text, QString::fromUtf8(html), {}, {}}));
        return QString::fromStdString(bodySearchText());
    };
    EXPECT_EQ(searchTextOf("<p>a &amp; b</p>"), "a & b");
    // A text of only spaces and a newline does not win, so the HTML is used: the numeric entity is
    // decoded to a snowman and the letters are lower-cased.
    EXPECT_EQ(searchTextOf("<p>A&#9731;B</p>", QStringLiteral("  \n")), QStringLiteral("a\u2603b"));
    // The unknown named entity ends up as a single space between x and y.
    EXPECT_EQ(searchTextOf("x&bogus;y", std::nullopt), "x y");
    // A plain text that is not blank wins over the HTML.
    EXPECT_EQ(searchTextOf("<b>html</b>", QStringLiteral("Plain")), "plain");
}

TEST_F(StoreBodies, AStoredBodyGivesItsRowAPreviewThatASyncKeeps)
{
    const auto previewOf = [&](std::optional<QString> text, std::optional<QString> html) {
        syncWait(temp->saveBody(message, MessageContent{std::move(text), std::move(html), {}, {}}));
        return syncWait(temp->messagesByIds({message}))[0].preview;
    };
    // Runs of spaces, tabs and newlines collapse into single spaces, and the ends are trimmed.
    EXPECT_EQ(previewOf(QStringLiteral("\n Hello\t there,\n\n  see you "), std::nullopt),
              QStringLiteral("Hello there, see you"));
    // A blank plain text falls back to the HTML, where the style block is dropped and the entity
    // is decoded.
    EXPECT_EQ(previewOf(QStringLiteral(" \n"), QStringLiteral("<style>p{}</style><p>Sale &amp; more</p>")),
              QStringLiteral("Sale & more"));
    // Cut to one line's worth, never inside a character that takes two code units.
    const QString longText = QString(199, u'a') + QStringLiteral("\U0001F600 and more");
    // 199 letters are followed by a character of two UTF-16 code units. A cut at 200 would split
    // that pair, so the preview stops at 199.
    EXPECT_EQ(previewOf(longText, std::nullopt), QString(199, u'a'));
    // Plain text of 300 characters is cut to 200.
    EXPECT_EQ(previewOf(QString(300, u'b'), std::nullopt), QString(200, u'b'));

    // The body stored here sets the preview "Kept". The same header then arrives again with the
    // seen flag, as a sync would bring it.
    previewOf(QStringLiteral("Kept"), std::nullopt);
    MessageHeader again = makeHeader(1, 1);
    again.flags = MailFlags{MailFlag::seen};
    syncWait(temp->upsertHeaders(inbox, {again}));
    const MessageRow row = syncWait(temp->messagesByIds({message}))[0];
    EXPECT_EQ(row.flags, again.flags);
    // The new flags are applied, but the preview from the stored body is not overwritten by the
    // header update.
    EXPECT_EQ(row.preview, QStringLiteral("Kept"));

    // A body with neither text nor html leaves the preview empty.
    EXPECT_EQ(previewOf(std::nullopt, std::nullopt), QString());
}

TEST(HtmlToText, MatchesTheStepsOnOrdinaryMail)
{
    const struct {
        const char *html;
        const char *text;
    } cases[] = {
        {"<html><head><title>T</title><style>p{}</style></head><body><p>Hi</p></body></html>", "Hi"},
        {"<STYLE type=x>a</Style>b<script>x<y</script>c", "b c"},
        {"a<!-- <p>hidden</p> -->b", "a b"},
        {"line1<br>line2\n\n\t  line3", "line1 line2 line3"},
        {"&lt;tag&gt; &quot;q&quot; &apos;s&apos; &AMP; x&nbsp;y", "<tag> \"q\" 's' & x y"},
        {"&#65;&#x42;&#x;&#0;&#1114112;&#1a;&#99999999999999999999;", "AB&#x;"},
        {"& ; &amp &#;", "& ; &amp &#;"},
        {"a < b > c", "a c"},
        {"unclosed <b and > later <i", "unclosed later <i"},
        {"<style>never closed", "never closed"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(htmlToText(QString::fromUtf8(c.html)), QString::fromUtf8(c.text)) << c.html;
}

TEST(HtmlToText, CraftedMailStaysLinear)
{
    // Openings without their closings, many thousand times: a backtracking pattern rescans the
    // rest of the text for each one.
    EXPECT_EQ(htmlToText(QStringLiteral("<style>").repeated(40000)), QString());
    const QString comments = QStringLiteral("<!--").repeated(40000);
    EXPECT_EQ(htmlToText(comments), comments);
    const QString scripts = QStringLiteral("<script a").repeated(40000);
    EXPECT_EQ(htmlToText(scripts), scripts);
    const QString entities = QStringLiteral("&#x1").repeated(40000);
    EXPECT_EQ(htmlToText(entities), entities);
}

TEST_F(StoreBodies, SuggestionsMatchTheAddressOrTheNameFromTheStart)
{
    // The quoted name and the padded, mixed-case address are stored trimmed and lower-cased and
    // merged with the next sender. The suggestion shows the name without quotes.
    receiveFrom(1, QStringLiteral("\"Zoe Adams\""), QStringLiteral(" Zoe@Example.org "));
    receiveFrom(2, QStringLiteral("Zoe Adams"), QStringLiteral("zoe@example.org"));
    receiveFrom(3, QStringLiteral("Ada Zimmer"), QStringLiteral("az@example.org"));
    receiveFrom(4, QString(), QStringLiteral("zed_x%y@example.org"));
    receiveFrom(5, QString(), QStringLiteral("zedaxxy@example.org"));

    // Address begins with "zo", or name begins with "zo"; most used first.
    EXPECT_EQ(syncWait(temp->knownAddresses(QStringLiteral("  ZO"))),
              QStringList{"Zoe Adams <zoe@example.org>"});
    // "ad" matches "Ada Zimmer" but not "Zoe Adams": only the start of the whole name counts, not
    // the start of a later word.
    EXPECT_EQ(syncWait(temp->knownAddresses(QStringLiteral("ad"))),
              QStringList{"Ada Zimmer <az@example.org>"});
    EXPECT_EQ(syncWait(temp->knownAddresses(QStringLiteral("zimmer"))), QStringList{});
    // "%" and "_" match only themselves.
    EXPECT_EQ(syncWait(temp->knownAddresses(QStringLiteral("zed_x%"))),
              QStringList{"zed_x%y@example.org"});
    // The empty text lists every address, most used first.
    const QStringList all = syncWait(temp->knownAddresses(QString()));
    // With the empty query there are six addresses in all; Zoe leads because she was seen twice.
    EXPECT_EQ(all.size(), 6);
    EXPECT_EQ(all.first(), "Zoe Adams <zoe@example.org>");
}

TEST_F(StoreBodies, SuggestionsStopAtTwenty)
{
    QList<MessageHeader> headers;
    for (int i = 0; i < 30; ++i) {
        MessageHeader header = makeHeader(100 + i, i);
        // The numbers are zero-padded to two digits, giving p00 to p29.
        header.from = Address{QString(), QStringLiteral("p%1@example.org").arg(i, 2, 10, QLatin1Char('0'))};
        headers.append(header);
    }
    syncWait(temp->upsertHeaders(inbox, headers));
    const QStringList found = syncWait(temp->knownAddresses(QStringLiteral("p")));
    // Thirty addresses match "p", but at most twenty are returned.
    ASSERT_EQ(found.size(), 20);
    EXPECT_EQ(found.first(), "p00@example.org");
}

TEST_F(StoreBodies, AContactSeenAgainWithoutANameKeepsItAndStaysFindable)
{
    receiveFrom(1, QStringLiteral("Marta Quist"), QStringLiteral("mq@example.org"));
    // The second message has no name, so the stored name "Marta Quist" stays.
    receiveFrom(2, QString(), QStringLiteral("mq@example.org"));
    // "quist" starts neither the address nor the whole name, so nothing matches.
    EXPECT_EQ(syncWait(temp->knownAddresses(QStringLiteral("quist"))), QStringList{});
    EXPECT_EQ(syncWait(temp->knownAddresses(QStringLiteral("marta"))),
              QStringList{"Marta Quist <mq@example.org>"});
    auto db = temp.connect();
    // Both messages count as uses, even though only one gave a name.
    EXPECT_EQ(scalar(*db, "SELECT uses FROM addresses WHERE address = 'mq@example.org'"), 2);

    // A later name replaces the stored one, in the search text too.
    receiveFrom(3, QStringLiteral("M. Q."), QStringLiteral("mq@example.org"));
    // The old name is no longer searchable once the new one replaces it.
    EXPECT_EQ(syncWait(temp->knownAddresses(QStringLiteral("marta"))), QStringList{});
    EXPECT_EQ(syncWait(temp->knownAddresses(QStringLiteral("m. q"))), QStringList{"M. Q. <mq@example.org>"});
}

TEST_F(StoreBodies, AnAddressSeenSeveralTimesInOneListIsCountedAsOftenWithTheLastName)
{
    receiveFrom(1, QStringLiteral("Marta Quist"), QStringLiteral("mq@example.org"));
    const auto from = [](qint64 n, const char *name, const char *address) {
        MessageHeader header = makeHeader(200 + n, n);
        header.from = Address{QString::fromLatin1(name), QString::fromLatin1(address)};
        header.to.clear();
        return header;
    };
    // Stored before: a later name wins, an empty one does not. New: the last name given, or none.
    syncWait(temp->upsertHeaders(inbox, {from(1, "M. Q.", "mq@example.org"),
                                         from(2, "", "MQ@example.org"),
                                         from(3, "", "new@example.org"),
                                         from(4, "Nia New", "new@example.org"),
                                         from(5, "", "new@example.org"),
                                         from(6, "", "blank@example.org")}));
    auto db = temp.connect();
    EXPECT_EQ(scalar(*db, "SELECT uses FROM addresses WHERE address = 'mq@example.org'"), 3);
    EXPECT_EQ(scalar(*db, "SELECT uses FROM addresses WHERE address = 'new@example.org'"), 3);
    EXPECT_EQ(scalar(*db, "SELECT uses FROM addresses WHERE address = 'blank@example.org'"), 1);
    EXPECT_EQ(syncWait(temp->knownAddresses(QStringLiteral("m. q"))), QStringList{"M. Q. <mq@example.org>"});
    EXPECT_EQ(syncWait(temp->knownAddresses(QStringLiteral("nia"))), QStringList{"Nia New <new@example.org>"});
    // A sender never given a name is suggested as the bare address.
    EXPECT_EQ(syncWait(temp->knownAddresses(QStringLiteral("blank"))), QStringList{"blank@example.org"});
}

TEST_F(StoreBodies, PictureSendersAreComparedTrimmedAndLowerCased)
{
    EXPECT_FALSE(syncWait(temp->imagesAllowed(QStringLiteral("news@example.org"))));
    // The address is stored trimmed and lower-cased, so the three calls name one sender. The
    // repeated call for account a adds nothing, leaving one sender row and two account rows.
    syncWait(temp->allowImages(QStringLiteral(" News@Example.org "), QStringLiteral("a")));
    syncWait(temp->allowImages(QStringLiteral("news@example.org"), QStringLiteral("a")));
    syncWait(temp->allowImages(QStringLiteral("news@example.org"), QStringLiteral("b")));
    // The lookup is normalized the same way, so upper case and trailing spaces still match.
    EXPECT_TRUE(syncWait(temp->imagesAllowed(QStringLiteral("NEWS@example.org  "))));
    auto db = temp.connect();
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM image_senders"), 1);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM image_sender_accounts"), 2);
}
