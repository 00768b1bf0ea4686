/*
 * Checks the MailRichText conversions of a RichTextDocument. toHtml writes mail HTML inside a
 * styled outer div, with exact style strings, and toPlain writes a text form with list and quote
 * prefixes. fromPlain reads text with one quote level, and hasFormatting and imageSources inspect
 * a document. draftHtml appends to toHtml a comment holding the document as base64 JSON. fromHtml
 * restores the document from that comment only while the comment is intact and still matches the
 * HTML before it, and otherwise parses the HTML. stripDraftData removes these comments again.
 */
#include "compose/mail_rich_text.h"

#include "compose_test_print.h"

#include <gtest/gtest.h>

namespace pelnor {
namespace {

// These strings must match toHtml's output character for character, because each HTML expectation
// is compared as an exact string.
const QString kOpen = QStringLiteral("<div style=\"font-family:Arial,Helvetica,sans-serif;font-size:14px\">");
const QString kQuote = QStringLiteral(
    "<blockquote style=\"margin:0 0 0 0.8ex;border-left:2px solid #C9D5DA;padding-left:1ex\">");
const QString kPre = QStringLiteral("<pre style=\"font-family:Consolas,Menlo,monospace;background:#F4F7F8;"
                                    "padding:8px 12px;border-radius:4px;white-space:pre-wrap\">");
const QString kCode = QStringLiteral(
    "<code style=\"font-family:Consolas,Menlo,monospace;background:#F4F7F8;padding:0 3px\">");

// Adds the outer div that toHtml puts around every document, even an empty one.
QString wrapped(const QString &inner)
{
    return kOpen + inner + QStringLiteral("</div>");
}

struct HtmlCase {
    const char *delta;
    // html holds only the markup inside the outer div; wrapped adds the div.
    QString html; // inside the outer div
};

TEST(MailRichTextHtml, WritesLinesAndGroups)
{
    // An empty document writes nothing, and an empty line writes a br so the paragraph keeps its
    // height. A header must be a JSON integer from 1 to 6, so the string "1", 7 and the float 1.0
    // all give paragraphs. Alignment on a list line goes on the li. Consecutive quoted lines share
    // one styled blockquote. Code lines drop their formatting and pictures. A double quote in text
    // is not escaped, but <, & and > are.
    const HtmlCase cases[] = {
        {R"J([])J", ""},
        {R"J([{"insert":"\n"}])J", "<p style=\"margin:0\"><br></p>"},
        {R"J([{"insert":"a\nb\n"}])J", "<p style=\"margin:0\">a</p><p style=\"margin:0\">b</p>"},
        // A last line without its line feed still counts.
        {R"J([{"insert":"a\nrest"}])J", "<p style=\"margin:0\">a</p><p style=\"margin:0\">rest</p>"},
        {R"J([{"insert":"T"},{"insert":"\n","attributes":{"header":2}}])J",
         "<h2 style=\"margin:0.4em 0\">T</h2>"},
        {R"J([{"insert":"\n","attributes":{"header":1}}])J", "<h1 style=\"margin:0.4em 0\"></h1>"},
        // A header that is no integer from 1 to 6 is an ordinary paragraph.
        {R"J([{"insert":"a"},{"insert":"\n","attributes":{"header":"1"}},{"insert":"b"},{"insert":"\n","attributes":{"header":7}},{"insert":"c"},{"insert":"\n","attributes":{"header":1.0}}])J",
         "<p style=\"margin:0\">a</p><p style=\"margin:0\">b</p><p style=\"margin:0\">c</p>"},
        {R"J([{"insert":"r"},{"insert":"\n","attributes":{"align":"right"}}])J",
         "<p style=\"margin:0;text-align:right\">r</p>"},
        {R"J([{"insert":"r"},{"insert":"\n","attributes":{"list":"bullet","align":"right"}}])J",
         "<ul><li style=\"text-align:right\">r</li></ul>"},
        {R"J([{"insert":"h"},{"insert":"\n","attributes":{"header":3,"align":"center"}}])J",
         "<h3 style=\"margin:0.4em 0;text-align:center\">h</h3>"},
        // Numbered runs are cut by a paragraph; any other list value is a bullet.
        {R"J([{"insert":"1"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"2"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"3"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"p\n"},{"insert":"4"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"5"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"c"},{"insert":"\n","attributes":{"list":"checked"}}])J",
         "<ol><li>1</li><li>2</li><li>3</li></ol><p style=\"margin:0\">p</p><ol><li>4</li><li>5</li></ol>"
         "<ul><li>c</li></ul>"},
        {R"J([{"insert":"q1"},{"insert":"\n","attributes":{"blockquote":true}},{"insert":"\n","attributes":{"blockquote":true}},{"insert":"q3"},{"insert":"\n","attributes":{"blockquote":true,"align":"justify"}}])J",
         kQuote + "<p style=\"margin:0\">q1</p><p style=\"margin:0\"><br></p>"
                  "<p style=\"margin:0;text-align:justify\">q3</p></blockquote>"},
        // Code lines: escaped text only, joined with one line feed.
        {R"J([{"insert":"if a<b &&"},{"insert":"\n","attributes":{"code-block":true}},{"insert":"x","attributes":{"bold":true,"link":"https://x.org"}},{"insert":{"image":"cid:p"}},{"insert":"\n","attributes":{"code-block":true}}])J",
         kPre + "if a&lt;b &amp;&amp;\nx</pre>"},
        // A list line that is also quoted is a list item.
        {R"J([{"insert":"l"},{"insert":"\n","attributes":{"list":"bullet","blockquote":true}}])J",
         "<ul><li>l</li></ul>"},
        {R"J([{"insert":"1 < 2 & 3 > 0 \"q\"\n"}])J",
         "<p style=\"margin:0\">1 &lt; 2 &amp; 3 &gt; 0 \"q\"</p>"},
    };
    // The result must be the exact string, outer div included.
    for (const HtmlCase &c : cases)
        EXPECT_EQ(MailRichText::toHtml(deltaOf(c.delta)), wrapped(c.html)) << c.delta;
}

