// Parsing, editing and writing HTML documents, and the limits that keep hostile input cheap.

#include "html/html_document.h"
#include "html/html_selector.h"

#include "html/qt_test_print.h"

#include <gtest/gtest.h>

#include <QStringList>


namespace pelnor {
namespace {

// Parses with the one-argument form, which takes no HtmlParseLimits; the caller owns the result
// through the unique_ptr.
std::unique_ptr<HtmlDocument> parse(const QString &html)
{
    return HtmlDocument::parse(html);
}

// Builds the bulky inputs below by concatenation, e.g. repeat("<div>", 3) gives "<div><div><div>".
QString repeat(const QString &unit, int times)
{
    return unit.repeated(times);
}

// Even a fragment or an empty string gets html, head and body elements; the unclosed b is closed
// on output, and "" still writes the three-element skeleton.
TEST(HtmlDocument, AlwaysBuildsACompleteDocument)
{
    const auto doc = parse("hello <b>world");
    ASSERT_NE(doc->documentElement(), nullptr);
    ASSERT_NE(doc->head(), nullptr);
    ASSERT_NE(doc->body(), nullptr);
    EXPECT_EQ(doc->body()->innerHtml(), "hello <b>world</b>");
    EXPECT_EQ(doc->toHtml(), "<html><head></head><body>hello <b>world</b></body></html>");
    EXPECT_EQ(parse("")->toHtml(), "<html><head></head><body></body></html>");
}

TEST(HtmlDocument, ReadsNamesAttributesAndTextAsBrowsersDo)
{
    // One input mixes upper-case tags and attribute names, unquoted, single- and double-quoted
    // values, a duplicate id, named and hex character references, a custom element and SVG
    // children, so one parse covers each reading rule.
    const auto doc = parse("<!DOCTYPE html><TD>x</TD><P ID=a Class='b c' id=dup TITLE=\"&lt;&amp;&quot;\">"
                           "caf&eacute; &#x1F600;&nbsp;</p><x-Widget Data-X=1></x-Widget>"
                           "<svg viewBox=\"0 0 1 1\"><foreignObject/><a xlink:href=\"#k\"/></svg>");
    // The doctype becomes the first node under the root, ahead of the html element.
    EXPECT_EQ(doc->root()->firstChild()->type(), HtmlNode::Type::Doctype);
    const HtmlNode *p = doc->querySelector(HtmlSelector(u"p"));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->attributes().size(), 3u);  // a repeated attribute keeps its first value
    // Attribute lookup ignores case: id yields "a", not the later "dup", and CLASS finds class.
    EXPECT_EQ(p->attribute(u"id"), QString("a"));
    EXPECT_EQ(p->attribute(u"CLASS"), QString("b c"));
    // References inside attribute values are decoded, so &lt;&amp;&quot; reads back as the three
    // characters <&".
    EXPECT_EQ(p->attribute(u"title"), QString("<&\""));
    // &#x1F600; becomes one code point outside the BMP, built here with fromUcs4, and &nbsp;
    // becomes U+00A0 rather than a plain space.
    EXPECT_EQ(p->textContent(), QString("café ") + QString::fromUcs4(U"\U0001F600") + QChar(0xA0));
    // A missing attribute gives an empty optional, not an empty string.
    EXPECT_FALSE(p->attribute(u"style").has_value());

    const HtmlNode *custom = doc->querySelector(HtmlSelector(u"x-widget"));
    ASSERT_NE(custom, nullptr);
    // Names of HTML elements, custom ones included, are folded to lower case, which is why the
    // selector is written x-widget.
    EXPECT_EQ(custom->tagName(), "x-widget");
    EXPECT_EQ(custom->attributes()[0].name, "data-x");

