/*
 * Checks CSS selector matching over a parsed document. ids collects the id of each
 * querySelectorAll match in the order returned, and each case compares that list against the
 * expected one, while malformed selectors must throw HtmlSelectorError when constructed.
 */
#include "html/html_document.h"
#include "html/html_selector.h"

#include "html/qt_test_print.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace pelnor {
namespace {

QStringList ids(const HtmlDocument &doc, const char *selector)
{
    QStringList result;
    // A match without an id shows as "?", so an unexpected element still appears and fails the
    // comparison.
    for (const HtmlNode *n : doc.querySelectorAll(HtmlSelector(QString::fromUtf8(selector))))
        result << n->attribute(u"id").value_or("?");
    return result;
}

TEST(HtmlSelector, SelectsInDocumentOrder)
{
    // The nested tables give c1 and c2 different ancestors, so child and descendant combinators
    // can be told apart.
    const auto doc = HtmlDocument::parse(QStringLiteral(
        "<div id=d1 class='box  wide' style='max-width: 500px'>"
        "<p id=p1 lang=en-GB data-x='Alpha'>a</p><span id=s1></span><p id=p2>b</p></div>"
        "<table id=t1><tr><td id=c1><table id=t2><tr><th id=c2></th></tr></table></td></tr></table>"
        "<svg id=g1><foreignObject id=f1></foreignObject></svg><img id=i1 src=x>"));
    // Value matching is case-sensitive unless the selector ends in i; a selector list yields
    // matches in document order, not grouped by selector, as the "td, th" and "img, table…" cases
    // show.
    const std::vector<std::pair<const char *, QStringList>> cases = {
        {"td, th", {"c1", "c2"}},
        {"TABLE", {"t1", "t2"}},
        {"[style*=\"max-width\"]", {"d1"}},
        {"[style*=\"MAX-WIDTH\"]", {}},
        {"[style*=\"MAX-WIDTH\" i]", {"d1"}},
        {"div > p", {"p1", "p2"}},
        {"body p", {"p1", "p2"}},
        {"table td", {"c1"}},
        {"table th", {"c2"}},
        {"tr > th", {"c2"}},
        {"p + span", {"s1"}},
        {"p ~ p", {"p2"}},
        {"#p2", {"p2"}},
        {".wide", {"d1"}},
        {".box.wide", {"d1"}},
        {"div.narrow", {}},
        {"[lang|=en]", {"p1"}},
        {"[data-x^=Al]", {"p1"}},
        {"[data-x$=pha]", {"p1"}},
        {"[data-x=alpha i]", {"p1"}},
        {"[data-x=alpha]", {}},
        {"[class~=box]", {"d1"}},
        {"img, table, a, input, button, svg, video", {"t1", "t2", "g1", "i1"}},
        {"foreignObject", {"f1"}},
        {"*[id=s1]", {"s1"}},
    };
    for (const auto &[selector, expected] : cases)
        EXPECT_EQ(ids(*doc, selector), expected) << selector;
}

TEST(HtmlSelector, RefusesWhatItCannotRead)
{
    // Each string is incomplete, uses an unsupported pseudo-class, or has an unquoted value
    // containing a space; all must be refused when constructed rather than match nothing.
    for (const char *bad : {"", "div >", "[a", "[a=\"x]", "p:first-child", "a,,b", "[a=b c]"})
        EXPECT_THROW(HtmlSelector(QString::fromUtf8(bad)), HtmlSelectorError) << bad;
}

} // namespace
} // namespace pelnor
