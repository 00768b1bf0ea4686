/*
 * Prepares mail for a simple renderer with hand-written scanners, each standing in for the regular
 * expression noted above it. mailHtmlTextPass applies five text rewrites in a fixed order: it
 * drops title elements, rewrites style attributes, drops empty cells hidden by visibility, fills
 * empty cells that have a height, and copies bgcolor into style. prepareMailHtml then hands that
 * text to adjustMailDom. Each rewrite copies the unmatched text between matches in slices and
 * returns its input unchanged when nothing matched. textToHtml escapes plain text and links its
 * http addresses, and the two has* functions are quick text tests.
 */
#include "ui/message/mail_html.h"

#include "html/text_scan.h"
#include "ui/message/mail_dom.h"

namespace pelnor {

using namespace textscan;

namespace {

using L1 = QLatin1StringView;

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

// [;\s"']
bool isStyleDelimiter(QChar c)
{
    return c == u';' || c == u'"' || c == u'\'' || isSpace(c);
}

// (?=\s*(?:!important)?\s*[;"'])
bool declarationEndsAt(QStringView a, qsizetype p)
{
    // Spaces, an optional !important and more spaces may sit between a value and its end; 10 is
    // the length of "!important".
    p = skipSpaces(a, p);
    if (matchesAt(a, p, L1("!important")))
        p = skipSpaces(a, p + 10);
    // The end must be a semicolon or a quote, so the last declaration of a quoted value counts,
    // but running off the text does not.
    return p < a.size() && (a[p] == u';' || isQuote(a[p]));
}

// Scans `a` for the matches of (^|[;\s"'])X, where tryAt(p) matches X at p and returns its
// end (or -1). Calls onMatch(start, groupEnd, end) for each match, left to right.
template<typename TryAt, typename OnMatch>
void forEachDelimited(QStringView a, TryAt tryAt, OnMatch onMatch)
{
    qsizetype k = 0;
    while (k < a.size()) {
        qsizetype end = -1;
        qsizetype group = k;
        // Only at position 0 may X start with no delimiter (the ^ branch); otherwise the character
        // at k must be the delimiter and X is tried one later.
        if (k == 0)
            end = tryAt(0);
        if (end < 0 && isStyleDelimiter(a[k])) {
            end = tryAt(k + 1);
            group = k + 1;
        }
        if (end < 0) {
            ++k;
            continue;
        }
        // start is the delimiter's index (or 0) and groupEnd is where X begins; onMatch returning
        // false stops the scan.
        if (!onMatch(k, group, end))
            return;
        // Every end lies past k, so the scan always advances, and resuming at end leaves the
        // character after X free to serve as the next match's delimiter.
        k = end;
    }
}

template<typename TryAt>
QString replaceDelimited(QStringView a, TryAt tryAt, QStringView replacement)
{
    QString out;
    qsizetype copy = 0;
    // Only X is replaced: the copy runs up to group, so the delimiter before it is kept.
    forEachDelimited(a, tryAt, [&](qsizetype, qsizetype group, qsizetype end) {
        out += a.mid(copy, group - copy);  // the text before, with the delimiter (group 1)
        out += replacement;
        copy = end;
        return true;
    });
    // Every match ends past position 0, so copy is still 0 only when nothing matched.
    if (copy == 0)
        return a.toString();
    out += a.mid(copy);
    return out;
}

template<typename TryAt>
bool containsDelimited(QStringView a, TryAt tryAt)
{
    bool found = false;
    // Returning false stops the scan at the first match.
    forEachDelimited(a, tryAt, [&](qsizetype, qsizetype, qsizetype) {
        found = true;
        return false;
    });
    return found;
}

// ([;"']\s*)([A-Za-z-]*[A-Z][A-Za-z-]*)\s*:  ->  group 1 + lower(group 2) + ":"
QString lowerPropertyNames(QStringView a)
{
    QString out;
    qsizetype copy = 0;
    const qsizetype n = a.size();
    for (qsizetype k = 0; k < n; ++k) {
        const QChar c = a[k];
        // Only a name right after a semicolon or a quote is looked at, so values, which follow a
        // colon, are never lowered.
        if (c != u';' && !isQuote(c))
            continue;
        const qsizetype nameStart = skipSpaces(a, k + 1);
        qsizetype nameEnd = nameStart;
        bool upper = false;
        while (nameEnd < n && (isAsciiLetter(a[nameEnd]) || a[nameEnd] == u'-')) {
            upper = upper || isAsciiUpper(a[nameEnd]);
            ++nameEnd;
        }
        // Names with no capital are left as written; a lowered one also loses the spaces before
        // its colon, e.g. style="Color :red" gives style="color:red".
        if (!upper)
            continue;
        const qsizetype colon = skipSpaces(a, nameEnd);
        if (!at(a, colon, u':'))
            continue;
        out += a.mid(copy, nameStart - copy);
        for (qsizetype i = nameStart; i < nameEnd; ++i)
            out += QChar(asciiLower(a[i].unicode()));
        out += u':';
        copy = colon + 1;
        // Resuming at the colon keeps the value from being read as a name.
        k = colon;
    }
    if (copy == 0)
        return a.toString();
    out += a.mid(copy);
    return out;
}

// min-width\s*:[^;"']*;?
qsizetype tryMinWidth(QStringView a, qsizetype p)
{
    if (!matchesAt(a, p, L1("min-width")))
        return -1;
    qsizetype q = skipSpaces(a, p + 9);
    if (!at(a, q, u':'))
        return -1;
    ++q;
    // The value runs to the next semicolon or quote; a semicolon is consumed with it so removal
    // leaves no empty declaration, while a closing quote stays.
    while (q < a.size() && a[q] != u';' && !isQuote(a[q]))
        ++q;
    if (at(a, q, u';'))
        ++q;
    return q;
}

// font-size\s*:\s*0(?:px|pt|em|rem|%)?(?=\s*(?:!important)?\s*[;"'])
qsizetype tryZeroFont(QStringView a, qsizetype p)
{
    if (!matchesAt(a, p, L1("font-size")))
        return -1;
    qsizetype q = skipSpaces(a, p + 9);
    if (!at(a, q, u':'))
        return -1;
    q = skipSpaces(a, q + 1);
    // The value must start with 0, and the end check that follows rejects 0.5 or 05px, since
    // neither a unit nor the declaration's end follows the 0.
    if (!at(a, q, u'0'))
        return -1;
    ++q;
    // A unit counts only when the declaration ends right after it; the returned end excludes any
    // !important, which therefore survives the replacement.
    for (L1 unit : {L1("px"), L1("pt"), L1("em"), L1("rem"), L1("%")}) {
        if (matchesAt(a, q, unit) && declarationEndsAt(a, q + unit.size()))
            return q + unit.size();
    }
    return declarationEndsAt(a, q) ? q : -1;
}

// height\s*:\s*0(?:px)?(?=\s*(?:!important)?\s*[;"'])
qsizetype tryHeightZero(QStringView a, qsizetype p)
{
    if (!matchesAt(a, p, L1("height")))
        return -1;
    qsizetype q = skipSpaces(a, p + 6);
    if (!at(a, q, u':'))
        return -1;
    q = skipSpaces(a, q + 1);
    if (!at(a, q, u'0'))
        return -1;
    ++q;
    // Only px is accepted as a unit here.
    if (matchesAt(a, q, L1("px")) && declarationEndsAt(a, q + 2))
        return q + 2;
    return declarationEndsAt(a, q) ? q : -1;
}

// (?:max-)?height...
qsizetype tryZeroHeight(QStringView a, qsizetype p)
{
    // max-height is tried first; when it fails, height is tried at the same position.
    if (matchesAt(a, p, L1("max-"))) {
        const qsizetype end = tryHeightZero(a, p + 4);
        if (end >= 0)
            return end;
    }
    return tryHeightZero(a, p);
}

// The rewrite of one whole style attribute (word, equals sign and quoted value).
QString rewriteStyle(QStringView attribute)
{
    // Lowering names first means the matchers below see lower-case property names.
    QString a = lowerPropertyNames(attribute);
    // Example: style="min-width:10px;color:red" becomes style="color:red", the semicolon going
    // with the declaration.
    a = replaceDelimited(a, [&](qsizetype p) { return tryMinWidth(a, p); }, u"");
    // Without a zero font size nothing further changes, so a zero height on its own is left alone.
    if (!containsDelimited(a, [&](qsizetype p) { return tryZeroFont(a, p); }))
        return a;
    const bool zeroHeight = containsDelimited(a, [&](qsizetype p) { return tryZeroHeight(a, p); });
    a = replaceDelimited(a, [&](qsizetype p) { return tryZeroFont(a, p); }, u"font-size: 1px");
    if (zeroHeight)
        a.insert(a.size() - 1, QStringLiteral("; display: none"));
    return a;
}

// Offsets into the scanned text; a start of -1 means no attribute was found.
struct StyleAttribute
{
    qsizetype start = -1;
    qsizetype quote = -1;  // the opening quote
    qsizetype end = -1;    // after the closing quote
};

// \bstyle\s*=\s*("[^"]*"|'[^']*'): the first match at or after `from`.
class StyleAttributeFinder
{
public:
    // The last index of each quote kind is taken once, so find can reject an opening quote that
    // has no partner without searching to the end.
    explicit StyleAttributeFinder(QStringView text)
        : m_text(text), m_lastDouble(text.lastIndexOf(u'"')), m_lastSingle(text.lastIndexOf(u'\''))
    {
    }