TEST(MailRichTextHtml, WritesInlineStylesLinkOutermost)
{
    // Wrappers nest in a fixed order from outside in: a, the colour span, strong, em, u, s, and
    // code. Only the JSON value true switches a style on, so false, "yes" and 1 do nothing. Only a
    // string embed under "image" writes an img, and any other embed writes nothing.
    const HtmlCase cases[] = {
        {R"J([{"insert":"x","attributes":{"bold":true,"link":"https://a.org/?q=1&r=2"}},{"insert":"\n"}])J",
         "<p style=\"margin:0\"><a href=\"https://a.org/?q=1&amp;r=2\"><strong>x</strong></a></p>"},
        {R"J([{"insert":"t","attributes":{"link":"u","color":"#ff0000","bold":true,"italic":true,"underline":true,"strike":true,"code":true}},{"insert":"\n"}])J",
         "<p style=\"margin:0\"><a href=\"u\"><span style=\"color:#ff0000\"><strong><em><u><s>" + kCode
             + "t</code></s></u></em></strong></span></a></p>"},
        // Styles apply only when true; colour and link only when non-empty strings.
        {R"J([{"insert":"t","attributes":{"bold":false,"italic":"yes","underline":1,"color":"","link":7}},{"insert":"\n"}])J",
         "<p style=\"margin:0\">t</p>"},
        {R"J([{"insert":"a "},{"insert":{"image":"cid:abc@x"}},{"insert":{"video":"v.mp4"}},{"insert":{"image":5}},{"insert":" b\n"}])J",
         "<p style=\"margin:0\">a <img src=\"cid:abc@x\" alt=\"\" style=\"max-width:100%\"> b</p>"},
        // A line of pictures that write nothing still has operations, so no line break.
        {R"J([{"insert":{"video":"v"}},{"insert":"\n"}])J", "<p style=\"margin:0\"></p>"},
    };
    for (const HtmlCase &c : cases)
        EXPECT_EQ(MailRichText::toHtml(deltaOf(c.delta)), wrapped(c.html)) << c.delta;
}

