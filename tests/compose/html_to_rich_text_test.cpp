/*
 * Checks how htmlToRichText turns HTML into a RichTextDocument. Each table pairs an HTML input
 * with the delta JSON it must produce, and deltaOf parses that JSON for comparison. The tests
 * cover blocks becoming lines with block attributes, inline formatting, pictures, parts a browser
 * would not show, a round trip through MailRichText::toHtml, and HTML nested too deep to parse.
 */
#include "compose/html_to_rich_text.h"
#include "compose/mail_rich_text.h"
#include "html/html_document.h"

#include "compose_test_print.h"

#include <gtest/gtest.h>

namespace pelnor {
namespace {

struct ConvertCase {
    const char *html;
    const char *delta;
};

TEST(HtmlToRichText, MapsBlocksToLines)
{
    // Nested blocks each end a line. A list item with no text still makes its own bullet line, and
    // a list nested inside an ordered item becomes flat with its own list type. Nested blockquotes
    // become a single blockquote attribute. Preformatted text keeps its spaces and its inline
    // bold. Alignment comes from a style (its value in any case), an align attribute or a center
    // element, and "start" is dropped. Table cells are joined by a space, one row per line, and an
    // empty cell adds nothing, so the second row is "a", not "a ".
    const ConvertCase cases[] = {
        {"<p>a</p>\n  <p>b</p>", R"J([{"insert":"a\nb\n"}])J"},
        {"<div>a<div>b</div>c</div>", R"J([{"insert":"a\nb\nc\n"}])J"},
        {"a<br>b<br><br>c", R"J([{"insert":"a\nb\n\nc\n"}])J"},
        // A line break that closes a block adds no empty line; an empty block is no line.
        {"<p>a<br></p><p><br></p><p></p><div> </div>", R"J([{"insert":"a\n\n"}])J"},
        {"<h2>Title</h2><h6></h6>",
         R"J([{"insert":"Title"},{"insert":"\n","attributes":{"header":2}},{"insert":"\n","attributes":{"header":6}}])J"},
        {"<ul><li>a</li><li></li></ul><ol><li>b<ul><li>c</li></ul></li></ol>",
         R"J([{"insert":"a"},{"insert":"\n\n","attributes":{"list":"bullet"}},{"insert":"b"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"c"},{"insert":"\n","attributes":{"list":"bullet"}}])J"},
        {"<blockquote><p>q1</p>q2<blockquote>q3</blockquote></blockquote>after",
         R"J([{"insert":"q1"},{"insert":"\n","attributes":{"blockquote":true}},{"insert":"q2"},{"insert":"\n","attributes":{"blockquote":true}},{"insert":"q3"},{"insert":"\n","attributes":{"blockquote":true}},{"insert":"after\n"}])J"},
        {"<pre>x &lt; 1\n  y\n\n<b>z</b>\n</pre>",
         R"J([{"insert":"x < 1"},{"insert":"\n","attributes":{"code-block":true}},{"insert":"  y"},{"insert":"\n\n","attributes":{"code-block":true}},{"insert":"z","attributes":{"bold":true}},{"insert":"\n","attributes":{"code-block":true}}])J"},
        {"<p style=\"text-align: Center\">c</p><div align=right>r</div><center>m</center><p style=\"text-align:start\">s</p>",
         R"J([{"insert":"c"},{"insert":"\n","attributes":{"align":"center"}},{"insert":"r"},{"insert":"\n","attributes":{"align":"right"}},{"insert":"m"},{"insert":"\n","attributes":{"align":"center"}},{"insert":"s\n"}])J"},
        {"<table><tr><td>Name</td><td>Value</td></tr><tr><td>a</td><td></td></tr></table>",
         R"J([{"insert":"Name Value\na\n"}])J"},
    };
    // deltaOf throws when an expected value is not valid delta JSON, so a typo in the table stops
    // the test instead of comparing against nothing.
    for (const ConvertCase &c : cases)
        EXPECT_EQ(htmlToRichText(QString::fromUtf8(c.html)), deltaOf(c.delta)) << c.html;
}

TEST(HtmlToRichText, MapsInlineFormattingAndPictures)
{
    // Both s and del give strike, and their equal neighbours join into one insert "ab". An href is
    // trimmed and its entities decoded, and an anchor without href adds no link. CSS font-weight
    // 700 counts as bold, and text-decoration may hold several values. An inner font-weight:normal
    // cancels the outer bold. An img with no src or an empty src is dropped, and a picture inside
    // a link keeps no link.
    const ConvertCase cases[] = {
        {"Hello <b>bold</b> and <em>it<u>u</u></em>",
         R"J([{"insert":"Hello "},{"insert":"bold","attributes":{"bold":true}},{"insert":" and "},{"insert":"it","attributes":{"italic":true}},{"insert":"u","attributes":{"italic":true,"underline":true}},{"insert":"\n"}])J"},
        {"<s>a</s><del>b</del><code>c</code><a href=\" https://x.org/?a=1&amp;b=2 \">link</a><a name=x>plain</a>",
         R"J([{"insert":"ab","attributes":{"strike":true}},{"insert":"c","attributes":{"code":true}},{"insert":"link","attributes":{"link":"https://x.org/?a=1&b=2"}},{"insert":"plain\n"}])J"},
        {"<span style=\"color: #FF0000; font-weight: 700\">r</span><font color=\"blue\">b</font>"
         "<span style=\"font-style:italic;text-decoration:underline line-through\">d</span>",
         R"J([{"insert":"r","attributes":{"bold":true,"color":"#FF0000"}},{"insert":"b","attributes":{"color":"blue"}},{"insert":"d","attributes":{"italic":true,"underline":true,"strike":true}},{"insert":"\n"}])J"},
        {"<b>x<span style=\"font-weight:normal\">y</span></b>",
         R"J([{"insert":"x","attributes":{"bold":true}},{"insert":"y\n"}])J"},
        {"a <img src=\"cid:p1\" alt=\"pic\"> b<img><img src=\"\">",
         R"J([{"insert":"a "},{"insert":{"image":"cid:p1"}},{"insert":" b\n"}])J"},
        {"<a href=\"https://x.org\"><img src=\"https://x.org/a.png\"></a>",
         R"J([{"insert":{"image":"https://x.org/a.png"}},{"insert":"\n"}])J"},
        // White space collapses as a browser shows it; a no-break space stays.
        {"<p>  a \n\t b  <b> c </b> </p>",
         R"J([{"insert":"a b "},{"insert":"c","attributes":{"bold":true}},{"insert":"\n"}])J"},
        {"x&nbsp;&nbsp;y", "[{\"insert\":\"x\u00a0\u00a0y\\n\"}]"},
    };
    for (const ConvertCase &c : cases)
        EXPECT_EQ(htmlToRichText(QString::fromUtf8(c.html)), deltaOf(c.delta)) << c.html;
}

TEST(HtmlToRichText, LeavesOutWhatABrowserDoesNotShow)
{
    // Head content, style, script, comments and noscript are dropped. So are elements hidden by
    // display:none or the hidden attribute, and everything inside svg, its text included.
    const ConvertCase cases[] = {
        {"<html><head><title>T</title><style>p{color:red}</style></head>"
         "<body><script>alert(1)</script><!-- c -->b<noscript>n</noscript></body></html>",
         R"J([{"insert":"b\n"}])J"},
        {"<div style=\"display:none\">preheader</div><span hidden>h</span>text<svg><text>s</text></svg>",
         R"J([{"insert":"text\n"}])J"},
    };
    for (const ConvertCase &c : cases)
        EXPECT_EQ(htmlToRichText(QString::fromUtf8(c.html)), deltaOf(c.delta)) << c.html;
}

// The mail HTML of a document reads back as the same document (for documents of the attributes
// the conversions know, with neighbouring inserts of equal attributes joined, in the order the
// converter writes them).
TEST(HtmlToRichText, ReadsMailHtmlBack)
{
    // Each document uses only attributes that toHtml writes and htmlToRichText reads. Attributes
    // are listed in the order the converter sets them, so the JSON comparison matches.
    const char *const documents[] = {
        R"J([{"insert":"Hello "},{"insert":"world","attributes":{"bold":true,"italic":true,"underline":true,"strike":true,"code":true,"color":"#FF0000","link":"https://x.org/a?b=1&c=2"}},{"insert":" <&> \"q\"\n"}])J",
        R"J([{"insert":"T"},{"insert":"\n","attributes":{"header":1}},{"insert":"\ncentred"},{"insert":"\n","attributes":{"align":"center"}}])J",
        R"J([{"insert":"a"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"b"},{"insert":"\n","attributes":{"list":"ordered","align":"right"}},{"insert":"p\nc"},{"insert":"\n\n","attributes":{"list":"bullet"}}])J",
        R"J([{"insert":"q"},{"insert":"\n\n","attributes":{"blockquote":true}},{"insert":"code  x<1"},{"insert":"\n\n","attributes":{"code-block":true}},{"insert":"end"},{"insert":"\n","attributes":{"code-block":true}}])J",
        R"J([{"insert":{"image":"cid:one"}},{"insert":" after "},{"insert":{"image":"https://x.org/p.png?a=1&b=\"2\""}},{"insert":"\n"}])J",
    };
    for (const char *delta : documents) {
        const RichTextDocument document = deltaOf(delta);
        // toHtml is the first step and htmlToRichText the second. The result must equal the parsed
        // original exactly.
        EXPECT_EQ(htmlToRichText(MailRichText::toHtml(document)), document) << delta;
    }
}

TEST(HtmlToRichText, RefusesHtmlTooDeepToParse)
{
    // 2000 nested blockquotes are more than the parser will take.
    QString html;
    for (int i = 0; i < 2000; ++i)
        html += QStringLiteral("<blockquote>");
    // htmlToRichText does not fall back to plain text here; it lets HtmlParseError reach the
    // caller. MailRichText::fromHtml behaves differently.
    EXPECT_THROW(htmlToRichText(html), HtmlParseError);
}

} // namespace
} // namespace pelnor