    StyleAttribute find(qsizetype from) const
    {
        for (qsizetype i = findAt(m_text, L1("style"), from); i >= 0;
             i = findAt(m_text, L1("style"), i + 1)) {
            // A preceding word character makes "style" the tail of a longer word, which \b rules
            // out.
            if (i > 0 && isWordChar(m_text[i - 1]))
                continue;
            qsizetype j = skipSpaces(m_text, i + 5);
            if (!at(m_text, j, u'='))
                continue;
            j = skipSpaces(m_text, j + 1);
            if (j >= m_text.size() || !isQuote(m_text[j]))
                continue;
            const QChar q = m_text[j];
            // An opening quote at or after the last quote of its kind cannot be closed, so this
            // occurrence fails and the search moves on.
            if ((q == u'"' ? m_lastDouble : m_lastSingle) <= j)
                continue;
            // The closing quote exists because of the check above; end is one past it.
            return {i, j, m_text.indexOf(q, j + 1) + 1};
        }
        return {};
    }

private:
    QStringView m_text;
    qsizetype m_lastDouble;
    qsizetype m_lastSingle;
};

// <title\b[^>]*>.*?</title\s*>  (case-insensitive, dot matches line breaks) -> ""
QString removeTitles(const QString &text)
{
    QString out;
    qsizetype copy = 0;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype i = findAt(text, L1("<title"), pos);
        if (i < 0)
            break;
        // A following word character means a longer tag name such as <titles, which \b rules out.
        if (i + 6 < text.size() && isWordChar(text[i + 6])) {
            pos = i + 1;
            continue;
        }
        const qsizetype gt = text.indexOf(u'>', i + 6);
        if (gt < 0)
            break;  // no later title can close its start tag either
        qsizetype end = -1;
        // Spaces may come before the end tag's >; a </title followed by anything else is passed
        // over.
        for (qsizetype c = findAt(text, L1("</title"), gt + 1); c >= 0;
             c = findAt(text, L1("</title"), c + 1)) {
            const qsizetype q = skipSpaces(text, c + 7);
            if (at(text, q, u'>')) {
                end = q + 1;
                break;
            }
        }
        if (end < 0)
            break;  // nor find an end tag after this point
        // The element and its content are dropped, and scanning resumes after the end tag.
        out += QStringView(text).mid(copy, i - copy);
        copy = pos = end;
    }
    if (copy == 0)
        return text;
    out += QStringView(text).mid(copy);
    return out;
}

// \bstyle\s*=\s*("[^"]*"|'[^']*')  ->  the style rewrite of the match
QString rewriteStyleAttributes(const QString &text)
{
    const StyleAttributeFinder finder(text);
    QString out;
    qsizetype copy = 0;
    bool changed = false;
    // Each search resumes after the previous attribute's closing quote, so "style" inside a value
    // is not taken for an attribute.
    for (StyleAttribute s = finder.find(0); s.start >= 0; s = finder.find(s.end)) {
        const QStringView attribute = QStringView(text).mid(s.start, s.end - s.start);
        const QString rewritten = rewriteStyle(attribute);
        // An unchanged attribute is not copied here; it stays in the slice copied before the next
        // changed one, or at the end.
        if (rewritten == attribute)
            continue;
        out += QStringView(text).mid(copy, s.start - copy);
        out += rewritten;
        copy = s.end;
        changed = true;
    }
    if (!changed)
        return text;
    out += QStringView(text).mid(copy);
    return out;
}

// (?:\s|&nbsp;)*</td\s*>  at p: the end of the match, or -1.
qsizetype emptyCellEnd(QStringView text, qsizetype p)
{
    // Spaces and &nbsp; may fill the cell in any mix, or be absent.
    for (;;) {
        if (p < text.size() && isSpace(text[p]))
            ++p;
        else if (matchesAt(text, p, L1("&nbsp;")))
            p += 6;
        else
            break;
    }
    if (!matchesAt(text, p, L1("</td")))
        return -1;
    const qsizetype q = skipSpaces(text, p + 4);
    // Example: " &nbsp;</td >" ends just after its ">".
    return at(text, q, u'>') ? q + 1 : -1;
}

// visibility\s*:\s*hidden somewhere in text[from, to).
bool containsVisibilityHidden(QStringView text, qsizetype from, qsizetype to)
{
    // Cutting the view at the closing quote keeps a match inside the attribute value.
    const QStringView value = text.left(to);
    for (qsizetype v = findAt(value, L1("visibility"), from); v >= 0;
         v = findAt(value, L1("visibility"), v + 1)) {
        qsizetype p = skipSpaces(value, v + 10);
        if (!at(value, p, u':'))
            continue;
        p = skipSpaces(value, p + 1);
        if (matchesAt(value, p, L1("hidden")))
            return true;
    }
    return false;
}

// <td\b[^>]*\bstyle\s*=\s*("[^"]*visibility\s*:\s*hidden[^"]*"|'[^']*visibility\s*:\s*hidden[^']*')
//   [^>]*>(?:\s|&nbsp;)*</td\s*>  ->  ""
// The greedy [^>]* tries the style attributes of the start tag from the right; the first that
// works decides where the match ends.
QString removeHiddenEmptyCells(const QString &text)
{
    const qsizetype n = text.size();
    const qsizetype lastDouble = text.lastIndexOf(u'"');
    const qsizetype lastSingle = text.lastIndexOf(u'\'');
    QString out;
    qsizetype copy = 0;
    qsizetype pos = 0;
    // Reused for every start tag to hold the word-boundary positions of "style" in it.
    std::vector<qsizetype> candidates;
    for (;;) {
        const qsizetype t = findAt(text, L1("<td"), pos);
        if (t < 0)
            break;
        if (t + 3 < n && isWordChar(text[t + 3])) {
            pos = t + 1;
            continue;
        }
        const qsizetype gt = text.indexOf(u'>', t + 3);
        if (gt < 0)
            break;
        const QStringView tag = QStringView(text).left(gt);
        candidates.clear();
        // Candidates must lie before the tag's first >, as [^>]* cannot cross one; text[s - 1]
        // exists because s is past "<td".
        for (qsizetype s = findAt(tag, L1("style"), t + 3); s >= 0; s = findAt(tag, L1("style"), s + 1)) {
            if (!isWordChar(text[s - 1]))
                candidates.push_back(s);
        }
        qsizetype end = -1;
        qsizetype endAfterTag = -2;  // the cell ending right after this start tag, once known
        // Candidates are tried right to left like the greedy [^>]*, and the first that leads to an
        // empty cell ends the loop.
        for (auto it = candidates.rbegin(); it != candidates.rend() && end < 0; ++it) {
            qsizetype j = skipSpaces(text, *it + 5);
            if (!at(text, j, u'='))
                continue;
            j = skipSpaces(text, j + 1);
            if (j >= n || !isQuote(text[j]))
                continue;
            const QChar q = text[j];
            // A quote with no later partner of its kind cannot close the value.
            if ((q == u'"' ? lastDouble : lastSingle) <= j)
                continue;
            const qsizetype close = text.indexOf(q, j + 1);
            if (!containsVisibilityHidden(text, j + 1, close))
                continue;
            // A value closed before gt leaves the start tag ending at gt, so the empty-cell test
            // after it is computed once and reused by every such candidate.
            if (close < gt) {
                if (endAfterTag == -2)
                    endAfterTag = emptyCellEnd(text, gt + 1);
                end = endAfterTag;
            } else {
                // A quoted value may hold a >, and the start tag then ends at the first > after
                // the closing quote.
                const qsizetype g = text.indexOf(u'>', close + 1);
                if (g >= 0)
                    end = emptyCellEnd(text, g + 1);
            }
        }
        if (end < 0) {
            pos = gt + 1;  // a later "<td" inside this tag has no other attributes to try
            continue;
        }
        // The whole cell, from start tag to end tag, is dropped.
        out += QStringView(text).mid(copy, t - copy);
        copy = pos = end;
    }
    if (copy == 0)
        return text;
    out += QStringView(text).mid(copy);
    return out;
}

// (<td\b[^>]*?\bheight\s*=\s*["']?(\d{1,3})(?:px)?["']?[^>]*>)(?:\s|&nbsp;)*</td\s*>
//   ->  group 1 + <div style="padding-top: N px"></div></td>
// where N is the first three digits at most, as written ("height=1500" gives 150).
QString fillSpacerCells(const QString &text)
{
    QString out;
    qsizetype copy = 0;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype t = findAt(text, L1("<td"), pos);
        if (t < 0)
            break;
        if (t + 3 < text.size() && isWordChar(text[t + 3])) {
            pos = t + 1;
            continue;
        }
        const qsizetype gt = text.indexOf(u'>', t + 3);
        if (gt < 0)
            break;
        // A cell with any content is left alone, whatever its height.
        const qsizetype end = emptyCellEnd(text, gt + 1);
        if (end < 0) {
            pos = gt + 1;
            continue;
        }
        const QStringView tag = QStringView(text).left(gt);
        QStringView digits;
        // The first height at a word boundary that is followed by = and digits decides; a height
        // inside a style value is followed by a colon and is skipped.
        for (qsizetype h = findAt(tag, L1("height"), t + 3); h >= 0 && digits.isEmpty();
             h = findAt(tag, L1("height"), h + 1)) {
            if (isWordChar(tag[h - 1]))
                continue;
            qsizetype j = skipSpaces(tag, h + 6);
            if (!at(tag, j, u'='))
                continue;
            j = skipSpaces(tag, j + 1);
            // One optional quote may precede the digits; nothing after them is checked, since
            // [^>]* in the pattern would take it.
            if (j < tag.size() && isQuote(tag[j]))
                ++j;
            qsizetype k = j;
            // At most three digits are read; height="20" gives padding-top: 20px.
            while (k < tag.size() && k - j < 3 && isAsciiDigit(tag[k]))
                ++k;
            digits = tag.mid(j, k - j);
        }
        if (digits.isEmpty()) {
            pos = gt + 1;
            continue;
        }
        // The start tag is kept as written; its empty content is replaced by the div, and the end
        // tag is written as a plain </td>.
        out += QStringView(text).mid(copy, gt + 1 - copy);
        out += u"<div style=\"padding-top: ";
        out += digits;
        out += u"px\"></div></td>";
        copy = pos = end;
    }
    if (copy == 0)
        return text;
    out += QStringView(text).mid(copy);
    return out;
}