// Values that reach markup are escaped or checked, so a document from a received marker cannot
// add markup or script to a message that is sent.
TEST(MailRichTextHtml, WritesOnlySafeValues)
{
    // An align value must be one the converter knows, or it is left out. A colour is left out when
    // it holds a semicolon, a quote or expression(), while hex with alpha, colour names and rgba
    // or HSL in any case pass. A link is dropped, keeping its text, when its scheme is javascript,
    // vbscript or data, in any case and even with a leading space or a tab inside. Other addresses
    // stay links, and their quotes and angle brackets are escaped.
    const HtmlCase cases[] = {
        {R"J([{"insert":"a"},{"insert":"\n","attributes":{"align":"right;background:url(x)"}}])J",
         "<p style=\"margin:0\">a</p>"},
        {R"J([{"insert":"a"},{"insert":"\n","attributes":{"align":"\"><script>x</script>"}}])J",
         "<p style=\"margin:0\">a</p>"},
        {R"J([{"insert":"a"},{"insert":"\n","attributes":{"list":"bullet","align":"left\" onclick=\"x"}}])J",
         "<ul><li>a</li></ul>"},
        {R"J([{"insert":"c","attributes":{"color":"red\"><script>x</script>"}},{"insert":"\n"}])J",
         "<p style=\"margin:0\">c</p>"},
        {R"J([{"insert":"c","attributes":{"color":"red;background:url(https://t.example/x)"}},{"insert":"\n"}])J",
         "<p style=\"margin:0\">c</p>"},
        {R"J([{"insert":"c","attributes":{"color":"expression(alert(1))"}},{"insert":"\n"}])J",
         "<p style=\"margin:0\">c</p>"},
        {R"J([{"insert":"c","attributes":{"color":"rgba(1, 2, 3, 0.5)"}},{"insert":"d","attributes":{"color":"#FF00AA80"}},{"insert":"e","attributes":{"color":"teal"}},{"insert":"f","attributes":{"color":"HSL(120 50% 50% / 0.5)"}},{"insert":"\n"}])J",
         "<p style=\"margin:0\"><span style=\"color:rgba(1, 2, 3, 0.5)\">c</span>"
         "<span style=\"color:#FF00AA80\">d</span><span style=\"color:teal\">e</span>"
         "<span style=\"color:HSL(120 50% 50% / 0.5)\">f</span></p>"},
        {R"J([{"insert":"s","attributes":{"link":"javascript:alert(1)"}},{"insert":"t","attributes":{"link":" JavaScript:alert(1)"}},{"insert":"u","attributes":{"link":"java\tscript:x"}},{"insert":"v","attributes":{"link":"vbscript:x"}},{"insert":"w","attributes":{"link":"DATA:text/html,<b>"}},{"insert":"\n"}])J",
         "<p style=\"margin:0\">stuvw</p>"},
        // Addresses as typed stay links.
        {R"J([{"insert":"a","attributes":{"link":"www.x.org"}},{"insert":"b","attributes":{"link":"tel:+4912"}},{"insert":"c","attributes":{"link":"mailto:a@x.org"}},{"insert":"d","attributes":{"link":"/path:with:colons"}},{"insert":"\n"}])J",
         "<p style=\"margin:0\"><a href=\"www.x.org\">a</a><a href=\"tel:+4912\">b</a>"
         "<a href=\"mailto:a@x.org\">c</a><a href=\"/path:with:colons\">d</a></p>"},
        {R"J([{"insert":"q","attributes":{"link":"https://x.org/\"><script>"}},{"insert":{"image":"x\" onerror=\"alert(1)"}},{"insert":"\n"}])J",
         "<p style=\"margin:0\"><a href=\"https://x.org/&quot;&gt;&lt;script&gt;\">q</a>"
         "<img src=\"x&quot; onerror=&quot;alert(1)\" alt=\"\" style=\"max-width:100%\"></p>"},
    };
    // Comparing the whole string also proves that nothing is written beyond what each expectation
    // shows.
    for (const HtmlCase &c : cases)
        EXPECT_EQ(MailRichText::toHtml(deltaOf(c.delta)), wrapped(c.html)) << c.delta;
}

