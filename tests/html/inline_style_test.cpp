/*
 * Tests the inline style parser and writer. Parsing lower-cases names and writes each declaration
 * as "name: value", joined by "; ". Edits keep a declaration's place or add it at the end, and
 * writing an empty style removes the element's style attribute.
 */
#include "html/html_document.h"
#include "html/inline_style.h"

#include "html/qt_test_print.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace pelnor {
namespace {

TEST(InlineStyle, ReadsDeclarations)
{
    // Each pair is the input and its expected toString. Empty, valueless and nameless pieces are
    // dropped. A repeated name keeps its first place but takes the last value. Semicolons inside
    // url() or quotes do not split. Only the first colon separates name from value.
    const std::vector<std::pair<QString, QString>> cases = {
        {"color:red", "color: red"},
        {"  COLOR : Red ;; width:1px;", "color: Red; width: 1px"},
        {"color:red; nothing; :x; width:1px", "color: red; width: 1px"},
        {"color:red; width:1px; COLOR:blue", "color: blue; width: 1px"},
        {"background:url(data:image/png;base64,AAA=) no-repeat; x:1",
         "background: url(data:image/png;base64,AAA=) no-repeat; x: 1"},
        {"font-family:\"a;b\", 'c;d'; x:1", "font-family: \"a;b\", 'c;d'; x: 1"},
        {"a: b: c", "a: b: c"},
        {"", ""},
    };
    for (const auto &[text, written] : cases)
        EXPECT_EQ(InlineStyle::parse(text).toString(), written) << text.toStdString();
}

TEST(InlineStyle, EditsInPlaceOrAtTheEnd)
{
    InlineStyle s = InlineStyle::parse(u"width: 600px; padding: 0 10px; color: red");
    s.set("padding", "4px");
    s.set("margin", "0");
    // The order after the edits is width, padding, color, margin. Moving width to the end gives
    // padding, color, margin, width, and removing color leaves the expected three.
    s.moveToEnd("width", "100%");
    EXPECT_TRUE(s.remove(u"color"));
    EXPECT_FALSE(s.remove(u"color"));
    EXPECT_EQ(s.toString(), "padding: 4px; margin: 0; width: 100%");
    EXPECT_EQ(s.value(u"margin"), QString("0"));
    EXPECT_FALSE(s.value(u"colour").has_value());
}

TEST(InlineStyle, WritesOrRemovesTheAttribute)
{
    const auto doc = HtmlDocument::parse(u"<p style='color:red'>x</p>");
    HtmlNode *p = doc->body()->firstChild();
    InlineStyle s = InlineStyle::of(*p);
    s.set("width", "1px");
    s.writeTo(*p);
    EXPECT_EQ(p->attribute(u"style"), QString("color: red; width: 1px"));
    // A default-constructed style has no declarations, so writing it deletes the attribute rather
    // than leaving it empty.
    InlineStyle().writeTo(*p);
    EXPECT_FALSE(p->hasAttribute(u"style"));
}

} // namespace
} // namespace pelnor