// ^(#[0-9a-fA-F]{3,8}|[a-zA-Z]{3,20})$
bool isSafeColor(QStringView c)
{
    // # plus 3 to 8 hex digits means a total length of 4 to 9.
    if (c.startsWith(u'#')) {
        if (c.size() < 4 || c.size() > 9)
            return false;
        for (qsizetype i = 1; i < c.size(); ++i) {
            const char16_t u = c[i].unicode();
            if (!isAsciiDigit(c[i]) && !((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
                return false;
        }
        return true;
    }
    // Anything else must be a name of 3 to 20 ASCII letters.
    if (c.size() < 3 || c.size() > 20)
        return false;
    for (QChar ch : c) {
        if (!isAsciiLetter(ch))
            return false;
    }
    return true;
}

// \bbgcolor\s*=\s*(["']?)([^"'\s>]+)\1: group 2 of the first match, or a null string.
QString bgcolorValue(QStringView tag)
{
    const qsizetype n = tag.size();
    for (qsizetype b = findAt(tag, L1("bgcolor"), 0); b >= 0; b = findAt(tag, L1("bgcolor"), b + 1)) {
        if (b > 0 && isWordChar(tag[b - 1]))
            continue;
        qsizetype j = skipSpaces(tag, b + 7);
        if (!at(tag, j, u'='))
            continue;
        j = skipSpaces(tag, j + 1);
        QChar quote;
        if (j < n && isQuote(tag[j]))
            quote = tag[j++];
        qsizetype e = j;
        while (e < n && !isQuote(tag[e]) && !isSpace(tag[e]) && tag[e] != u'>')
            ++e;
        // An empty value is no match; the search goes on to the next bgcolor.
        if (e == j)
            continue;
        // A quoted value must end at the same quote kind; an unquoted one needs nothing after it.
        if (!quote.isNull() && !(e < n && tag[e] == quote))
            continue;
        return tag.mid(j, e - j).toString();
    }
    return QString();
}

// The bgcolor rewrite of one start tag.
QString copyBgcolor(QStringView tag)
{
    const QString color = bgcolorValue(tag);
    // A missing value or a colour isSafeColor refuses leaves the tag as written.
    if (color.isNull() || !isSafeColor(color))
        return tag.toString();
    const StyleAttribute style = StyleAttributeFinder(tag).find(0);
    QString out;
    // The colour goes first inside the existing value, so a background-color already in the style
    // comes later and takes precedence in CSS.
    if (style.start >= 0) {
        out += tag.left(style.start);
        out += u"style=";
        out += tag[style.quote];
        out += u"background-color: ";
        out += color;
        out += u"; ";
        out += tag.mid(style.quote + 1);  // the rest of the value, the closing quote and the tag
        return out;
    }
    // \s*/?>$
    qsizetype endStart = tag.size() - 1;
    if (endStart > 0 && tag[endStart - 1] == u'/')
        --endStart;
    while (endStart > 0 && isSpace(tag[endStart - 1]))
        --endStart;
    out += tag.left(endStart);
    out += u" style=\"background-color: ";
    out += color;
    out += u'"';
    out += tag.mid(endStart);
    return out;
}

// <(?:table|tr|td|th|body|div|center)\b[^>]*\bbgcolor\s*=[^>]*>  ->  the bgcolor rewrite
QString copyBgcolors(const QString &text)
{
    const qsizetype n = text.size();
    QString out;
    qsizetype copy = 0;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype i = text.indexOf(u'<', pos);
        if (i < 0)
            break;
        qsizetype nameEnd = -1;
        // The loop stops at the first name that matches, and a following word character then
        // rejects the tag, so <thead or <tbody do not count.
        for (L1 name : {L1("table"), L1("tr"), L1("td"), L1("th"), L1("body"), L1("div"), L1("center")}) {
            if (matchesAt(text, i + 1, name)) {
                const qsizetype e = i + 1 + name.size();
                if (e >= n || !isWordChar(text[e]))
                    nameEnd = e;
                break;
            }
        }
        if (nameEnd < 0) {
            pos = i + 1;
            continue;
        }
        const qsizetype gt = text.indexOf(u'>', nameEnd);
        if (gt < 0)
            break;
        const QStringView inside = QStringView(text).left(gt);
        bool found = false;
        for (qsizetype b = findAt(inside, L1("bgcolor"), nameEnd); b >= 0 && !found;
             b = findAt(inside, L1("bgcolor"), b + 1)) {
            // bgcolor needs a word boundary before it and an = after it, inside the start tag;
            // text[b - 1] exists because b lies past the tag name.
            found = !isWordChar(text[b - 1]) && at(text, skipSpaces(text, b + 7), u'=');
        }
        if (!found) {
            pos = gt + 1;
            continue;
        }
        out += QStringView(text).mid(copy, i - copy);
        // The slice includes the closing >, which copyBgcolor's end handling expects.
        out += copyBgcolor(QStringView(text).mid(i, gt + 1 - i));
        copy = pos = gt + 1;
    }
    if (copy == 0)
        return text;
    out += QStringView(text).mid(copy);
    return out;
}

// & < > escaped, and line breaks (CR LF or LF) as <br>.
void appendEscapedText(QString &out, QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        // A lone CR is kept; only CR LF and LF become <br>.
        case u'\r':
            if (i + 1 < text.size() && text[i + 1] == u'\n') {
                out += u"<br>";
                ++i;
            } else {
                out += c;
            }
            break;
        case u'\n': out += u"<br>"; break;
        default: out += c;
        }
    }
}

