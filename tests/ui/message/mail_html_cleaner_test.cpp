// The cleaning step: nothing active reaches the view, and ordinary content stays.

#include "html/qt_test_print.h"

#include "html/html_document.h"
#include "ui/message/mail_html_cleaner.h"

#include <gtest/gtest.h>

namespace pelnor {
namespace {

QString cleanedBody(const QString &html)
{
    // Parses the cleaned output again and returns the body's inner HTML, so expected strings use
    // the parser's serialisation with quoted attributes.
    return HtmlDocument::parse(cleanMailHtml(html))->body()->innerHtml();
}

struct Case
{
    const char *name;
    QString input;
    QString expectedBody;
};

// Prints only the case name, so gtest labels each parameter by its description.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class CleanMailHtml : public ::testing::TestWithParam<Case>
{
};

TEST_P(CleanMailHtml, Cleans)
{
    EXPECT_EQ(cleanedBody(GetParam().input), GetParam().expectedBody);
}

// Traced rules: scripts go wherever they sit, even inside an SVG style; handler attributes go in
// any case; a script, data:text/html or file: address loses its attribute while the element stays,
// however the scheme is cased, spaced or character-encoded; cid:, data:image/png, relative and
// https addresses stay, but an SVG data picture goes; one bad srcset candidate drops the whole
// srcset; a form keeps its text while controls vanish; object fallback content goes with the
// object; xmp becomes pre with escaped text.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanMailHtml,
    ::testing::Values(
        Case{"scripts go, in HTML and SVG",
             "<script>x()</script><p>a</p><svg><script>y()</script><circle r=1></circle></svg>",
             "<p>a</p><svg><circle r=\"1\"></circle></svg>"},
        Case{"a script inside an SVG style goes too",
             "st<svg>y<style>tv<script>sp;</script></style></svg>", "st<svg>y<style>tv</style></svg>"},
        Case{"event handlers go", "<img src=a.png OnError=x() alt=p><p onclick='y()' class=c>t</p>",
             "<img src=\"a.png\" alt=\"p\"><p class=\"c\">t</p>"},
        Case{"script addresses go, however written",
             "<a href='javascript:x()'>1</a><a href=' JaVa&#x09;ScRiPt:x()'>2</a>"
             "<a href='vbscript:x'>3</a><a href='data:text/html,<b>x'>4</a><a href='file:///etc/passwd'>5</a>",
             "<a>1</a><a>2</a><a>3</a><a>4</a><a>5</a>"},
        Case{"ordinary addresses stay",
             "<a href='https://x.org/?a=1&amp;b=2'>1</a><a href='MAILTO:me@x.org'>2</a><a href='#top'>3</a>"
             "<a href='page.html'>4</a><a href='//x.org/p'>5</a><img src='cid:logo@x'><img src='data:image/png;base64,AA=='>",
             "<a href=\"https://x.org/?a=1&amp;b=2\">1</a><a href=\"MAILTO:me@x.org\">2</a><a href=\"#top\">3</a>"
             "<a href=\"page.html\">4</a><a href=\"//x.org/p\">5</a><img src=\"cid:logo@x\"><img src=\"data:image/png;base64,AA==\">"},
        Case{"SVG pictures by data address and script links in SVG go",
             "<img src='data:image/svg+xml,<svg onload=x()>'><svg><a xlink:href='javascript:x()'><text>t</text></a></svg>",
             "<img><svg><a><text>t</text></a></svg>"},
        Case{"a srcset with a script address goes",
             "<img src=a.png srcset='b.png 2x, javascript:x() 3x'><img srcset='c.png 1x, d.png 2x'>",
             "<img src=\"a.png\"><img srcset=\"c.png 1x, d.png 2x\">"},
        Case{"forms give way to their content; controls go",
             "<form action='https://x.org/collect'><p>Your password:</p><input type=password name=pw>"
             "<select><option>a</option></select><textarea>t</textarea><button>Send</button></form><p>after</p>",
             "<p>Your password:</p><p>after</p>"},
        Case{"frames, objects and embeds go",
             "<iframe src='https://x.org'></iframe><object data=x.swf><param name=a value=b><p>fallback</p></object>"
             "<embed src=x.swf><p>kept</p>",
             "<p>kept</p>"},
        Case{"noscript fallbacks go", "<p>x</p><noscript><img src='https://t.example/p.gif'></noscript>",
             "<p>x</p>"},
        Case{"raw text that a simple renderer would read as markup becomes text",
             "<xmp><b>not bold</b></xmp>", "<pre>&lt;b&gt;not bold&lt;/b&gt;</pre>"}));

// Base and link leave the head; the style keeps its rules but loses each @import, upper-case or
// written with a CSS escape, while "@import" inside a string or comment stays, as does @media. The
// newline after the first import survives, so the expected style opens with it.
TEST(CleanMailHtml, RemovesLinksBasesAndImportsFromTheHead)
{
    const QString html = "<html><head><base href='https://evil.example/'><link rel=stylesheet href='https://evil.example/a.css'>"
                         "<style>@import url(\"https://evil.example/b.css\");\n@IMPORT 'c.css' screen;"
                         "@\\69mport url(d.css);p{color:red}@media print{p{color:black}}"
                         "a::after{content:\"@import x;\"}/* @import e.css; */</style></head><body>x</body></html>";
    const auto doc = HtmlDocument::parse(cleanMailHtml(html));
    EXPECT_EQ(doc->head()->innerHtml(),
              "<style>\np{color:red}@media print{p{color:black}}a::after{content:\"@import x;\"}/* @import e.css; */</style>");
}

TEST(CleanMailHtml, KeepsOrdinaryMailAsItWas)
{
    const QString html = "<div dir=ltr>Hi <b>there</b>,<br><a href='https://x.org/a?b=1&amp;c=2'>link</a>"
                         "<blockquote style='border-left:1px solid #ccc'><table width=600 bgcolor=#fff><tr>"
                         "<td style='padding:4px'><img src='https://x.org/p.png' width=20 alt=''></td></tr></table>"
                         "</blockquote><!-- a comment --></div>";
    const auto doc = HtmlDocument::parse(html);
    // The expectation is the parser's own reserialisation of the input, so cleaning ordinary mail
    // changes nothing beyond that: attributes, tables, images and the comment all survive.
    EXPECT_EQ(cleanMailHtml(html), doc->toHtml());
}

// With 5000 unclosed divs the cleaner falls back to the text alone in a single div: the
// paragraph's words survive and the script's contents do not.
TEST(CleanMailHtml, TurnsHostileInputIntoText)
{
    const QString html = "<p>Words</p>" + QString("<div>").repeated(5000) + "<script>x()</script>";
    const QString cleaned = cleanMailHtml(html);
    EXPECT_EQ(cleaned, "<div>Words</div>");
}

} // namespace
} // namespace pelnor