struct PlainCase {
    const char *delta;
    const char *plain;
};

TEST(MailRichTextPlain, WritesPrefixesAndLinks)
{
    // The final line feed writes nothing, so "a\n\n" gives "a\n". Numbering starts again at 1
    // after any line that is not numbered, a bullet included. An empty quoted line is ">" without
    // a trailing space. A quoted list line gets only its list prefix, and headers and code lines
    // are plain. A link adds its address in brackets only when its text differs from the address,
    // and pictures write nothing.
    const PlainCase cases[] = {
        {R"J([])J", ""},
        {R"J([{"insert":"a\nb\n"}])J", "a\nb"},
        {R"J([{"insert":"a\n\n"}])J", "a\n"},
        {R"J([{"insert":"1"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"2"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"3"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"p\n"},{"insert":"4"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"5"},{"insert":"\n","attributes":{"list":"ordered"}}])J",
         "1. 1\n2. 2\n3. 3\np\n1. 4\n2. 5"},
        {R"J([{"insert":"o"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"b"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"o"},{"insert":"\n","attributes":{"list":"ordered"}}])J",
         "1. o\n• b\n1. o"},
        {R"J([{"insert":"q"},{"insert":"\n","attributes":{"blockquote":true}},{"insert":"\n","attributes":{"blockquote":true}}])J",
         "> q\n>"},
        {R"J([{"insert":"l"},{"insert":"\n","attributes":{"list":"bullet","blockquote":true}}])J", "• l"},
        {R"J([{"insert":"H"},{"insert":"\n","attributes":{"header":1}},{"insert":"c"},{"insert":"\n","attributes":{"code-block":true}}])J",
         "H\nc"},
        {R"J([{"insert":"https://x.org","attributes":{"link":"https://x.org"}},{"insert":" and "},{"insert":"site","attributes":{"link":"https://y.org"}},{"insert":"\n"}])J",
         "https://x.org and site (https://y.org)"},
        {R"J([{"insert":"a<b & c "},{"insert":{"image":"cid:x"}},{"insert":"d\n"}])J", "a<b & c d"},
    };
    for (const PlainCase &c : cases)
        EXPECT_EQ(MailRichText::toPlain(deltaOf(c.delta)), QString::fromUtf8(c.plain)) << c.delta;
}

TEST(MailRichTextPlain, ReadsPlainTextWithOneQuoteLevel)
{
    // An empty text reads as one empty line. Only one leading ">" is removed, with one space after
    // it if there is one: ">> deeper" keeps "> deeper", ">x" gives "x" and ">" alone is an empty
    // quoted line. CR LF line ends are accepted, and a trailing line end adds an empty last line.
    const PlainCase cases[] = {
        {R"J([{"insert":"\n"}])J", ""},
        {R"J([{"insert":"word"},{"insert":"\n","attributes":{"blockquote":true}},{"insert":"plain"},{"insert":"\n"}])J",
         "> word\nplain"},
        {R"J([{"insert":"word"},{"insert":"\n","attributes":{"blockquote":true}},{"insert":"plain"},{"insert":"\n"},{"insert":"\n"}])J",
         "> word\r\nplain\r\n"},
        {R"J([{"insert":"> deeper"},{"insert":"\n","attributes":{"blockquote":true}},{"insert":"x"},{"insert":"\n","attributes":{"blockquote":true}},{"insert":"\n","attributes":{"blockquote":true}}])J",
         ">> deeper\n>x\n>"},
    };
    for (const PlainCase &c : cases)
        EXPECT_EQ(MailRichText::fromPlain(QString::fromUtf8(c.plain)), deltaOf(c.delta)) << c.plain;
}