bool endsLink(QChar c)
{
    return isSpace(c) || c == u'<' || c == u'>' || isQuote(c);
}

bool isTrailingPunctuation(QChar c)
{
    switch (c.unicode()) {
    case u'.': case u',': case u';': case u':': case u'!': case u'?': case u')': case u']':
        return true;
    default:
        return false;
    }
}

// A CSS url( or an src or background value that starts a remote address:
// \s*["']?\s*(?:https?:)?//
bool startsRemote(QStringView text, qsizetype p)
{
    p = skipSpaces(text, p);
    if (p < text.size() && isQuote(text[p]))
        ++p;
    p = skipSpaces(text, p);
    // A scheme-relative // also counts as remote.
    if (matchesAt(text, p, L1("https:")))
        p += 6;
    else if (matchesAt(text, p, L1("http:")))
        p += 5;
    return matchesAt(text, p, L1("//"));
}

// \s*=  then a remote value
bool assignsRemote(QStringView text, qsizetype p)
{
    p = skipSpaces(text, p);
    return at(text, p, u'=') && startsRemote(text, p + 1);
}

} // namespace

QString mailHtmlTextPass(const QString &html)
{
    // Titles go first so their text is never rewritten, and hidden empty cells are removed before
    // the spacer fill, so they are dropped rather than filled.
    QString text = removeTitles(html);
    text = rewriteStyleAttributes(text);
    text = removeHiddenEmptyCells(text);
    text = fillSpacerCells(text);
    return copyBgcolors(text);
}

