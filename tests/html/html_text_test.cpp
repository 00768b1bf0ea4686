/*
 * Checks htmlToPlainText against pairs of HTML and expected text, covering whitespace folding,
 * line breaks from blocks and br, dropped head, script, style and comments, and character
 * references.
 */
#include "html/html_text.h"

#include "html/qt_test_print.h"

#include <gtest/gtest.h>

namespace pelnor {
namespace {

TEST(HtmlToPlainText, KeepsTheWordsAndTheirLines)
{
    // &amp;amp; is decoded once only, an unknown entity stays as written, and &#150; maps to an en
    // dash while zero and values past U+10FFFF become U+FFFD; an unfinished tag at the end is
    // dropped along with the space before it.
    const std::vector<std::pair<QString, QString>> cases = {
        {"<p>Hello,   <b>world</b>!</p><p>Second\n paragraph</p>", "Hello, world!\n\nSecond paragraph"},
        {"a<br>b<br><br>c", "a\nb\n\nc"},
        {"<div>one</div><div>two</div>", "one\ntwo"},
        {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\nc"},
        {"<head><title>T</title><style>p{}</style></head><script>x<y</script>text", "text"},
        {"<pre>  two\n  lines</pre>", "  two\n  lines"},
        {"<!-- <p>hidden</p> -->shown", "shown"},
        {"&lt;tag&gt; &amp;amp; &eacute;&#233;&#xE9; &unknown; &amp", "<tag> &amp; ééé &unknown; &"},
        {"&#150;&#0;&#x110000;", QString(QChar(0x2013)) + QChar(0xFFFD) + QChar(0xFFFD)},
        {"a&nbsp;&nbsp;b", "a  b"},
        {"<a href=\"x>y\">link</a> tail", "link tail"},
        {"<textarea><b>as text</b></textarea>", "<b>as text</b>"},
        {"unclosed <b", "unclosed"},
    };
    for (const auto &[html, text] : cases)
        EXPECT_EQ(htmlToPlainText(html), text) << html.toStdString();
}

} // namespace
} // namespace pelnor
