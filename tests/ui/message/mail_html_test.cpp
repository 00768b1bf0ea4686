// The text pass, textToHtml and the two picture tests.

#include "ui/message/mail_dom.h"
#include "ui/message/mail_html.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include "html/qt_test_print.h"

#include <gtest/gtest.h>

#include <functional>

namespace pelnor {
namespace {

// One row of input and expected output, shared by the text-pass and textToHtml suites; PrintTo
// labels each by name.
struct Case
{
    const char *name;
    QString input;
    QString expected;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class TextPass : public ::testing::TestWithParam<Case>
{
};

TEST_P(TextPass, Rewrites)
{
    EXPECT_EQ(mailHtmlTextPass(GetParam().input), GetParam().expected);
}

// Traced rules: a whole title goes, across lines and in any case, but only when closed, and titlex
// is another element. A zero font size becomes 1px, and with a zero height or max-height ";
// display: none" goes before the closing quote. Names with capitals are lowered, every min-width
// goes with its semicolon, and bgcolor is copied in front of the style on table-like elements when
// it is a hex or plain-word colour. An empty cell with a numeric height gains a padded div,
// keeping the first three digits as written: 1500 gives 150, 0042 gives 004.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextPass,
    ::testing::Values(
        Case{"title over several lines is removed whole",
             "<html><head><TITLE lang=en>Weekly\nnews</title ></head><body>x</body></html>",
             "<html><head></head><body>x</body></html>"},
        Case{"title without an end tag stays", "<title>a<p>b", "<title>a<p>b"},
        Case{"titlex is another element", "<titlex>a</title>", "<titlex>a</title>"},
        Case{"zero font size becomes one pixel",
             R"(<span style="font-size:0">x</span>)", R"(<span style="font-size: 1px">x</span>)"},
        Case{"zero font size with max-height 0 is hidden",
             R"(<span style="font-size: 0px; max-height: 0; overflow: hidden">x</span>)",
             R"(<span style="font-size: 1px; max-height: 0; overflow: hidden; display: none">x</span>)"},
        Case{"zero font size with height 0px and !important",
             R"(<td style='font-size:0 !important;height:0px'>)",
             R"(<td style='font-size: 1px !important;height:0px; display: none'>)"},
        Case{"a zero height alone is left",
             R"(<div style="height:0;line-height:0">)", R"(<div style="height:0;line-height:0">)"},
        Case{"capitals in property names are lowered first",
             R"(<p style="FONT-SIZE : 0;Color:red">)", R"(<p style="font-size: 1px;color:red">)"},
        Case{"font-size 0.5em is not zero",
             R"(<p style="font-size:0.5em">)", R"(<p style="font-size:0.5em">)"},
        Case{"every min-width declaration goes",
             R"(<table style="min-width:600px; width:100%"><td style='color:red;MIN-WIDTH: 20px'>)",
             R"(<table style=" width:100%"><td style='color:red;'>)"},
        Case{"spacer cell gets a real height",
             R"(<td height="20" width="1">&nbsp;</td>)",
             R"(<td height="20" width="1"><div style="padding-top: 20px"></div></td>)"},
        Case{"spacer cell with white space and px",
             "<td style=\"x\" height=8px> \n </td >",
             "<td style=\"x\" height=8px><div style=\"padding-top: 8px\"></div></td>"},
        Case{"spacer height keeps at most its first three digits, as written",
             R"(<td height="1500"></td><td height='0042'></td><td HEIGHT = 7></td>)",
             R"(<td height="1500"><div style="padding-top: 150px"></div></td><td height='0042'><div style="padding-top: 004px"></div></td><td HEIGHT = 7><div style="padding-top: 7px"></div></td>)"},
        Case{"height after any non-word character counts",
             R"(<td data-height="20"></td><td x=1;height=5></td>)",
             R"(<td data-height="20"><div style="padding-top: 20px"></div></td><td x=1;height=5><div style="padding-top: 5px"></div></td>)"},
        Case{"no spacer: a word before height, no digits, a later valid height wins",
             R"(<td xheight="20"></td><td height="auto" height="3"></td><td height=px9></td>)",
             R"(<td xheight="20"></td><td height="auto" height="3"><div style="padding-top: 3px"></div></td><td height=px9></td>)"},
        Case{"a cell with content is no spacer", R"(<td height="20">x</td>)",
             R"(<td height="20">x</td>)"},
        Case{"hidden empty cell is removed with its end tag",
             "<tr><td style=\"visibility: hidden\"> \n&nbsp; </td><td>x</td></tr>",
             "<tr><td>x</td></tr>"},
        Case{"hidden cell with content stays",
             R"(<td style="visibility:hidden">x</td>)", R"(<td style="visibility:hidden">x</td>)"},
        Case{"bgcolor without style gains a style",
             R"(<td bgcolor="#fff">x</td>)", R"(<td bgcolor="#fff" style="background-color: #fff">x</td>)"},
        Case{"bgcolor before a self-closing end",
             R"(<div bgcolor=navy />)", R"(<div bgcolor=navy style="background-color: navy" />)"},
        Case{"an unsafe colour is not copied", R"~(<td bgcolor="rgb(0,0,0)">)~",
             R"~(<td bgcolor="rgb(0,0,0)">)~"},
        Case{"the copied colour comes first, so the style's own wins",
             R"(<td bgcolor="#fff" style="background-color: red">)",
             R"(<td bgcolor="#fff" style="background-color: #fff; background-color: red">)"},
        Case{"bgcolor on other elements is left", R"(<span bgcolor="red">)",
             R"(<span bgcolor="red">)"},
        Case{"unclosed quotes and tags go through as text",
             R"(<td style="color:red <title x <td bgcolor=)", R"(<td style="color:red <title x <td bgcolor=)"}));

// The text pass runs first and feeds the document pass: bgcolor="#eee" becomes a background-color
// declaration in the text pass, and the width-600 table is capped at 600px in the document pass,
// so both show in the result.
TEST(PrepareMailHtml, RunsTheDocumentPassLast)
{
    const QString html = R"(<table width="600" bgcolor="#eee"><tr><td>x</td></tr></table>)";
    const QString prepared = prepareMailHtml(html);
    EXPECT_EQ(prepared, adjustMailDom(mailHtmlTextPass(html)));
    EXPECT_TRUE(prepared.contains(u"max-width: 600px")) << prepared.toStdString();
    EXPECT_TRUE(prepared.contains(u"background-color: #eee")) << prepared.toStdString();
}

// Plain mail with nothing to rewrite comes back as the same text, with no reserialisation by the
// parser.
TEST(PrepareMailHtml, KeepsPlainMailAsItIs)
{
    const QString html = "<p>Hello <b>there</b></p>";
    EXPECT_EQ(prepareMailHtml(html), html);
}

// --- textToHtml --------------------------------------------------------------------------------

class TextToHtml : public ::testing::TestWithParam<Case>
{
};

TEST_P(TextToHtml, Converts)
{
    EXPECT_EQ(textToHtml(GetParam().input), GetParam().expected);
}

// Traced rules: the text sits in one div; CR LF and LF each give a br while a lone CR stays; <, >
// and & are escaped but quotes are not; http and https addresses, scheme in any case, become links
// whose text and href are the same escaped address, stopping before angle brackets and leaving a
// trailing full stop or closing bracket outside; a scheme with too little after it, and ftp, stay
// text.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextToHtml,
    ::testing::Values(
        Case{"empty text gives an empty div", "", "<div></div>"},
        Case{"CR LF is one line break", "a\r\nb\nc\rd", "<div>a<br>b<br>c\rd</div>"},
        Case{"markup characters are escaped, quotes are not", "1 < 2 & \"x\" > 'y'",
             "<div>1 &lt; 2 &amp; \"x\" &gt; 'y'</div>"},
        Case{"an address ending a sentence is linked without the full stop",
             "See https://example.com/a?b=1.", R"(<div>See <a href="https://example.com/a?b=1">https://example.com/a?b=1</a>.</div>)"},
        Case{"an ampersand in a query string is escaped in the link",
             "HTTP://x.org/?a=1&b=2", R"(<div><a href="HTTP://x.org/?a=1&amp;b=2">HTTP://x.org/?a=1&amp;b=2</a></div>)"},
        Case{"an address in angle brackets stops before them",
             "<https://example.com/x>", R"(<div>&lt;<a href="https://example.com/x">https://example.com/x</a>&gt;</div>)"},
        Case{"trailing brackets and punctuation stay outside",
             "(see http://a.b/c).", R"(<div>(see <a href="http://a.b/c">http://a.b/c</a>).</div>)"},
        Case{"too short an address is not linked", "http://a. http:// ftp://x.y",
             "<div>http://a. http:// ftp://x.y</div>"},
        Case{"an address at a line end", "go http://e.com\nnow",
             R"(<div>go <a href="http://e.com">http://e.com</a><br>now</div>)"}));

// --- The picture tests -------------------------------------------------------------------------

TEST(HasRemoteImages, FindsRemoteSourcesOnly)
{
    // A remote source is a src or background attribute, in any case and with spaces around "=", or
    // a CSS url(, whose value starts with http:, https: or just "//"; data-src counts since src
    // follows a hyphen, while xsrc, href, cid:, data: and "http:" without slashes do not.
    const std::vector<std::pair<QString, bool>> cases = {
        {R"(<img src="https://x.org/a.png">)", true},
        {R"(<img SRC = ' //x.org/a.png'>)", true},
        {R"(<td background=http://x.org/bg.gif>)", true},
        {R"~(<div style="background: URL( 'https://x.org/a.png' )">)~", true},
        {R"(<img data-src="https://x.org/a.png">)", true},
        {R"(<img src="cid:part1@x">)", false},
        {R"(<img src="data:image/png;base64,AAAA">)", false},
        {R"(<img xsrc="https://x.org/a.png">)", false},
        {R"(<a href="https://x.org/">link</a>)", false},
        {R"(<img src="http:x.org">)", false},
        {"", false},
    };
    for (const auto &[html, expected] : cases)
        EXPECT_EQ(hasRemoteImages(html), expected) << html.toStdString();
}

TEST(HasInlineImages, LooksForCidInAnyCase)
{
    // The cid: scheme is found in any case, but a space inside the word breaks it.
    EXPECT_TRUE(hasInlineImages(u"<img src=\"CID:logo\">"));
    EXPECT_TRUE(hasInlineImages(u"<img src='cid:logo'>"));
    EXPECT_FALSE(hasInlineImages(u"<img src='ci d:logo'>"));
}

// --- The scanners against the regular expressions they replace ---------------------------------
//
// On small random inputs built from the patterns' own pieces, the text pass and the tests must
// give exactly what the backtracking expressions give ("\s" widened to Unicode white space).

const QString kSpaceClassBody =
    R"(\s\x{85}\x{a0}\x{1680}\x{2000}-\x{200a}\x{2028}\x{2029}\x{202f}\x{205f}\x{3000})";

// Replaces each \s with the listed Unicode spaces: bare inside a bracket class, so "[;\s\"']"
// stays one class, and wrapped in brackets elsewhere, so "(?:\s|&nbsp;)" still matches one
// character. Any other backslash pair is copied whole, so an escaped bracket never toggles the
// class state. An invalid pattern fails the calling test but is still returned.
QRegularExpression rx(const QString &source, bool caseInsensitive, bool dotAll = false)
{
    // Widen every \s, inside a character class or outside one.
    QString pattern;
    bool inClass = false;
    for (qsizetype i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        if (c == u'\\' && i + 1 < source.size()) {
            if (source[i + 1] == u's')
                pattern += inClass ? kSpaceClassBody : "[" + kSpaceClassBody + "]";
            else
                pattern += source.mid(i, 2);
            ++i;
            continue;
        }
        if (c == u'[' && !inClass)
            inClass = true;
        else if (c == u']' && inClass)
            inClass = false;
        pattern += c;
    }
    QRegularExpression::PatternOptions options;
    if (caseInsensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    if (dotAll)
        options |= QRegularExpression::DotMatchesEverythingOption;
    QRegularExpression re(pattern, options);
    EXPECT_TRUE(re.isValid()) << pattern.toStdString() << ": " << re.errorString().toStdString();
    return re;
}

// Works like a global replace with a callback: the text between consecutive matches is copied
// unchanged, each match is swapped for with(m), and the tail after the last match is appended.
QString replaceAll(const QString &text, const QRegularExpression &re,
                   const std::function<QString(const QRegularExpressionMatch &)> &with)
{
    QString out;
    qsizetype copy = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(copy, m.capturedStart() - copy);
        out += with(m);
        copy = m.capturedEnd();
    }
    out += QStringView(text).mid(copy);
    return out;
}

// The backtracking expressions the scanners must equal, each built through rx so \s is widened;
// the flag sets case-insensitivity, and only title lets "." cross line ends.
struct Reference
{
    QRegularExpression title = rx(R"(<title\b[^>]*>.*?</title\s*>)", true, true);
    QRegularExpression styleAttr = rx(R"(\bstyle\s*=\s*("[^"]*"|'[^']*'))", true);
    QRegularExpression propName = rx(R"(([;"']\s*)([A-Za-z-]*[A-Z][A-Za-z-]*)\s*:)", false);
    QRegularExpression minWidth = rx(R"((^|[;\s"'])min-width\s*:[^;"']*;?)", true);
    QRegularExpression zeroFont = rx(
        R"((^|[;\s"'])font-size\s*:\s*0(?:px|pt|em|rem|%)?(?=\s*(?:!important)?\s*[;"']))", true);
    QRegularExpression zeroHeight = rx(
        R"((^|[;\s"'])(?:max-)?height\s*:\s*0(?:px)?(?=\s*(?:!important)?\s*[;"']))", true);
    QRegularExpression hiddenEmptyCell = rx(
        R"(<td\b[^>]*\bstyle\s*=\s*("[^"]*visibility\s*:\s*hidden[^"]*"|'[^']*visibility\s*:\s*hidden[^']*')[^>]*>(?:\s|&nbsp;)*</td\s*>)",
        true);
    // The lazy [^>]*? tries each height= from the left, so height="auto" fails and a later
    // height="3" is used; \d{1,3} stops after three digits and the rest falls into [^>]*, giving
    // 150 for 1500.
    QRegularExpression spacerCell = rx(
        R"((<td\b[^>]*?\bheight\s*=\s*["']?(\d{1,3})(?:px)?["']?[^>]*>)(?:\s|&nbsp;)*</td\s*>)",
        true);
    QRegularExpression bgcolorTag = rx(R"(<(?:table|tr|td|th|body|div|center)\b[^>]*\bbgcolor\s*=[^>]*>)", true);
    QRegularExpression bgcolorAttr = rx(R"(\bbgcolor\s*=\s*(["']?)([^"'\s>]+)\1)", true);
    // The whole value must be # with 3 to 8 hex digits or 3 to 20 letters, so rgb(0,0,0) is not
    // copied.
    QRegularExpression safeColor = rx(R"(^(#[0-9a-fA-F]{3,8}|[a-zA-Z]{3,20})$)", false);
    // Finds the white space and optional slash before the final >, so a new style goes in front of
    // " />".
    QRegularExpression tagEnd = rx(R"(\s*/?>$)", false);
    QRegularExpression remoteImage = rx(
        R"((?:\bsrc|\bbackground)\s*=\s*["']?\s*(?:https?:)?//|url\(\s*["']?\s*(?:https?:)?//)", true);
    QRegularExpression cellHint = rx(R"(<t[dh]\b[^>]*\bstyle\s*=\s*["'][^"']*(?:\bheight|max-width)\s*:)", true);
    QRegularExpression spacerHint = rx(R"(<t(?:able|d|h)\b[^>]*\bwidth\s*[=:])", true);

    // Takes one whole style="..." match, quotes included. Names are lowered and min-width removed
    // first; the rest runs only when a zero font size is present. Zero height is checked before
    // the font is rewritten, and a.size() - 1 is the closing quote, so "max-height: 0; overflow:
    // hidden" ends as "overflow: hidden; display: none" inside the quotes.
    QString style(QString a) const
    {
        a = replaceAll(a, propName, [](const auto &m) { return m.captured(1) + m.captured(2).toLower() + ":"; });
        a = replaceAll(a, minWidth, [](const auto &m) { return m.captured(1); });
        if (!zeroFont.match(a).hasMatch())
            return a;
        const bool hidden = zeroHeight.match(a).hasMatch();
        a = replaceAll(a, zeroFont, [](const auto &m) { return m.captured(1) + "font-size: 1px"; });
        if (hidden)
            a.insert(a.size() - 1, "; display: none");
        return a;
    }

    // Uses the first bgcolor in the tag. With a style present, value[0] is its opening quote, so
    // the copied declaration goes right after it, before the existing ones, and "style =" becomes
    // "style="; without one, a new double-quoted style goes before the tag end.
    QString bgcolor(const QString &tag) const
    {
        const auto attr = bgcolorAttr.match(tag);
        if (!attr.hasMatch())
            return tag;
        const QString color = attr.captured(2);
        if (!safeColor.match(color).hasMatch())
            return tag;
        const auto s = styleAttr.match(tag);
        if (s.hasMatch()) {
            const QString value = s.captured(1);
            return tag.left(s.capturedStart()) + "style=" + value[0] + "background-color: " + color
                 + "; " + value.mid(1) + tag.mid(s.capturedEnd());
        }
        const auto e = tagEnd.match(tag);
        return tag.left(e.capturedStart()) + " style=\"background-color: " + color + "\""
             + e.captured(0);
    }

    // Each step works on the previous step's output, so a background-color copied in the last step
    // is never rewritten by the style step.
    QString textPass(QString t) const
    {
        t = replaceAll(t, title, [](const auto &) { return QString(); });
        t = replaceAll(t, styleAttr, [&](const auto &m) { return style(m.captured(0)); });
        t = replaceAll(t, hiddenEmptyCell, [](const auto &) { return QString(); });
        t = replaceAll(t, spacerCell, [](const auto &m) {
            return m.captured(1) + "<div style=\"padding-top: " + m.captured(2) + "px\"></div></td>";
        });
        return replaceAll(t, bgcolorTag, [&](const auto &m) { return bgcolor(m.captured(0)); });
    }
};

QString randomMarkup(QRandomGenerator &random, const QStringList &pieces, int maxPieces)
{
    QString s;
    // bounded(n) excludes n, so the count runs from 0 to maxPieces, the empty string included;
    // pieces repeat freely.
    const int count = int(random.bounded(maxPieces + 1));
    for (int i = 0; i < count; ++i)
        s += pieces[int(random.bounded(qsizetype(pieces.size())))];
    return s;
}

// Tokens of the patterns themselves: case variants, lone quotes and brackets, Unicode spaces and
// &nbsp; for the widened \s, and near misses such as tdx, x-style=, xheight= or a non-ASCII letter
// before height=, so random joins reach each pattern's edges.
const QStringList kPieces = {
    "<title", "<TITLE", ">", "</title", "</TiTle >", "<title>", "</title>", "<td", "<TD ", "<td>",
    "</td>", "</td >", "<tdx", "<th", "<table", "<tr", "<div", "<center", "<body", "<span",
    " ", "  ", "\n", "\t", QString(QChar(0xA0)), QString(QChar(0x2003)), "&nbsp;", "&NBSP;",
    "style", "STYLE", "style=", "style =", "x-style=", "\"", "'", "=", ":", ";", "/", "-",
    "visibility", "hidden", "visibility:hidden", "height", "height=", "data-height=", "xheight=",
    "\u00e9height=", "20",
    "007", "1000", "0", "px", "PX", "em", "%", "!important", "font-size", "FONT-SIZE",
    "font-size:0", "min-width", "MIN-WIDTH:10px", "max-", "max-height:0", "Color", "zIndex",
    "bgcolor", "bgcolor=", "BGCOLOR='", "#fff", "#12345678", "red", "rgb(0,0,0)", "x", "a1",
    "width", "width=", "width:", "radius",
};

// Tag soup shaped like mail: start tags with style, height, bgcolor and width attributes, short
// contents and end tags, with the odd quote or bracket missing.
QString randomTagSoup(QRandomGenerator &random)
{
    auto pick = [&](const QStringList &list) { return list[int(random.bounded(qsizetype(list.size())))]; };
    static const QStringList names = {"td", "TD", "th", "table", "div", "center", "tr", "body",
                                      "span", "title", "tdx"};
    static const QStringList attributes = {"style", "STYLE", "height", "bgcolor", "width",
                                           "data-height", "class", "background", "src"};
    static const QStringList equals = {"=", " = ", "=", ""};
    static const QStringList declarations = {
        "font-size:0", "FONT-SIZE : 0px", "font-size:0 !important", "font-size: 0em",
        "max-height:0", "height:0px", "height: 0", "min-width:100px", "MIN-WIDTH : 1px",
        "Color:red", "visibility:hidden", "visibility : hidden", "background-color:#fff",
        "line-height:0", "width:20px", "max-width:600px", "20", "#fff", "red", "rgb(0,0,0)",
        "007", "1000", "8px", "https://x.org/a.png", "//x", "url(http://y)"};
    static const QStringList separators = {";", "; ", " ", ";;"};
    static const QStringList contents = {"", " ", "&nbsp;", "x", "\n", QString(QChar(0xA0)),
                                         "&nbsp; ", "<b>", "\t"};
    static const QStringList ends = {"</td>", "</td >", "</title>", "</th>", "", "</TD>"};
    static const QStringList closers = {">", " >", "/>", "", ">"};
    QString s;
    // bounded(1, 6) gives 1 to 5 elements; attributes per element run 0 to 3 and declarations per
    // value 1 to 3.
    const int elements = int(random.bounded(1, 6));
    for (int e = 0; e < elements; ++e) {
        s += "<" + pick(names);
        const int attributeCount = int(random.bounded(4));
        for (int a = 0; a < attributeCount; ++a) {
            s += " " + pick(attributes) + pick(equals);
            // The empty quote leaves the value bare, and the repeated double quote makes that the
            // likeliest choice.
            const QString quote = pick({"\"", "'", "", "\""});
            QString value;
            const int parts = int(random.bounded(1, 4));
            for (int d = 0; d < parts; ++d)
                value += (d ? pick(separators) : QString()) + pick(declarations);
            // bounded(10) is zero one time in ten, and then the closing quote is left off.
            s += quote + value + (random.bounded(10) ? quote : QString());
        }
        // A closer may be empty and an end tag missing, so tags run into each other.
        s += pick(closers) + pick(contents) + pick(contents) + pick(ends);
    }
    return s;
}

TEST(TextPassScanners, MatchTheRegularExpressions)
{
    const Reference ref;
    // A fixed seed makes the 30000 inputs the same on every run; odd rounds use piece soup, even
    // ones tag soup, and ASSERT_EQ stops at the first mismatch with the input printed.
    QRandomGenerator random(20240611);
    for (int i = 0; i < 30000; ++i) {
        const QString input = i % 2 ? randomMarkup(random, kPieces, 24) : randomTagSoup(random);
        const QString expected = ref.textPass(input);
        const QString actual = mailHtmlTextPass(input);
        ASSERT_EQ(actual, expected) << "input: " << input.toStdString();
    }
}

TEST(TextPassScanners, TestsMatchTheRegularExpressions)
{
    const Reference ref;
    // Extra pieces for image and trigger patterns; here hasRemoteImages and the spacer and cell
    // hints of mailDomTriggers are each compared with their reference expression on the raw input,
    // without the text pass.
    const QStringList pieces = kPieces + QStringList{"src", "SRC=", "background=", "url(",
                                                     "URL( ", "http:", "https:", "//", "cid:",
                                                     "<", "<t", "<T", "line-height:"};
    QRandomGenerator random(7);
    for (int i = 0; i < 30000; ++i) {
        const QString input = i % 2 ? randomMarkup(random, pieces, 16) : randomTagSoup(random);
        ASSERT_EQ(hasRemoteImages(input), ref.remoteImage.match(input).hasMatch())
            << "input: " << input.toStdString();
        const MailDomTriggers t = mailDomTriggers(input);
        ASSERT_EQ(t.spacerHint, ref.spacerHint.match(input).hasMatch()) << "input: " << input.toStdString();
        ASSERT_EQ(t.cellHint, ref.cellHint.match(input).hasMatch()) << "input: " << input.toStdString();
    }
}

} // namespace
} // namespace pelnor