QString prepareMailHtml(const QString &html)
{
    // The document pass makes its cheap tests on, and parses, the output of the text rewrites.
    return adjustMailDom(mailHtmlTextPass(html));
}

QString textToHtml(const QString &text)
{
    // Links are found on the raw text and then escaped like the rest, so an address stops
    // before "<" and ">" and an "&" in it is written as "&amp;".
    // (https?://[^\s<>"']+[^\s<>"'.,;:!?)\]])  (case-insensitive)
    QString out = QStringLiteral("<div>");
    const qsizetype n = text.size();
    qsizetype copy = 0;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype p = findAt(text, L1("http"), pos);
        if (p < 0)
            break;
        qsizetype r = -1;
        // The s of https may be either case; r is where the address begins after "://".
        if (p + 4 < n && (text[p + 4] == u's' || text[p + 4] == u'S') && matchesAt(text, p + 5, L1("://")))
            r = p + 8;
        else if (matchesAt(text, p + 4, L1("://")))
            r = p + 7;
        if (r < 0) {
            pos = p + 1;
            continue;
        }
        qsizetype runEnd = r;
        while (runEnd < n && !endsLink(text[runEnd]))
            ++runEnd;
        qsizetype last = runEnd - 1;
        while (last >= r && isTrailingPunctuation(text[last]))
            --last;
        // At least two characters must remain after "://"; otherwise the search resumes one past
        // p.
        if (last < r + 1) {
            pos = p + 1;
            continue;
        }
        // The same link text is escaped twice, once for href and once as the visible text.
        appendEscapedText(out, QStringView(text).mid(copy, p - copy));
        const QStringView link = QStringView(text).mid(p, last + 1 - p);
        out += u"<a href=\"";
        appendEscapedText(out, link);
        out += u"\">";
        appendEscapedText(out, link);
        out += u"</a>";
        copy = pos = last + 1;
    }
    appendEscapedText(out, QStringView(text).mid(copy));
    out += u"</div>";
    return out;
}

bool hasRemoteImages(QStringView html)
{
    // (?:\bsrc|\bbackground)\s*=\s*["']?\s*(?:https?:)?//|url\(\s*["']?\s*(?:https?:)?//
    const qsizetype n = html.size();
    for (qsizetype i = 0; i < n; ++i) {
        // The lowered first character only picks which test to try; the matchesAt calls decide.
        const char16_t c = asciiLower(html[i].unicode());
        if (c != u's' && c != u'b' && c != u'u')
            continue;
        // src and background need a word boundary before them; url( does not, as in the pattern.
        const bool boundary = i == 0 || !isWordChar(html[i - 1]);
        if (c == u's' && boundary && matchesAt(html, i, L1("src")) && assignsRemote(html, i + 3))
            return true;
        if (c == u'b' && boundary && matchesAt(html, i, L1("background"))
            && assignsRemote(html, i + 10))
            return true;
        if (c == u'u' && matchesAt(html, i, L1("url(")) && startsRemote(html, i + 4))
            return true;
    }
    return false;
}

bool hasInlineImages(QStringView html)
{
    // Any "cid:" in the text counts, inside an attribute or not.
    return findAt(html, L1("cid:"), 0) >= 0;
}

} // namespace pelnor
