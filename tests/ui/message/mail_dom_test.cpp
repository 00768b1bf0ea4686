// The document pass.

#include "html/qt_test_print.h"

#include "html/html_document.h"
#include "html/html_selector.h"
#include "ui/message/mail_dom.h"

#include <gtest/gtest.h>

namespace pelnor {
namespace {

// The body of the pass's result, as HTML.
QString adjustedBody(const QString &html)
{
    // Parses the pass's output again and returns only the body's inner HTML, so expectations use
    // the parser's own serialisation: attribute values come back quoted and a tbody appears
    // between table and tr.
    return HtmlDocument::parse(adjustMailDom(html))->body()->innerHtml();
}

// Nothing in this input starts a step, as mailDomTriggers confirms, and the input even ends on an
// unclosed div.
TEST(AdjustMailDom, ReturnsTheSameTextWhenNothingTriggers)
{
    const QString html = "<table><tr><td style=\"color:red\">x</td></tr></table><div style='WIDTH:5px'>";
    const QString result = adjustMailDom(html);
    // Comparing constData pointers rather than values proves the pass handed back the same shared
    // QString buffer, not a parsed and reserialised copy, which would at least have gained a
    // tbody.
    EXPECT_EQ(result.constData(), html.constData());
    EXPECT_FALSE(mailDomTriggers(html).any());
}

// The words "radius" and "max-width" in plain text and the cell's width attribute set a trigger,
// yet the pass finds nothing to rewrite; the pointer check shows it then still returns the input
// buffer itself.
TEST(AdjustMailDom, ReturnsTheSameTextWhenTriggeredButUnchanged)
{
    const QString html = "<p>rounded radius and max-width words</p><table><tr><td width=\"50%\">x</td></tr></table>";
    EXPECT_TRUE(mailDomTriggers(html).any());
    EXPECT_EQ(adjustMailDom(html).constData(), html.constData());
}

// A width-600 table, which other cases make fluid, is followed by 5000 unclosed nested divs; the
// output equals the input, so with this nesting the pass leaves the whole text as it was.
TEST(AdjustMailDom, ReturnsHostileInputUnchanged)
{
    const QString html = "<table width=600>" + QString("<div>").repeated(5000);
    EXPECT_EQ(adjustMailDom(html), html);
}

struct TableCase
{
    const char *name;
    QString html;
    QString expectedBody;
};

// Prints only the case's name, so gtest labels a failing parameter by its description.
void PrintTo(const TableCase &c, std::ostream *os)
{
    *os << c.name;
}

class DomPass : public ::testing::TestWithParam<TableCase>
{
};

TEST_P(DomPass, Rewrites)
{
    EXPECT_EQ(adjustedBody(GetParam().html), GetParam().expectedBody);
}

// Traced rules: width="600" gives width="100%" plus "width: 100%; max-width: 600px"; align is read
// trimmed and in any case, and a centring parent (align=center or text-align: center) centres the
// table unless its own align says otherwise; an existing smaller max-width stays and loses
// !important; a one-pixel table and a percentage style width are left alone; cells with content
// lose height, empty ones keep it, an img counting as content; every cell loses max-width; a cell
// with nonzero radius and a background moves them, its padding and its align as text-align into an
// inner div, dropping bgcolor.
INSTANTIATE_TEST_SUITE_P(
    Cases, DomPass,
    ::testing::Values(
        TableCase{"a fixed table becomes fluid, capped at its width",
                  R"(<table width="600"><tr><td>x</td></tr></table>)",
                  R"(<table width="100%" style="width: 100%; max-width: 600px"><tbody><tr><td>x</td></tr></tbody></table>)"},
        TableCase{"a centred table gets auto margins",
                  R"(<table width=600 align=" Center "></table>)",
                  R"(<table width="100%" align=" Center " style="width: 100%; max-width: 600px; margin-left: auto; margin-right: auto"></table>)"},
        TableCase{"a table in a centring parent is centred",
                  R"(<div align=center><table style="width:612.5px"></table></div><div style="text-align: center"><table width=300></table></div>)",
                  R"(<div align="center"><table style="width: 100%; max-width: 612.5px; margin-left: auto; margin-right: auto" width="100%"></table></div><div style="text-align: center"><table width="100%" style="width: 100%; max-width: 300px; margin-left: auto; margin-right: auto"></table></div>)"},
        TableCase{"a table aligned otherwise is never centred",
                  R"(<center align=center><table width=300 align=left></table></center>)",
                  R"(<center align="center"><table width="100%" align="left" style="width: 100%; max-width: 300px"></table></center>)"},
        TableCase{"a smaller max-width is the fixed width",
                  R"(<table width=600 style="max-width: 480px !important"></table>)",
                  R"(<table width="100%" style="max-width: 480px; width: 100%"></table>)"},
        TableCase{"a one-pixel table stays", R"(<table width="1"><tr><td>x</td></tr></table>)",
                  R"(<table width="1"><tbody><tr><td>x</td></tr></tbody></table>)"},
        TableCase{"a percentage is no fixed width", R"(<table style="width:80%" width=600></table>)",
                  R"(<table style="width:80%" width="600"></table>)"},
        TableCase{"a content cell loses its height, an empty one keeps it; all lose max-width",
                  R"(<table><tr><td height=40 style="height: 40px; max-width: 10px; color: red">x</td></tr></table>)"
                  R"(<table><tr><td height=40 style="HEIGHT:40px"> </td></tr></table>)"
                  R"(<table><tr><td style="max-width:5px">&nbsp;</td></tr></table>)"
                  R"(<table><tr><td height=9><img src=a></td></tr></table>)",
                  R"(<table><tbody><tr><td style="color: red">x</td></tr></tbody></table>)"
                  R"(<table><tbody><tr><td height="40" style="HEIGHT:40px"> </td></tr></tbody></table>)"
                  R"(<table><tbody><tr><td>&nbsp;</td></tr></tbody></table>)"
                  R"(<table><tbody><tr><td><img src="a"></td></tr></tbody></table>)"},
        TableCase{"a rounded cell's background moves into an inner block",
                  R"(<table><tr><td align=center bgcolor=blue style="border-radius: 6px; background-color: blue; padding: 10px; color: white"><a href=x>Buy</a> now</td></tr></table>)",
                  R"(<table><tbody><tr><td align="center" style="color: white"><div style="border-radius: 6px; background-color: blue; padding: 10px; text-align: center"><a href="x">Buy</a> now</div></td></tr></tbody></table>)"},
        TableCase{"a cell with radius 0 or without a background stays",
                  R"(<table><tr><td style="border-radius: 0px; background: red">a</td><td style="border-radius: 4px; color: red">b</td></tr></table>)",
                  R"(<table><tbody><tr><td style="border-radius: 0px; background: red">a</td><td style="border-radius: 4px; color: red">b</td></tr></tbody></table>)"}));

// A three-column table whose middle column is a spacer.
QString spacerTable(const QString &middleRow1, const QString &rightStyle = "padding: 4px 6px",
                    const QString &extraRow = {})
{
    // Row one holds a, the given middle cell and b styled with rightStyle; row two holds c, an
    // empty width-20 spacer whose only content is &nbsp;, and d; extraRow is appended as a third
    // row.
    return "<table id=t>"
           "<tr><td>a</td>" + middleRow1 + "<td style=\"" + rightStyle + "\">b</td></tr>"
           "<tr><td>c</td><td width=\"20\">&nbsp;</td><td>d</td></tr>" + extraRow + "</table>";
}

// The descendant selector also reaches rows of tables nested inside #t, which the nested-table
// test relies on.
std::vector<int> cellsPerRow(const HtmlDocument &doc)
{
    std::vector<int> counts;
    for (const HtmlNode *row : doc.querySelectorAll(HtmlSelector(u"#t tr")))
        counts.push_back(int(row->childElements().size()));
    return counts;
}

// Both middle cells are empty, so the column folds and its 20 pixels go into the right neighbour's
// left padding: b's "padding: 4px 6px" has a left padding of 6px, so 6 + 20 gives the appended
// "padding-left: 26px"; d had no style and gets 20px; the left cells gain no style.
TEST(FoldSpacerColumns, FoldsAnEmptyMiddleColumnIntoTheNeighboursPadding)
{
    const auto doc = HtmlDocument::parse(adjustMailDom(spacerTable("<td style=\"width: 20px\"></td>")));
    EXPECT_EQ(cellsPerRow(*doc), (std::vector<int>{2, 2}));
    const auto cells = doc->querySelectorAll(HtmlSelector(u"#t td"));
    EXPECT_EQ(cells[1]->attribute(u"style"), QString("padding: 4px 6px; padding-left: 26px"));
    EXPECT_EQ(cells[3]->attribute(u"style"), QString("padding-left: 20px"));
    EXPECT_FALSE(cells[0]->hasAttribute(u"style"));
}

// A column is kept when any of its cells has text, when a rowspan appears anywhere in the table,
// when the spacer's background differs from its neighbour's (RED against blue), or when there is
// no other column to fold into.
TEST(FoldSpacerColumns, KeepsColumnsThatAreNotSpacers)
{
    struct Case
    {
        const char *name;
        QString html;
        std::vector<int> cells;
    };
    const std::vector<Case> cases = {
        {"a middle cell with text", spacerTable("<td width=20>text</td>"), {3, 3}},
        {"a rowspan anywhere", spacerTable("<td width=20></td>", "x", "<tr><td rowspan=2>e</td></tr>"), {3, 3, 1}},
        {"different background colours",
         spacerTable("<td width=20 style=\"background-color: RED !important\"></td>", "background-color: blue"),
         {3, 3}},
        {"a single column", "<table id=t><tr><td width=20></td></tr></table>", {1}},
    };
    for (const auto &c : cases) {
        const auto doc = HtmlDocument::parse(adjustMailDom(c.html));
        EXPECT_EQ(cellsPerRow(*doc), c.cells) << c.name;
    }
}

TEST(FoldSpacerColumns, MatchingBackgroundsAndSpacersWithoutWidth)
{
    // Equal colours (after trimming, case and !important) fold; spacers without a pixel width
    // fold without padding.
    const QString html = "<table id=t>"
                         "<tr><td style='background-color: Red'>a</td><td style='background-color:red !important'></td><td style='background-color: red'>b</td></tr>"
                         "<tr><td>c</td><td width='50%'></td><td>d</td></tr></table>";
    const auto doc = HtmlDocument::parse(adjustMailDom(html));
    EXPECT_EQ(cellsPerRow(*doc), (std::vector<int>{2, 2}));
    // The substring selector searches the whole document, so no cell at all gained a padding.
    EXPECT_FALSE(doc->querySelector(HtmlSelector(u"[style*=padding]")));
}

// The header's colspan is read despite its spaces and drops from 3 to 2; the "wide" cell loses its
// colspan altogether; the third row's width-10 spacer is what removes the column, leaving counts
// 1, 2, 2.
TEST(FoldSpacerColumns, LowersTheSpanOfCellsAcrossTheColumn)
{
    const QString html = "<table id=t><tr><th colspan=' 3 '>head</th></tr><tr><td colspan=2>wide</td><td>z</td></tr>"
                         "<tr><td>a</td><td width=10></td><td>b</td></tr></table>";
    const auto doc = HtmlDocument::parse(adjustMailDom(html));
    const auto th = doc->querySelector(HtmlSelector(u"th"));
    EXPECT_EQ(th->attribute(u"colspan"), QString("2"));
    const auto wide = doc->querySelector(HtmlSelector(u"td"));
    EXPECT_FALSE(wide->hasAttribute(u"colspan"));
    EXPECT_EQ(cellsPerRow(*doc), (std::vector<int>{1, 2, 2}));
}

// Each table folds on its own: the outer row's first and last cells are empty width-8 spacers and
// both go, leaving one cell, while the inner table's spacer folds into y as "padding-left: 5px".
TEST(FoldSpacerColumns, FoldsSeveralColumnsOfNestedTablesSeparately)
{
    const QString html = "<table id=t><tr><td width=8></td><td>a<table id=inner><tr><td>x</td><td width=5></td>"
                         "<td>y</td></tr></table></td><td width=8></td></tr></table>";
    const auto doc = HtmlDocument::parse(adjustMailDom(html));
    EXPECT_EQ(cellsPerRow(*doc), (std::vector<int>{1, 2}));
    EXPECT_EQ(doc->querySelector(HtmlSelector(u"#inner td + td"))->attribute(u"style"),
              QString("padding-left: 5px"));
}

// #v grows from 560 to its table's 600. #w is measured from the table outward: 600 plus #v's
// padding-left of 7 plus 20 on each side of the middle div gives 647. #n already allows 700, so
// its style stays exactly as written, without the spacing rewritten styles get.
TEST(GrowToFit, WidensWrappersToTheTablesInside)
{
    const QString html = "<div id=w style='max-width: 500px'><div style='padding: 0 20px'>"
                         "<div id=v style='max-width:560px; padding-left: 7px'><table width=600></table></div>"
                         "</div></div><div id=n style='max-width:700px'><table width=600></table></div>";
    const auto doc = HtmlDocument::parse(adjustMailDom(html));
    EXPECT_EQ(doc->querySelector(HtmlSelector(u"#w"))->attribute(u"style"), QString("max-width: 647px"));
    EXPECT_EQ(doc->querySelector(HtmlSelector(u"#v"))->attribute(u"style"),
              QString("max-width: 600px; padding-left: 7px"));
    EXPECT_EQ(doc->querySelector(HtmlSelector(u"#n"))->attribute(u"style"), QString("max-width:700px"));
}

// Only the 520 table is wider than #w's 500; the 400 table would need 800 with its padding but is
// not counted, so #w grows to exactly 520.
TEST(GrowToFit, CountsOnlyTablesWiderThanTheWrapper)
{
    // The narrow table has much padding around it, but is not wider than the wrapper itself.
    const QString html = "<div id=w style='max-width: 500px'><div style='padding: 200px'><table width=400></table></div>"
                         "<table width=520></table></div>";
    const auto doc = HtmlDocument::parse(adjustMailDom(html));
    EXPECT_EQ(doc->querySelector(HtmlSelector(u"#w"))->attribute(u"style"), QString("max-width: 520px"));
}

// A fixed width is read from pixel values only, in any case and with or without !important.
TEST(CapFixedTables, ReadsWidthsInPixelsOnly)
{
    // cappedTo is the value expected back in "max-width", lower-cased and without !important; the
    // long integer comes back digit for digit. A space before px, another unit, a trailing point,
    // a sign or a missing number leaves the style untouched.
    const struct {
        const char *width;
        const char *cappedTo; // nullptr: the table is left alone
    } cases[] = {
        {"600px", "600px"},
        {"600PX", "600px"},
        {"600", "600px"},
        {"600.5px", "600.5px"},
        {"600px !important", "600px"},
        {"1000000000000001px", "1000000000000001px"},
        {"600 px", nullptr},
        {"600em", nullptr},
        {"600.", nullptr},
        {"-600px", nullptr},
        {"px", nullptr},
    };
    for (const auto &c : cases) {
        const QString style = QString("width: %1").arg(QLatin1StringView(c.width));
        const auto doc = HtmlDocument::parse(adjustMailDom("<table style=\"" + style + "\"><tr><td>x</td></tr></table>"));
        const QString written = doc->querySelector(HtmlSelector(u"table"))->attribute(u"style").value_or(QString());
        if (c.cappedTo)
            EXPECT_EQ(written, "width: 100%; max-width: " + QString::fromLatin1(c.cappedTo)) << c.width;
        else
            EXPECT_EQ(written, style) << c.width;
    }
}

// Property names are read in any case (the tests on the text that start the steps are made as
// written: "max-width" and "radius" in lower case).
TEST(AdjustMailDom, ReadsPropertyNamesInAnyCase)
{
    // #w grows to 620, the table's 600 plus the 20 of "Padding-Left". "Border-radius" still
    // contains the lower-case "radius", so #r's background moves into an inner div with lowered
    // names, and #h, a cell with content, loses its only declaration and with it the style
    // attribute.
    const QString html = "<div id=w style='max-width: 500px'><div style='Padding-Left: 20px'>"
                         "<table width=600><tr><td id=r style='Border-radius: 4px; Background-Color: red'>x</td>"
                         "<td id=h style='HEIGHT: 30px'>y</td></tr></table></div></div>";
    const auto doc = HtmlDocument::parse(adjustMailDom(html));
    EXPECT_EQ(doc->querySelector(HtmlSelector(u"#w"))->attribute(u"style"), QString("max-width: 620px"));
    const HtmlNode *inner = doc->querySelector(HtmlSelector(u"#r > div"));
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->attribute(u"style"), QString("border-radius: 4px; background-color: red"));
    EXPECT_EQ(doc->querySelector(HtmlSelector(u"#h"))->attribute(u"style"), std::nullopt);
}

} // namespace
} // namespace pelnor