TEST(MailRichText, TellsFormattingAndPictureSources)
{
    // An empty attributes object does not count as formatting.
    EXPECT_FALSE(MailRichText::hasFormatting(deltaOf(R"J([{"insert":"plain\ntext\n"},{"insert":"x","attributes":{}}])J")));
    EXPECT_TRUE(MailRichText::hasFormatting(deltaOf(R"J([{"insert":"a"},{"insert":"b","attributes":{"bold":true}},{"insert":"\n"}])J")));
    EXPECT_TRUE(MailRichText::hasFormatting(deltaOf(R"J([{"insert":{"image":"cid:1"}},{"insert":"\n"}])J")));
    // An attribute the converters do not know still counts as formatting.
    EXPECT_TRUE(MailRichText::hasFormatting(deltaOf(R"J([{"insert":"a\n","attributes":{"unknown":1}}])J")));

    // Sources come in document order with duplicates kept. Image embeds that are not strings are
    // skipped, and so are other embeds.
    EXPECT_EQ(MailRichText::imageSources(deltaOf(
                  R"J([{"insert":{"image":"cid:1"}},{"insert":"t"},{"insert":{"image":"https://x.org/a.png"}},{"insert":{"image":"cid:1"}},{"insert":{"image":3}},{"insert":{"video":"v"}},{"insert":"\n"}])J")),
              (QStringList{"cid:1", "https://x.org/a.png", "cid:1"}));
}

// Documents that must come back whole from their draft HTML.
const char *const kRoundTrips[] = {
    R"J([])J",
    R"J([{"insert":"\n"}])J",
    R"J([{"insert":"Hello "},{"insert":"world","attributes":{"bold":true,"color":"#FF112233"}},{"insert":"\n"}])J",
    // Attributes the conversions ignore, an embed with attributes, unknown embeds, odd values.
    R"J([{"insert":"x","attributes":{"font":"serif","size":"large","background":"#fff"}},{"insert":"\n","attributes":{"indent":2,"list":"checked","direction":"rtl"}},{"insert":{"image":"cid:a@b","extra":[1,2]},"attributes":{"width":"120","style":"float:left"}},{"insert":{"video":"https://v"}},{"insert":"\n","attributes":{"header":1.5,"align":"start"}}])J",
    // Values that the HTML leaves out still stay in the document.
    R"J([{"insert":"s","attributes":{"link":"javascript:alert(1)","color":"red;x:y"}},{"insert":"\n","attributes":{"align":"<b>"}}])J",
    R"J([{"insert":"line\r with cr"},{"insert":"\n","attributes":{"code-block":true}},{"insert":"2nd"},{"insert":"\n","attributes":{"code-block":true}},{"insert":"😀 名前 ü\u0000 end"},{"insert":"\n","attributes":{"blockquote":true}}])J",
    R"J([{"insert":"<!--pelnor-delta:AAAA-->"},{"insert":"\n"},{"insert":"\n","attributes":{"header":2}},{"insert":""},{"insert":"no final line feed"}])J",
};

TEST(MailRichTextDraft, DraftHtmlRestoresTheDocumentWhole)
{
    // Every document here has to come back exactly, including attributes toHtml never writes,
    // values it refuses, text that spells a marker, an empty insert, and a last line with no line
    // feed. Only the comment can carry these, not the HTML.
    for (const char *delta : kRoundTrips) {
        const RichTextDocument document = deltaOf(delta);
        const QString draft = MailRichText::draftHtml(document);
        // The draft is the mail HTML unchanged with the comment after it, so a client that ignores
        // the comment still shows the message.
        EXPECT_TRUE(draft.startsWith(MailRichText::toHtml(document))) << delta;
        EXPECT_TRUE(draft.endsWith(QStringLiteral("-->"))) << delta;
        EXPECT_EQ(MailRichText::fromHtml(draft), document) << delta;

        // As read back from a MIME part: CR LF line ends and a final line break.
        const QString fromMime = QString(draft).replace(QStringLiteral("\n"), QStringLiteral("\r\n"))
                                 + QStringLiteral("\r\n");
        // The marker must still be accepted after every line end becomes CR LF and one more line
        // break is added at the end.
        EXPECT_EQ(MailRichText::fromHtml(fromMime), document) << delta;

        // Removing the comment gives back exactly the mail HTML.
        EXPECT_EQ(MailRichText::stripDraftData(draft), MailRichText::toHtml(document)) << delta;
    }
}

TEST(MailRichTextDraft, BracketsInTextAreNoNesting)
{
    RichTextDocument document;
    // 200 opening brackets in text and 100 in an attribute value would be too deep as JSON
    // nesting. They sit inside strings, so the depth check must skip string contents. The deep
    // test below shows real nesting of 200 is refused.
    document.insertText(QString(200, QLatin1Char('[')) + QStringLiteral("\\\"{") + QString(200, QLatin1Char('{')),
                        Json{{"note", std::string(100, '[')}});
    document.insertText(QStringLiteral("\n"));
    EXPECT_EQ(MailRichText::fromHtml(MailRichText::draftHtml(document)), document);
}

TEST(MailRichTextDraft, MarkerTakesWhiteSpaceInsideItsBase64)
{
    const RichTextDocument document = deltaOf(R"J([{"insert":"wrapped","attributes":{"italic":true}},{"insert":"\n"}])J");
    // The comment holds the delta JSON text as base64. This test builds such a comment by hand
    // instead of calling draftHtml.
    const QString base64 = QString::fromLatin1(document.toJsonText().toBase64());
    QString spread;
    // Splits the base64 into pieces of 10 characters, each followed by CR LF and a space, so the
    // white space fromHtml must skip shows up between the pieces.
    for (qsizetype i = 0; i < base64.size(); i += 10)
        spread += base64.mid(i, 10) + QStringLiteral("\r\n ");
    const QString html = MailRichText::toHtml(document) + QStringLiteral("<!--pelnor-delta:") + spread
                         + QStringLiteral("-->");
    EXPECT_EQ(MailRichText::fromHtml(html), document);
    // Every marker in the text is removed, including the second one, and the HTML between them
    // stays.
    EXPECT_EQ(MailRichText::stripDraftData(html + QStringLiteral("<p>after</p>") + html),
              MailRichText::toHtml(document) + QStringLiteral("<p>after</p>") + MailRichText::toHtml(document));
}

QString markerOf(const QByteArray &payload)
{
    // Builds a well-formed marker around any payload, so the cases below can test what the payload
    // decodes to.
    return QStringLiteral("<!--pelnor-delta:") + QString::fromLatin1(payload.toBase64()) + QStringLiteral("-->");
}

TEST(MailRichTextDraft, DamagedMarkerFallsBackToTheHtml)
{
    const QString html = QStringLiteral("<p>Shown <b>text</b></p>");
    const RichTextDocument shown = deltaOf(R"J([{"insert":"Shown "},{"insert":"text","attributes":{"bold":true}},{"insert":"\n"}])J");
    // 200 nested brackets, deeper than the JSON reader will take.
    QByteArray deep(200, '[');
    deep += QByteArray(200, ']');
    // Each marker fails a different check. The base64 is bad, or it decodes to invalid JSON, or to
    // an object instead of an array. Others hold a retain operation, a numeric insert, attributes
    // that are not an object, an unknown key, a bare string operation, invalid UTF-8, or nesting
    // that is too deep.
    const QString markers[] = {
        QStringLiteral("<!--pelnor-delta:@@@-->"), // not a marker at all: an ordinary comment
        QStringLiteral("<!--pelnor-delta:A===-->"),
        QStringLiteral("<!--pelnor-delta:W3siaW5zZXJ0Ijoi-->"),
        markerOf("{not json"),
        markerOf("{\"insert\":\"x\\n\"}"),
        markerOf("[{\"insert\":\"x\\n\"},{\"retain\":3}]"),
        markerOf("[{\"insert\":5}]"),
        markerOf("[{\"insert\":\"x\\n\",\"attributes\":[1]}]"),
        markerOf("[{\"insert\":\"x\\n\",\"extra\":1}]"),
        markerOf("[\"x\\n\"]"),
        markerOf("[{\"insert\":\"\xff\xfe\"}]"),
        markerOf(deep),
    };
    // In every case fromHtml falls back to reading the HTML before the comment, and none of them
    // throws.
    for (const QString &marker : markers)
        EXPECT_EQ(MailRichText::fromHtml(html + marker), shown) << marker.toStdString();
}

TEST(MailRichTextDraft, MarkerIsTrustedOnlyWhileItMatchesTheHtml)
{
    const RichTextDocument saved = deltaOf(R"J([{"insert":"saved"},{"insert":"\n","attributes":{"header":1}}])J");
    const QString draft = MailRichText::draftHtml(saved);
    // The marker is everything after the mail HTML, that is, the comment alone.
    const QString marker = draft.sliced(MailRichText::toHtml(saved).size());

    // Another program changed the HTML and kept the comment: its change wins.
    const QString edited = MailRichText::toHtml(saved).replace(QStringLiteral("saved"), QStringLiteral("edited"))
                           + marker;
    // The comment still decodes, but the HTML before it no longer matches the saved document, so
    // the edited HTML is read.
    EXPECT_EQ(MailRichText::fromHtml(edited),
              deltaOf(R"J([{"insert":"edited"},{"insert":"\n","attributes":{"header":1}}])J"));

    // A reply quoting a saved draft: the marker is inside, with more after it.
    const QString reply = QStringLiteral("<p>My answer</p><blockquote>") + draft + QStringLiteral("</blockquote>");
    // The marker is not at the end, so the whole HTML is parsed. The header inside the blockquote
    // gives a line with both header and blockquote.
    EXPECT_EQ(MailRichText::fromHtml(reply),
              deltaOf(R"J([{"insert":"My answer\nsaved"},{"insert":"\n","attributes":{"header":1,"blockquote":true}}])J"));

    // Text after the marker is no longer described by it.
    EXPECT_NE(MailRichText::fromHtml(draft + QStringLiteral("<p>PS</p>")), saved);
}

TEST(MailRichTextFromHtml, EndsWithALineFeed)
{
    // Even empty input gives a document ending in a line feed.
    EXPECT_EQ(MailRichText::fromHtml(QString()), deltaOf(R"J([{"insert":"\n"}])J"));
    EXPECT_EQ(MailRichText::fromHtml(QStringLiteral("<!-- only a comment -->")), deltaOf(R"J([{"insert":"\n"}])J"));
    // A picture alone still gets the closing line feed after it.
    EXPECT_EQ(MailRichText::fromHtml(QStringLiteral("<img src=\"cid:x\">")),
              deltaOf(R"J([{"insert":{"image":"cid:x"}},{"insert":"\n"}])J"));
    EXPECT_EQ(MailRichText::fromHtml(QStringLiteral("plain")), deltaOf(R"J([{"insert":"plain\n"}])J"));
}

TEST(MailRichTextFromHtml, KeepsTheTextOfHtmlTooDeepToParse)
{
    // 2000 nested divs are more than the HTML parser will take, which makes htmlToRichText throw.
    QString html;
    for (int i = 0; i < 2000; ++i)
        html += QStringLiteral("<div>");
    html += QStringLiteral("deep &amp; down");
    // fromHtml does not throw here. It keeps only the text, with entities decoded, and drops all
    // structure.
    EXPECT_EQ(MailRichText::fromHtml(html), deltaOf(R"J([{"insert":"deep & down"},{"insert":"\n"}])J"));
}

} // namespace
} // namespace pelnor
