// Preparing bodies for the view: choice of HTML or text, the size cap, hostile HTML, the
// asynchronous entry point, and real-world-like messages checked for their structure.

#include "html/qt_test_print.h"

#include "html/html_document.h"
#include "html/html_selector.h"
#include "html/inline_style.h"
#include "support/sync_wait.h"
#include "ui/message/mail_body.h"
#include "ui/message/mail_html.h"

#include <QFile>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace pelnor {
namespace {

// A missing file records a failure but returns an empty string, since readAll on an unopened QFile
// is empty, so the test goes on to fail on its checks.
QString testData(const QString &name)
{
    QFile file(QStringLiteral(PELNOR_TEST_DATA_DIR "/html/") + name);
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing test data " << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

// Returns every node that matches the CSS selector, in document order.
std::vector<HtmlNode *> all(const HtmlDocument &doc, const char *selector)
{
    return doc.querySelectorAll(HtmlSelector(QString::fromUtf8(selector)));
}

TEST(PrepareMailBody, ShowsTextWhenTheHtmlIsBlank)
{
    // Whitespace-only HTML falls back to the text part. "<" is escaped, CRLF becomes <br>, and the
    // URL becomes a link inside one div. shownAsText stays false here.
    EXPECT_EQ(prepareMailBody(" \n\t", "a < b\r\nhttps://x.org"),
              (PreparedMailBody{R"(<div>a &lt; b<br><a href="https://x.org">https://x.org</a></div>)", false}));
    // Empty HTML and empty text give an empty div.
    EXPECT_EQ(prepareMailBody(QString(), QString()), (PreparedMailBody{"<div></div>", false}));
}

TEST(PrepareMailBody, ShowsBodiesAboveTheCapAsText)
{
    // Repeating "word " kMailHtmlSizeCap/5 times gives about the cap in characters, and the tags
    // push the total over it, as the assertion checks.
    const QString big = "<p>" + QString("word ").repeated(int(kMailHtmlSizeCap / 5)) + "</p><b>end</b>";
    ASSERT_GT(big.size(), kMailHtmlSizeCap);
    // Above the cap, a text part that is not blank is shown instead of the HTML.
    const PreparedMailBody withText = prepareMailBody(big, "The plain part");
    EXPECT_TRUE(withText.shownAsText);
    EXPECT_EQ(withText.html, "<div>The plain part</div>");

    // With a blank text part, the oversized HTML is reduced to text: the paragraph and <b> tags
    // disappear and their boundary becomes two <br>.
    const PreparedMailBody withoutText = prepareMailBody(big, " ");
    EXPECT_TRUE(withoutText.shownAsText);
    EXPECT_TRUE(withoutText.html.startsWith(u"<div>word word"));
    EXPECT_TRUE(withoutText.html.endsWith(u"word<br><br>end</div>")) << withoutText.html.right(40).toStdString();
    EXPECT_FALSE(withoutText.html.contains(u"<p>"));
}

TEST(PrepareMailBody, ShowsHostileHtmlAsText)
{
    // Appending 100000 unclosed <b> tags makes the nesting too deep, so only the words are shown,
    // as text.
    const QString hostile = "<p>Hello</p>" + QString("<b>").repeated(100000);
    const PreparedMailBody body = prepareMailBody(hostile, QString());
    EXPECT_TRUE(body.shownAsText);
    EXPECT_EQ(body.html, "<div>Hello</div>");
}

TEST(PrepareMailBody, RunsBothPassesAndTheCleaningStep)
{
    // The legacy width and bgcolor attributes, a rounded cell with a background, a title and a
    // script together exercise both passes and the cleaning step.
    const QString html = "<title>T</title><table width=600 bgcolor=#eee><tr><td style='border-radius:4px;"
                         "background:#00f'>Go</td></tr></table><script>x()</script>";
    const PreparedMailBody body = prepareMailBody(html, QString());
    EXPECT_FALSE(body.shownAsText);
    const auto doc = HtmlDocument::parse(body.html);
    EXPECT_TRUE(all(*doc, "title").empty());
    EXPECT_TRUE(all(*doc, "script").empty());
    // width=600 becomes a fluid width capped by max-width, and bgcolor becomes background-color.
    EXPECT_EQ(all(*doc, "table")[0]->attribute(u"style"),
              QString("background-color: #eee; width: 100%; max-width: 600px"));
    // The rounded cell's background moves into one inner div.
    EXPECT_EQ(all(*doc, "td > div").size(), 1u);
}

TEST(PrepareMailBodyAsync, GivesTheSameResultAsTheDirectCall)
{
    const QString small = testData("newsletter.html");
    QString large = small;
    // Repeating the sample until it reaches 300 KiB gives a second, larger body, so both sizes are
    // compared with the direct call.
    while (large.size() < 300 * 1024)
        large += small;
    for (const QString &html : {small, large}) {
        const PreparedMailBody expected = prepareMailBody(html, "text");
        EXPECT_EQ(test::syncWait(prepareMailBodyAsync(html, "text")), expected);
    }
}

TEST(PrepareMailBodyAsync, PreparesLargeBodiesAwayFromTheCaller)
{
    QString large = testData("newsletter.html").repeated(100);
    auto small = prepareMailBodyAsync("<p>x</p>", QString());
    // A small body completes immediately.
    EXPECT_TRUE(small.isReady());
    auto pending = prepareMailBodyAsync(large, QString());
    EXPECT_FALSE(pending.isReady());  // its result can only arrive through the event loop
    const PreparedMailBody body = test::syncWait(std::move(pending));
    EXPECT_FALSE(body.shownAsText);
    // More than half the input survives, so the large body was not truncated or reduced to text.
    EXPECT_GT(body.html.size(), large.size() / 2);
}

// --- Real-world-like messages ------------------------------------------------------------------

// What the view's rich-text engine shows as text.
QString shownText(const PreparedMailBody &body)
{
    // Rendering through QTextDocument and simplifying whitespace gives the words a reader sees,
    // without markup or CSS.
    QTextDocument document;
    document.setHtml(body.html);
    return document.toPlainText().simplified();
}

TEST(MailBodies, TheViewShowsTheWordsAndNothingElse)
{
    struct Case
    {
        const char *file;
        const char *shown;
        std::vector<const char *> hidden;
    };
    // Each case lists a phrase that must appear and strings, such as a title, CSS or a script,
    // that must not.
    const std::vector<Case> cases = {
        {"newsletter.html", "Spring has arrived at the shop Dear reader", {"Spring letter", "margin: 0", "@media"}},
        {"outlook.html", "Hello team, The figures for March are attached. Totals are up 4% on February.",
         {"Font Definitions", "behavior", "shapedefaults"}},
        {"quoted_reply.html", "Sounds good, Thursday at 10 works for me.", {"gmail_quote"}},
        {"broken.html", "Hello bold both italic plain", {"document.cookie", "steal"}},
    };
    for (const auto &c : cases) {
        const QString text = shownText(prepareMailBody(testData(c.file), QString()));
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.shown))) << c.file << ": " << text.left(300).toStdString();
        for (const char *hidden : c.hidden)
            EXPECT_FALSE(text.contains(QString::fromUtf8(hidden))) << c.file << ": " << hidden;
    }
}

TEST(MailBodies, Newsletter)
{
    const QString html = testData("newsletter.html");
    // hasRemoteImages examines the raw HTML, not the prepared body.
    EXPECT_TRUE(hasRemoteImages(html));
    const PreparedMailBody body = prepareMailBody(html, QString());
    ASSERT_FALSE(body.shownAsText);
    const auto doc = HtmlDocument::parse(body.html);

    EXPECT_TRUE(all(*doc, "title").empty());
    EXPECT_FALSE(body.html.contains(u"@import"));
    // The @import rule is removed, but the media queries stay.
    EXPECT_TRUE(body.html.contains(u"@media only screen"));

    // The hidden preheader stays hidden, at a readable size.
    const auto preheader = InlineStyle::of(*all(*doc, ".preheader")[0]);
    EXPECT_EQ(preheader.value(u"font-size"), QString("1px"));
    EXPECT_EQ(preheader.value(u"display"), QString("none"));

    // The main table is fluid, capped at 600 pixels and centred; its wrapper grew to fit it.
    const HtmlNode *main = all(*doc, "table.wrapper")[0];
    EXPECT_EQ(main->attribute(u"width"), QString("100%"));
    const auto mainStyle = InlineStyle::of(*main);
    EXPECT_EQ(mainStyle.value(u"max-width"), QString("600px"));
    EXPECT_EQ(mainStyle.value(u"margin-left"), QString("auto"));
    EXPECT_EQ(mainStyle.value(u"background-color"), QString("#ffffff"));
    EXPECT_EQ(InlineStyle::of(*all(*doc, "div.wrapper")[0]).value(u"max-width"), QString("600px"));

    // The empty spacer row has a real height; the hidden empty row is gone.
    EXPECT_EQ(all(*doc, "td[height=\"24\"] > div[style=\"padding-top: 24px\"]").size(), 1u);
    EXPECT_TRUE(all(*doc, "td[style*=visibility]").empty());

    // The spacer column between the two books is folded into the right book's padding.
    const auto books = all(*doc, "td[valign=top]");
    ASSERT_EQ(books.size(), 2u);
    // Two steps are needed because a whitespace text node sits between the two cells.
    EXPECT_EQ(books[0]->nextSibling()->nextSibling(), books[1]);  // only white space between
    EXPECT_EQ(InlineStyle::of(*books[1]).value(u"padding-left"), QString("30px"));

    // The rounded button keeps its colour in an inner block, around the link.
    const auto button = all(*doc, "td.button > div");
    ASSERT_EQ(button.size(), 1u);
    EXPECT_EQ(InlineStyle::of(*button[0]).value(u"background-color"), QString("#2f6f8f"));
    EXPECT_EQ(all(*doc, "td.button > div > a").size(), 1u);

    // Links and pictures are all still there.
    EXPECT_EQ(all(*doc, "a[href^=\"https://www.example.net/\"]").size(), 3u);
    // The four remote images keep their https sources.
    EXPECT_EQ(all(*doc, "img[src^=\"https://\"]").size(), 4u);
    EXPECT_TRUE(doc->body()->textContent().contains(u"Spring has arrived at the shop"));
}

TEST(MailBodies, QuotedReplyKeepsItsQuotes)
{
    const PreparedMailBody body = prepareMailBody(testData("quoted_reply.html"), QString());
    ASSERT_FALSE(body.shownAsText);
    const auto doc = HtmlDocument::parse(body.html);
    EXPECT_EQ(all(*doc, "blockquote").size(), 2u);
    EXPECT_EQ(all(*doc, "blockquote blockquote").size(), 1u);
    EXPECT_EQ(all(*doc, "a[href^=mailto]").size(), 2u);
    // The second link's query keeps its "&" intact.
    EXPECT_EQ(all(*doc, "a")[1]->attribute(u"href"), QString("https://docs.example.org/d/123?edit=1&usp=sharing"));
    EXPECT_TRUE(doc->body()->textContent().contains(u"the review is on Wednesday at 10."));
    EXPECT_FALSE(hasRemoteImages(testData("quoted_reply.html")));
}

TEST(MailBodies, OutlookMarkupKeepsItsParagraphsAndTable)
{
    const PreparedMailBody body = prepareMailBody(testData("outlook.html"), QString());
    ASSERT_FALSE(body.shownAsText);
    const auto doc = HtmlDocument::parse(body.html);
    EXPECT_EQ(all(*doc, "p.MsoNormal").size(), 11u);
    int officeParagraphs = 0;
    // The o:p elements are counted by walking every node in document order instead of with a
    // selector.
    for (HtmlNode *n = doc->root(); n; n = n->nextInOrder())
        officeParagraphs += n->isElement() && n->tagName() == u"o:p";
    EXPECT_EQ(officeParagraphs, 11);
    EXPECT_EQ(all(*doc, "table.MsoTableGrid td").size(), 2u);
    // The conditional comment survives preparation.
    EXPECT_TRUE(body.html.contains(u"<!--[if gte mso 9]>"));
    EXPECT_TRUE(doc->body()->textContent().contains(u"Totals are up 4%"));
}

TEST(MailBodies, BrokenAndHostileMarkupIsRepairedAndDisarmed)
{
    const PreparedMailBody body = prepareMailBody(testData("broken.html"), QString());
    ASSERT_FALSE(body.shownAsText);
    const auto doc = HtmlDocument::parse(body.html);
    // Each entry names an element or attribute that must not remain anywhere in the result.
    for (const char *gone : {"script", "base", "link", "iframe", "object", "embed", "form", "input",
                             "button", "noscript", "[onload]", "[onerror]", "a[href^=javascript]"})
        EXPECT_TRUE(all(*doc, gone).empty()) << gone;
    EXPECT_FALSE(body.html.contains(u"javascript", Qt::CaseInsensitive));
    EXPECT_FALSE(body.html.contains(u"evil.example.com/collect"));
    // Exactly one link with an href remains.
    EXPECT_EQ(all(*doc, "a[href]").size(), 1u);
    EXPECT_EQ(all(*doc, "td").size(), 2u);
    const QString text = doc->body()->textContent();
    // The text of the repaired parts stays readable, including the unclosed emphasis.
    for (const char *kept : {"Hello bold both italic plain", "a bad link", "stray paragraph in a table",
                             "Confirm your password:", "svg link", "Last words & an unclosed emphasis"})
        EXPECT_TRUE(text.simplified().contains(QString::fromUtf8(kept))) << kept;
}

} // namespace
} // namespace pelnor