    const HtmlNode *svg = doc->querySelector(HtmlSelector(u"svg"));
    ASSERT_NE(svg, nullptr);
    // Inside svg, names keep their mixed case (viewBox, foreignObject) and xlink:href keeps its
    // prefix, unlike the lower-cased HTML names above.
    EXPECT_EQ(svg->elementNamespace(), HtmlNode::Namespace::Svg);
    EXPECT_EQ(svg->attributes()[0].name, "viewBox");
    EXPECT_EQ(svg->firstChild()->tagName(), "foreignObject");
    EXPECT_EQ(svg->lastChild()->attributes()[0].name, "xlink:href");
    // A td outside a table is dropped by the HTML5 rules; its text stays.
    EXPECT_EQ(doc->querySelector(HtmlSelector(u"td")), nullptr);
}

TEST(HtmlDocument, WritesWhatItReadsBackTheSame)
{
    // Each input hits one writer rule: quotes in attributes, the leading line feed of pre and
    // textarea, raw text in style and script, conditional comments, implied end tags, foreign
    // content and misnested formatting.
    const QStringList inputs = {
        "<p title='a \"quoted\" &amp; <b>'>1 &lt; 2 &amp;&amp; 3 &gt; 2&nbsp;</p>",
        "<pre>\n\nkeeps its first line feed</pre><textarea>\nx</textarea>",
        "<style>p > a { content: \"<b>&amp;\" }</style><script>if (a < b && c) x()</script>",
        "<!-- a comment --><div><!--[if mso]><table><![endif]--></div>",
        "<table><tr><td>1<td>2</table><ul><li>a<li>b</ul><br><img src=x alt=\"\">",
        "<svg><path d=\"M0 0\"/><foreignObject><p>x</p></foreignObject></svg><math><mi>x</mi></math>",
        "<b><i>mis</b>nested</i><p>para<div>block</div>",
    };
    // Stability is judged on the second pass, not against the input: the first parse may rewrite
    // the markup, but reading and writing its output again must change nothing.
    for (const QString &input : inputs) {
        const QString once = parse(input)->toHtml();
        const QString twice = parse(once)->toHtml();
        EXPECT_EQ(twice, once) << input.toStdString();
    }
    // Values are written in double quotes, so the embedded quote becomes &quot;, and U+00A0 is
    // written back as &nbsp;.
    EXPECT_EQ(parse("<p a='x\"y'>&nbsp;&amp;</p>")->body()->innerHtml(),
              "<p a=\"x&quot;y\">&nbsp;&amp;</p>");
}

TEST(HtmlDocument, EditsTheTree)
{
    const auto doc = parse("<div id=a><span>1</span><span>2</span></div><p id=b></p>");
    HtmlNode *a = doc->querySelector(HtmlSelector(u"#a"));
    HtmlNode *b = doc->querySelector(HtmlSelector(u"#b"));
    HtmlNode *first = a->firstChild();

    // createElement lower-cases EM and setAttribute lower-cases Class, as the output below shows;
    // the new node stays detached until it is inserted.
    HtmlNode *em = doc->createElement("EM");
    em->appendChild(doc->createText("new"));
    em->setAttribute("Class", "x");
    a->insertBefore(em, first->nextSibling());
    EXPECT_EQ(a->innerHtml(), "<span>1</span><em class=\"x\">new</em><span>2</span>");

    b->appendChild(first);  // moves
    // After the move a keeps only em and the second span, and first appears under b alone.
    EXPECT_EQ(a->childElements().size(), 2u);
    EXPECT_EQ(b->innerHtml(), "<span>1</span>");

    // Setting class again under another case replaces the value instead of adding an attribute;
    // removeAttribute reports whether anything went, so the second call returns false.
    em->setAttribute("class", "y");
    EXPECT_EQ(em->attributes().size(), 1u);
    EXPECT_TRUE(em->removeAttribute(u"CLASS"));
    EXPECT_FALSE(em->removeAttribute(u"class"));

    // a's children are appended after b's existing span, keeping their order.
    a->moveChildrenTo(b);
    EXPECT_FALSE(a->hasChildNodes());
    EXPECT_EQ(b->innerHtml(), "<span>1</span><em>new</em><span>2</span>");

    // unwrap puts em's children in its place, leaving the bare text.
    em->unwrap();
    EXPECT_EQ(b->innerHtml(), "<span>1</span>new<span>2</span>");

    // remove detaches b without destroying it, so b can still be written out and appended again.
    b->remove();
    EXPECT_EQ(doc->body()->innerHtml(), "<div id=\"a\"></div>");
    EXPECT_EQ(b->outerHtml(), "<p id=\"b\"><span>1</span>new<span>2</span></p>");  // still usable
    doc->body()->appendChild(b);
    EXPECT_EQ(doc->body()->lastChild(), b);
}

TEST(HtmlDocument, EditedTextCannotEndRawTextOrCommentsEarly)
{
    // Text set on a style element and comment data must be written so that the </STYLE> and -->
    // inside them cannot close the element or comment early.
    const auto doc = parse("<style>a{}</style><p>x</p>");
    HtmlNode *style = doc->querySelector(HtmlSelector(u"style"));
    style->firstChild()->setData("a{}</STYLE><script>alert(1)</script>");
    doc->body()->appendChild(doc->createComment("--><script>alert(2)</script><!--"));
    // Only a second parse of the written output shows whether the text broke out; it must find no
    // script and exactly one style.
    const auto again = parse(doc->toHtml());
    EXPECT_EQ(again->querySelector(HtmlSelector(u"script")), nullptr) << doc->toHtml().toStdString();
    EXPECT_EQ(again->querySelectorAll(HtmlSelector(u"style")).size(), 1u);
}

TEST(HtmlDocument, HandlesDeepDocumentsWithoutRecursion)
{
    // Each of the 450 divs is closed explicitly. Querying, text extraction and writing all walk
    // this chain, and the round trip must stay stable.
    const int depth = 450;
    const auto doc = parse(repeat("<div>", depth) + "deep" + repeat("</div>", depth));
    EXPECT_EQ(doc->querySelectorAll(HtmlSelector(u"div")).size(), size_t(depth));
    EXPECT_EQ(doc->body()->textContent(), "deep");
    EXPECT_EQ(parse(doc->toHtml())->toHtml(), doc->toHtml());
}

// Inputs whose tree building costs grow with the square of their size are refused.
TEST(HtmlDocument, RefusesHostileStructure)
{
    // Each input repeats its pattern 2000 to 20000 times, and each must throw HtmlParseError
    // instead of returning a document.
    const std::vector<std::pair<const char *, QString>> cases = {
        {"nested blocks", repeat("<div>", 20000)},
        {"nested formatting", repeat("<b>", 20000)},
        {"self-closed blocks", repeat("<div/>", 20000)},
        {"blocks closed across cells", repeat("<div><table><tr><td></div>", 2000)},
        {"blocks under formatting end tags", repeat("<b><div></b>", 20000)},
        {"formatting reopened in every paragraph",
         [] {
             // Each p closes before its b, so the b is reopened in every later paragraph. Distinct
             // ids stop the HTML5 rule that keeps at most three identical entries among the active
             // formatting elements from trimming them.
             QString s;
             for (int i = 0; i < 4000; ++i)
                 s += QStringLiteral("<p><b id=%1>x</p>").arg(i);
             return s;
         }()},
        {"thousands of attributes on one tag",
         [] {
             // The cost is in one td start tag with 20000 attributes, not in any nesting.
             QString s = "<td";
             for (int i = 0; i < 20000; ++i)
                 s += QStringLiteral(" a%1").arg(i);
             return s + ">";
         }()},
    };
    for (const auto &[name, html] : cases) {
        // The case name goes into the failure message to show which input was accepted.
        EXPECT_THROW(parse(html), HtmlParseError) << name;
    }
}

// What the structure check cannot foresee is bounded by the parser's memory and time budgets.
TEST(HtmlDocument, GivesUpWhenTheParserExceedsItsBudget)
{
    // The unit is 40 characters, 80000 after 2000 copies, shallow and ordinary, so only the
    // tightened budgets below can make it fail.
    const QString html = repeat("<p class=x>some text <b>and more</b></p>", 2000);
    // A 64 KiB base and one unit per input byte are small enough for this input to exceed the
    // memory budget.
    HtmlParseLimits memory;
    memory.memoryBase = 64 * 1024;
    memory.memoryPerInputByte = 1;
    EXPECT_THROW(HtmlDocument::parse(html, memory), HtmlParseError);
    HtmlParseLimits time;
    // A negative base with nothing per megabyte leaves no time, so the parse fails however fast it
    // runs.
    time.millisecondsBase = -1;
    time.millisecondsPerMegabyte = 0;
    EXPECT_THROW(HtmlDocument::parse(html, time), HtmlParseError);
    // The defaults accept the same input, so the two throws above come from the budgets alone.
    EXPECT_NO_THROW(HtmlDocument::parse(html));
}

// The counts are close to those refused above, so the limits must tell depth apart from length;
// style and comment bodies are raw text, so the tags inside them build no elements.
TEST(HtmlDocument, AcceptsSloppyOrdinaryMarkup)
{
    // Unclosed paragraphs, items, cells and options close themselves; none of this is deep.
    const QStringList inputs = {
        repeat("<p>para", 3000),
        "<ul>" + repeat("<li>item", 3000) + "</ul>",
        "<table>" + repeat("<tr><td>a<td>b", 2000) + "</table>",
        "<select>" + repeat("<option>o", 2000) + "</select>",
        "<dl>" + repeat("<dt>t<dd>d", 2000) + "</dl>",
        repeat("<font face=Arial size=2>text</font><br>", 3000),
        repeat("<a href=x>link", 3000),
        repeat("<table width=600><tr><td>cell</td></tr></table>", 2000),
        repeat("<blockquote><div>quote ", 100) + repeat("</div></blockquote>", 100),
        "<svg>" + repeat("<path d=\"M0 0\"/><circle r=1 />", 3000) + "</svg>",
        "<style>" + repeat("a<b{c:\"}\"} ", 2000) + "</style><p>after",
        "<!--" + repeat("<div>", 5000) + "-->",
    };
    // Only the first 60 characters are printed on failure, enough to tell the cases apart.
    for (const QString &html : inputs)
        EXPECT_NO_THROW(parse(html)) << html.left(60).toStdString();
}

} // namespace
} // namespace pelnor
