/*
 * Rewrites table-based mail layouts so they fit a narrow view. mailDomTriggers runs cheap scans
 * over the raw text to decide which steps can apply, and runPass runs only those steps on the
 * parsed document, in a fixed order, reporting whether anything changed. The steps relax cell
 * heights, fold empty spacer columns into padding, widen max-widths that a wider fixed table
 * inside would overflow, turn fixed-width tables into full-width ones capped at their width, and
 * move rounded cell backgrounds into an inner div. Steps that edit the document collect their
 * elements into a vector first.
 */
#include "ui/message/mail_dom.h"

#include "html/html_document.h"
#include "html/html_selector.h"
#include "html/inline_style.h"
#include "html/text_scan.h"

#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace pelnor {

using namespace textscan;

namespace {

using L1 = QLatin1StringView;

// --- The cheap tests on the text ---------------------------------------------------------------

// The end of the start tag that opens at `t` for the [^>]* of a pattern: its first ">", or the
// end of the text.
qsizetype tagRegionEnd(QStringView text, qsizetype from)
{
    const qsizetype gt = text.indexOf(u'>', from);
    return gt < 0 ? text.size() : gt;
}

// <t[dh]\b[^>]*\bstyle\s*=\s*["'][^"']*(?:\bheight|max-width)\s*:   (case-insensitive)
bool _cellHint(QStringView text)
{
    const qsizetype n = text.size();
    qsizetype pos = 0;
    for (;;) {
        // This scan does the work of the pattern above. After "<t" it needs d or h not followed by
        // a word character, so "<td" and "<th " pass but "<table" and "<tdx" do not.
        const qsizetype t = findAt(text, L1("<t"), pos);
        if (t < 0)
            return false;
        const char16_t c = asciiLower(t + 2 < n ? text[t + 2].unicode() : 0);
        if ((c != u'd' && c != u'h') || (t + 3 < n && isWordChar(text[t + 3]))) {
            pos = t + 1;
            continue;
        }
        const qsizetype end = tagRegionEnd(text, t + 3);
        const QStringView region = text.left(end);
        // Each "style" in the tag region must start a word and be followed by optional spaces,
        // "=", optional spaces and a quote; its value runs to the next quote of either kind.
        for (qsizetype s = findAt(region, L1("style"), t + 3); s >= 0; s = findAt(region, L1("style"), s + 1)) {
            if (isWordChar(text[s - 1]))
                continue;
            qsizetype j = skipSpaces(text, s + 5);
            if (!at(text, j, u'='))
                continue;
            j = skipSpaces(text, j + 1);
            if (j >= n || (text[j] != u'"' && text[j] != u'\''))
                continue;
            qsizetype valueEnd = j + 1;
            while (valueEnd < n && text[valueEnd] != u'"' && text[valueEnd] != u'\'')
                ++valueEnd;
            const QStringView value = text.left(valueEnd);
            // Inside the value, "height" must start a word but "max-width" need not, as the
            // pattern's word boundaries say. Either one must be followed by optional spaces and
            // ":".
            for (qsizetype p = j + 1; p < valueEnd; ++p) {
                qsizetype after = -1;
                if (matchesAt(value, p, L1("height")) && !isWordChar(text[p - 1]))
                    after = p + 6;
                else if (matchesAt(value, p, L1("max-width")))
                    after = p + 9;
                if (after >= 0 && at(text, skipSpaces(value, after), u':'))
                    return true;
            }
        }
        // A tag left open to the end of the text is the last one to scan.
        if (end == n)
            return false;
        pos = end + 1;
    }
}

// <t(?:able|d|h)\b[^>]*\bwidth\s*[=:]   (case-insensitive)
bool _spacerHint(QStringView text)
{
    const qsizetype n = text.size();
    qsizetype pos = 0;
    for (;;) {
        const qsizetype t = findAt(text, L1("<t"), pos);
        if (t < 0)
            return false;
        qsizetype nameEnd = -1;
        // After "<t", the letters "able" give table, otherwise one letter d or h; the name must
        // end at a non-word character.
        if (matchesAt(text, t + 2, L1("able")))
            nameEnd = t + 6;
        else if (matchesAt(text, t + 2, L1("d")) || matchesAt(text, t + 2, L1("h")))
            nameEnd = t + 3;
        if (nameEnd < 0 || (nameEnd < n && isWordChar(text[nameEnd]))) {
            pos = t + 1;
            continue;
        }
        const qsizetype end = tagRegionEnd(text, nameEnd);
        const QStringView region = text.left(end);
        // Any "width" starting a word in the tag and followed by "=" or ":" counts, so both a
        // width attribute and a width style property qualify.
        for (qsizetype w = findAt(region, L1("width"), nameEnd); w >= 0; w = findAt(region, L1("width"), w + 1)) {
            if (isWordChar(text[w - 1]))
                continue;
            const qsizetype p = skipSpaces(text, w + 5);
            if (at(text, p, u'=') || at(text, p, u':'))
                return true;
        }
        if (end == n)
            return false;
        pos = end + 1;
    }
}

// --- Values ------------------------------------------------------------------------------------

// Whether a style's text may name a property containing `lowerWord`, in any case.
bool names(QStringView style, QLatin1StringView lowerWord)
{
    return findAt(style, lowerWord, 0) >= 0;
}

// Whether the element matches the type selector `name`, as HtmlSelector compares.
bool isNamed(const HtmlNode &element, QStringView name)
{
    const bool html = element.elementNamespace() == HtmlNode::Namespace::Html;
    return element.tagName().size() == name.size()
           && element.tagName().compare(name, html ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

// What the selector "img, table, a, input, button, svg, video" matches.
bool isContentElement(const HtmlNode &element)
{
    static const QStringView names[] = {u"img", u"table", u"a", u"input", u"button", u"svg", u"video"};
    return std::any_of(std::begin(names), std::end(names), [&](QStringView n) { return isNamed(element, n); });
}

// The elements that the type selectors "name, other" find, in document order.
std::vector<HtmlNode *> elementsNamed(const HtmlDocument &doc, QStringView name, QStringView other = {})
{
    std::vector<HtmlNode *> found;
    // Walks every node below the root in document order.
    for (HtmlNode *n = doc.root()->firstChild(); n; n = n->nextInOrder()) {
        if (n->isElement() && (isNamed(*n, name) || (!other.isEmpty() && isNamed(*n, other))))
            found.push_back(n);
    }
    return found;
}

std::vector<HtmlNode *> allCells(const HtmlDocument &doc)
{
    return elementsNamed(doc, u"td", u"th");
}

std::vector<HtmlNode *> allTables(const HtmlDocument &doc)
{
    return elementsNamed(doc, u"table");
}

// ^(\d+(?:\.\d+)?)(px)?$ after removing "!important", trimming and lower-casing. Only ASCII
// letters lower-case to "p" and "x", so the case is folded for those alone.
std::optional<double> _pxValue(QStringView text)
{
    QString stripped;
    // The string is copied only when "!" appears, so most values are parsed straight from the
    // view.
    if (text.contains(u'!')) {
        stripped = text.toString();
        stripped.remove(QStringLiteral("!important"));
        text = stripped;
    }
    const QStringView t = text.trimmed();
    qsizetype i = 0;
    const qsizetype n = t.size();
    while (i < n && isAsciiDigit(t[i]))
        ++i;
    if (i == 0)
        return std::nullopt;
    const qsizetype digitsEnd = i;
    qsizetype numberEnd = i;
    // A dot counts only with digits after it. "3." leaves the dot unconsumed, so both "3." and
    // "3.px" are rejected, while "12.5PX" gives 12.5.
    if (i < n && t[i] == u'.') {
        qsizetype j = i + 1;
        while (j < n && isAsciiDigit(t[j]))
            ++j;
        if (j > i + 1)
            numberEnd = i = j;
    }
    // The number must end the text or be followed by exactly "px" in either case, so "10 px" and
    // "10em" yield no value.
    if (!(i == n || (i + 2 == n && asciiLower(t[i].unicode()) == u'p' && asciiLower(t[i + 1].unicode()) == u'x')))
        return std::nullopt;
    // Whole numbers of up to 15 digits are exact as doubles; the rest goes through the converter.
    if (numberEnd == digitsEnd && numberEnd <= 15) {
        qint64 whole = 0;
        for (qsizetype k = 0; k < numberEnd; ++k)
            whole = whole * 10 + (t[k].unicode() - u'0');
        return double(whole);
    }
    bool ok = false;
    const double value = t.left(numberEnd).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<double> _pxValue(const std::optional<QString> &text)
{
    return text ? _pxValue(QStringView(*text)) : std::nullopt;
}

std::optional<double> _pxValue(const QString &text)
{
    return _pxValue(QStringView(text));
}

// Whole numbers without a fractional part, others in the shortest form that reads back the same.
QString _fmt(double value)
{
    // For example, 12.0 gives "12" and 12.5 gives "12.5"; values of 1e15 and beyond take the
    // second form.
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}

std::optional<double> _fixedWidth(const HtmlNode &element, const InlineStyle &style)
{
    // A width in the style wins over the width attribute, even when the style's value is no pixel
    // value and so gives none. A smaller max-width caps the width: width 700 with max-width 600
    // gives 600.
    std::optional<double> width = style.contains(u"width") ? _pxValue(style.value(u"width"))
                                                           : _pxValue(element.attribute(u"width"));
    if (!width)
        return std::nullopt;
    const auto maxWidth = _pxValue(style.value(u"max-width"));
    if (maxWidth && *maxWidth < *width)
        return maxWidth;
    return width;
}

// The parts of a "padding" shorthand when every part is a pixel value.
std::optional<std::vector<double>> paddingParts(const InlineStyle &style)
{
    const auto padding = style.value(u"padding");
    if (!padding)
        return std::nullopt;
    QString stripped = *padding;
    if (stripped.contains(u'!'))
        stripped.remove(QStringLiteral("!important"));
    const QStringView value = QStringView(stripped).trimmed();
    std::vector<double> parts;
    qsizetype i = 0;
    // Parts are split on runs of spaces; a part that is not a pixel value, such as "auto" or
    // "1em", gives none for the whole shorthand.
    for (;;) {
        qsizetype j = i;
        while (j < value.size() && !isSpace(value[j]))
            ++j;
        const auto px = _pxValue(value.mid(i, j - i));
        if (!px)
            return std::nullopt;
        parts.push_back(*px);
        if (j >= value.size())
            break;
        i = skipSpaces(value, j);
        if (i >= value.size()) {
            // A trailing separator leaves an empty last part, which is no pixel value.
            return std::nullopt;
        }
    }
    return parts;
}

double _horizontalPadding(const InlineStyle &style)
{
    double left = 0;
    double right = 0;
    if (const auto parts = paddingParts(style)) {
        const auto &p = *parts;
        // One part sets every side; two or three parts take left and right from the second part;
        // four parts take right from the second and left from the fourth. So "4px 8px" gives 16
        // and "1px 2px 3px 4px" gives 6. padding-left and padding-right then override their side.
        if (p.size() == 1) {
            left = right = p[0];
        } else if (p.size() <= 3) {
            left = right = p[1];
        } else {
            right = p[1];
            left = p[3];
        }
    }
    if (const auto l = _pxValue(style.value(u"padding-left")))
        left = *l;
    if (const auto r = _pxValue(style.value(u"padding-right")))
        right = *r;
    return left + right;
}

// A whole decimal integer with an optional sign.
std::optional<qint64> parseInteger(QStringView text)
{
    text = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i >= text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        if (!isAsciiDigit(text[i]))
            return std::nullopt;
        // Stops before value * 10 + 9 could exceed the largest qint64; such text, empty text or
        // text with any non-digit gives none.
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            return std::nullopt;
        value = value * 10 + (text[i].unicode() - '0');
    }
    return negative ? -value : value;
}

std::optional<qint64> spanAttribute(const HtmlNode &cell, QStringView name)
{
    const auto value = cell.attribute(name);
    return value ? parseInteger(*value) : std::nullopt;
}

qint64 _span(const HtmlNode &cell, QStringView name)
{
    // A missing or unparsable span counts as 1.
    return spanAttribute(cell, name).value_or(1);
}

// Text that is not only white space, or an element that counts as content, below `node`.
bool hasContent(const HtmlNode &node)
{
    for (HtmlNode *n = node.firstChild(); n;) {
        if (n->isText()) {
            for (QChar c : n->data()) {
                if (!isSpace(c))
                    return true;
            }
        } else if (n->isElement() && isContentElement(*n)) {
            return true;
        }
        n = n->nextInOrder(&node);
    }
    return false;
}

bool _isEmptyCell(const HtmlNode &cell)
{
    // A cell that spans exactly one column and one row, with no visible text and none of the
    // content elements, is a spacer candidate.
    return _span(cell, u"colspan") == 1 && _span(cell, u"rowspan") == 1 && !hasContent(cell);
}

std::vector<HtmlNode *> _rows(const HtmlNode &table)
{
    std::vector<HtmlNode *> rows;
    // Rows come only from the table's direct tr children and those of its tbody, thead and tfoot
    // sections, so rows of nested tables are not taken.
    for (HtmlNode *c = table.firstChild(); c; c = c->nextSibling()) {
        if (c->hasTag(u"tr")) {
            rows.push_back(c);
        } else if (c->hasTag(u"tbody") || c->hasTag(u"thead") || c->hasTag(u"tfoot")) {
            for (HtmlNode *r = c->firstChild(); r; r = r->nextSibling()) {
                if (r->hasTag(u"tr"))
                    rows.push_back(r);
            }
        }
    }
    return rows;
}

std::optional<double> _spacerWidth(const HtmlNode &cell)
{
    const InlineStyle style = InlineStyle::of(cell);
    const auto width = style.contains(u"width") ? _pxValue(style.value(u"width"))
                                                : _pxValue(cell.attribute(u"width"));
    // Only widths above 0 and up to 200 pixels count as a spacer's width.
    if (width && *width > 0 && *width <= 200)
        return width;
    return std::nullopt;
}

std::optional<QString> backgroundColor(const HtmlNode &cell)
{
    auto value = InlineStyle::of(cell).value(u"background-color");
    if (!value)
        return std::nullopt;
    // The value is lower-cased and trimmed so colours compare as text. A cell without one gives
    // none, and two cells without one compare equal.
    value->remove(QStringLiteral("!important"));
    return value->trimmed().toLower();
}

// --- The steps ---------------------------------------------------------------------------------

bool _relaxCells(HtmlDocument &doc)
{
    // Cells with content lose any height, whether set in the style or by the attribute, while a
    // cell without content keeps its height. Any max-width is dropped from every cell whose style
    // names one.
    bool changed = false;
    for (HtmlNode *cell : allCells(doc)) {
        const std::optional<QString> text = cell->attribute(u"style");
        const bool named = text && (names(*text, L1("height"))
                                    || names(*text, L1("max-width")));
        // The text search is a quick filter: the style is parsed only when it may name one of the
        // properties or the cell has a height attribute.
        if (!named && !cell->hasAttribute(u"height"))
            continue;
        InlineStyle style = text ? InlineStyle::parse(*text) : InlineStyle();
        const bool hadMaxWidth = style.remove(u"max-width");
        if ((style.contains(u"height") || cell->hasAttribute(u"height")) && hasContent(*cell)) {
            style.remove(u"height");
            cell->removeAttribute(u"height");
            style.writeTo(*cell);
            changed = true;
        } else if (hadMaxWidth) {
            style.writeTo(*cell);
            changed = true;
        }
    }
    return changed;
}

void _addPadding(HtmlNode &element, bool left, double width)
{
    InlineStyle style = InlineStyle::of(element);
    const QString property = left ? QStringLiteral("padding-left") : QStringLiteral("padding-right");
    double current = 0;
    if (style.contains(property)) {
        current = _pxValue(style.value(property)).value_or(0);
    } else if (const auto parts = paddingParts(style)) {
        const auto &p = *parts;
        // The current side's padding comes first from padding-left or padding-right, else from the
        // shorthand read as in _horizontalPadding, else 0. With padding "0 10px" and a 20-pixel
        // spacer, padding-left becomes 30px, written last so it comes after the shorthand.
        current = p.size() == 1 ? p[0] : p.size() <= 3 ? p[1] : left ? p[3] : p[1];
    }
    style.moveToEnd(property, _fmt(current + width) + QStringLiteral("px"));
    style.writeTo(element);
}

// One td or th placed on the table's column grid; nextFull and previousFull point at the nearest
// non-empty cell on each side within its row.
struct GridCell
{
    HtmlNode *node;
    qint64 start;  // first grid column
    qint64 span;   // clamped colspan
    bool empty;
    int nextFull;  // index of the next cell that is not empty, or -1
    int previousFull;
};

// One pass over a table: folds its leftmost foldable column. Returns false when nothing folds
// (or the table is to be left alone).
bool foldOneColumn(const std::vector<HtmlNode *> &rows)
{
    std::vector<std::vector<GridCell>> grid;
    grid.reserve(rows.size());
    qint64 width = 0;
    for (HtmlNode *row : rows) {
        std::vector<GridCell> cells;
        qint64 column = 0;
        for (HtmlNode *c = row->firstChild(); c; c = c->nextSibling()) {
            if (!c->hasTag(u"td") && !c->hasTag(u"th"))
                continue;
            const auto rowspan = spanAttribute(*c, u"rowspan");
            // A parsed rowspan other than 1 leaves the table unfolded, since the grid has no row
            // spans.
            if (rowspan && *rowspan != 1)
                return false;
            // Spans are clamped to 1..50, which bounds the column count the search below walks.
            const qint64 span = std::clamp<qint64>(_span(*c, u"colspan"), 1, 50);
            cells.push_back({c, column, span, _isEmptyCell(*c), -1, -1});
            column += span;
        }
        int next = -1;
        // Two sweeps find each cell's nearest non-empty cell to the right and to the left.
        for (int i = int(cells.size()) - 1; i >= 0; --i) {
            cells[size_t(i)].nextFull = next;
            if (!cells[size_t(i)].empty)
                next = i;
        }
        int previous = -1;
        for (size_t i = 0; i < cells.size(); ++i) {
            cells[i].previousFull = previous;
            if (!cells[i].empty)
                previous = int(i);
        }
        width = std::max(width, column);
        grid.push_back(std::move(cells));
    }
    // A table of one column has nothing to fold.
    if (width < 2)
        return false;

    struct Spacer
    {
        HtmlNode *cell;
        HtmlNode *neighbour;
        bool left;  // the neighbour gains padding on its left side
    };
    std::vector<Spacer> spacers;
    std::vector<HtmlNode *> spanning;
    std::vector<size_t> cursor(grid.size(), 0);
    // Columns are tried from the left, and each row's cursor only moves forward because m only
    // grows. A column folds when each row's cell at it is either a cell spanning two or more
    // columns or an empty single cell whose neighbour has the same background. Rows that end
    // before m are passed over.
    for (qint64 m = 0; m < width; ++m) {
        spacers.clear();
        spanning.clear();
        bool folds = true;
        for (size_t r = 0; r < grid.size() && folds; ++r) {
            auto &cells = grid[r];
            size_t &k = cursor[r];
            while (k < cells.size() && cells[k].start + cells[k].span <= m)
                ++k;
            if (k >= cells.size())
                continue;  // this row has no cell at column m
            const GridCell &cell = cells[k];
            const auto colspan = spanAttribute(*cell.node, u"colspan");
            if (colspan && *colspan >= 2) {
                spanning.push_back(cell.node);
                continue;
            }
            if (!cell.empty) {
                folds = false;
                break;
            }
            HtmlNode *neighbour = nullptr;
            bool left = true;
            // The spacer's room goes to the nearest non-empty cell to its right as left padding,
            // or else to the one on its left as right padding. A row with no such cell just loses
            // the spacer.
            if (cell.nextFull >= 0) {
                neighbour = cells[size_t(cell.nextFull)].node;
            } else if (cell.previousFull >= 0) {
                neighbour = cells[size_t(cell.previousFull)].node;
                left = false;
            }
            if (neighbour && backgroundColor(*neighbour) != backgroundColor(*cell.node)) {
                folds = false;
                break;
            }
            spacers.push_back({cell.node, neighbour, left});
        }
        // A column holding only spanning cells folds nothing, and the search moves on.
        if (!folds || spacers.empty())
            continue;

        // The widest spacer width in the column goes to every neighbour. Spacers without a usable
        // width give no padding but are still removed.
        std::optional<double> w;
        for (const auto &s : spacers) {
            if (const auto sw = _spacerWidth(*s.cell))
                w = w ? std::max(*w, *sw) : *sw;
        }
        for (const auto &s : spacers) {
            if (s.neighbour && w)
                _addPadding(*s.neighbour, s.left, *w);
            s.cell->remove();
        }
        std::sort(spanning.begin(), spanning.end());
        spanning.erase(std::unique(spanning.begin(), spanning.end()), spanning.end());
        // Each spanning cell loses one column: colspan 3 becomes 2, and colspan 2 drops the
        // attribute, which means 1.
        for (HtmlNode *cell : spanning) {
            const qint64 n = spanAttribute(*cell, u"colspan").value_or(1);
            if (n - 1 > 1)
                cell->setAttribute(QStringLiteral("colspan"), QString::number(n - 1));
            else
                cell->removeAttribute(u"colspan");
        }
        // Example: row A holds an empty td width="20" and then a td with text; row B holds one td
        // colspan="2". At column 0, the text cell gains 20px of padding-left, the spacer is
        // removed and row B's cell loses its colspan.
        return true;
    }
    return false;
}

bool _foldSpacerColumns(HtmlDocument &doc)
{
    bool changed = false;
    for (HtmlNode *table : allTables(doc)) {
        const std::vector<HtmlNode *> rows = _rows(*table);
        if (rows.empty())
            continue;
        // The grid is built again from the rows after each fold, up to 20 folds per table.
        for (int pass = 0; pass < 20; ++pass) {
            if (!foldOneColumn(rows))
                break;
            changed = true;
        }
    }
    return changed;
}

// For every element with a max-width in pixels: the widest fixed-width table below it (wider than
// that max-width), plus the horizontal padding of the elements between the two. Worked out for
// all elements at once (tables sorted by width, a range-maximum tree over document order), so a
// deep document costs no more than a shallow one.
bool _growToFit(HtmlDocument &doc)
{
    static const HtmlSelector maxWidthSelector(u"[style*=\"max-width\"]");
    struct Query
    {
        HtmlNode *element;
        InlineStyle style;
        double maxWidth;
        qint64 first;   // document-order range of the element's descendants
        qint64 last;
        double paddingSum;
    };
    struct Table
    {
        qint64 order;
        double fixed;
        double value;   // fixed width + padding sum of its parent
    };
    std::vector<Query> queries;
    std::vector<Table> tables;

    // Document order, descendant ranges and padding sums (each element's own padding plus that of
    // all its ancestors), iteratively.
    struct Frame
    {
        HtmlNode *element;
        double paddingSum;
        int query;  // index into queries, or -1
    };
    std::vector<Frame> open;
    qint64 order = 0;
    // Pops the elements that end before `parent`. A closed query's last descendant is the latest
    // order handed out, which is the order of the last element inside it.
    auto closeUpTo = [&](const HtmlNode *parent) {
        while (!open.empty() && open.back().element != parent) {
            if (open.back().query >= 0)
                queries[size_t(open.back().query)].last = order;
            open.pop_back();
        }
    };
    for (HtmlNode *n = doc.root()->firstChild(); n; n = n->nextInOrder()) {
        if (!n->isElement())
            continue;
        closeUpTo(n->parentElement());
        // Only a table's style, or one that names a padding or a max-width, counts here: most
        // elements' styles are not read at all. (A property name is lower-cased when read, and
        // only ASCII letters lower-case to those of these names, so an ASCII search finds them.)
        const std::optional<QString> text = n->attribute(u"style");
        InlineStyle style;
        if (text && (n->hasTag(u"table") || names(*text, L1("padding"))
                     || names(*text, L1("max-width"))))
            style = InlineStyle::parse(*text);
        // sum is this element's padding plus that of all its ancestors. A table records its fixed
        // width plus the padding of its ancestors, not its own.
        const double parentSum = open.empty() ? 0 : open.back().paddingSum;
        const double sum = parentSum + _horizontalPadding(style);
        ++order;
        int query = -1;
        if (n->hasTag(u"table")) {
            if (const auto fixed = _fixedWidth(*n, style))
                tables.push_back({order, *fixed, *fixed + parentSum});
        }
        if (maxWidthSelector.matches(*n)) {
            if (const auto a = _pxValue(style.value(u"max-width"))) {
                query = int(queries.size());
                // first is order + 1, the number of the next element. An element with no element
                // inside ends with last equal to its own order, so first > last marks an empty
                // range.
                queries.push_back({n, style, *a, order + 1, order, sum});
            }
        }
        open.push_back({n, sum, query});
    }
    closeUpTo(nullptr);
    if (queries.empty() || tables.empty())
        return false;

    // Tables are already in document order; a maximum tree over them, filled widest first.
    const size_t size = tables.size();
    // Leaves sit at size to 2 * size - 1 in table order. Each inner node holds the larger of its
    // two children, and everything starts at minus infinity until a table is inserted.
    std::vector<double> tree(2 * size, -std::numeric_limits<double>::infinity());
    auto insert = [&](size_t i, double v) {
        for (i += size; i > 0; i /= 2)
            tree[i] = std::max(tree[i], v);
    };
    auto rangeMax = [&](size_t lo, size_t hi) {  // [lo, hi)
        double best = -std::numeric_limits<double>::infinity();
        for (lo += size, hi += size; lo < hi; lo /= 2, hi /= 2) {
            if (lo & 1)
                best = std::max(best, tree[lo++]);
            if (hi & 1)
                best = std::max(best, tree[--hi]);
        }
        return best;
    };
    std::vector<size_t> byWidth(size);
    for (size_t i = 0; i < size; ++i)
        byWidth[i] = i;
    std::sort(byWidth.begin(), byWidth.end(),
              [&](size_t a, size_t b) { return tables[a].fixed > tables[b].fixed; });
    std::vector<size_t> byMaxWidth(queries.size());
    for (size_t i = 0; i < queries.size(); ++i)
        byMaxWidth[i] = i;
    std::sort(byMaxWidth.begin(), byMaxWidth.end(),
              [&](size_t a, size_t b) { return queries[a].maxWidth > queries[b].maxWidth; });

    bool changed = false;
    size_t inserted = 0;
    // Queries go from the widest max-width down, and before each one every table wider than it is
    // inserted. The tree then holds exactly the tables wider than the current max-width.
    for (size_t qi : byMaxWidth) {
        Query &q = queries[qi];
        while (inserted < size && tables[byWidth[inserted]].fixed > q.maxWidth) {
            insert(byWidth[inserted], tables[byWidth[inserted]].value);
            ++inserted;
        }
        if (q.first > q.last)
            continue;
        // Binary searches over the tables by document order find those inside the element.
        auto lo = std::lower_bound(tables.begin(), tables.end(), q.first,
                                   [](const Table &t, qint64 o) { return t.order < o; });
        auto hi = std::upper_bound(tables.begin(), tables.end(), q.last,
                                   [](qint64 o, const Table &t) { return o < t.order; });
        if (lo >= hi)
            continue;
        const double best = rangeMax(size_t(lo - tables.begin()), size_t(hi - tables.begin()));
        if (!std::isfinite(best))
            continue;
        // Subtracting the element's padding sum leaves the table width plus the padding of the
        // elements between them. For example, a div with max-width 600px, holding a td padded 10px
        // on each side around a 640-wide table, gets max-width 660px.
        const double b = best - q.paddingSum;
        if (b > q.maxWidth) {
            q.style.set(QStringLiteral("max-width"), _fmt(b) + QStringLiteral("px"));
            q.style.writeTo(*q.element);
            changed = true;
        }
    }
    return changed;
}

bool _capFixedTables(HtmlDocument &doc)
{
    bool changed = false;
    for (HtmlNode *table : allTables(doc)) {
        InlineStyle style = InlineStyle::of(*table);
        const auto fixed = _fixedWidth(*table, style);
        // Tables whose fixed width is under 2 pixels are left alone.
        if (!fixed || *fixed < 2)
            continue;
        // The table then fills its container up to its old width: width becomes 100% both in the
        // style, placed last, and in the attribute, with the old width kept as max-width.
        style.moveToEnd(QStringLiteral("width"), QStringLiteral("100%"));
        style.set(QStringLiteral("max-width"), _fmt(*fixed) + QStringLiteral("px"));
        bool parentCentres = false;
        if (HtmlNode *parent = table->parentElement()) {
            const auto align = parent->attribute(u"align");
            const auto textAlign = InlineStyle::of(*parent).value(u"text-align");
            // The parent centres when its align is center or its text-align mentions center. A
            // table's own align attribute, when present, decides instead.
            parentCentres = (align && align->trimmed().toLower() == u"center")
                         || (textAlign && textAlign->contains(u"center"));
        }
        const auto own = table->attribute(u"align");
        if ((own && own->trimmed().toLower() == u"center") || (!own && parentCentres)) {
            style.set(QStringLiteral("margin-left"), QStringLiteral("auto"));
            style.set(QStringLiteral("margin-right"), QStringLiteral("auto"));
        }
        table->setAttribute(QStringLiteral("width"), QStringLiteral("100%"));
        style.writeTo(*table);
        changed = true;
    }
    return changed;
}

bool isBackgroundProperty(const QString &name)
{
    // These are the properties that paint the cell's box; they move to the inner div together.
    static const QSet<QString> set = {"background", "background-color", "background-image",
                                    "background-repeat", "background-size", "background-position",
                                    "border-radius", "padding", "padding-top", "padding-right",
                                    "padding-bottom", "padding-left"};
    return set.contains(name);
}

bool _roundCells(HtmlDocument &doc)
{
    bool changed = false;
    for (HtmlNode *cell : allCells(doc)) {
        const std::optional<QString> text = cell->attribute(u"style");
        if (!text || !names(*text, L1("radius")))
            continue;
        InlineStyle style = InlineStyle::parse(*text);
        const auto radius = style.value(u"border-radius");
        if (!radius)
            continue;
        // Cells with a zero radius, and cells without any background property, are left as they
        // are.
        if (const auto px = _pxValue(*radius); px && *px == 0)
            continue;
        const auto &entries = style.entries();
        if (std::none_of(entries.begin(), entries.end(),
                         [](const InlineStyle::Entry &e) { return e.name.startsWith(u"background"); }))
            continue;
        InlineStyle inner;
        for (const auto &e : entries) {
            if (isBackgroundProperty(e.name))
                inner.set(e.name, e.value);
        }
        const auto align = cell->attribute(u"align");
        // The cell's align attribute becomes the div's text-align unless the style already sets
        // one.
        if (align && !style.contains(u"text-align"))
            inner.set(QStringLiteral("text-align"), *align);
        style.removeIf([](const InlineStyle::Entry &e) { return isBackgroundProperty(e.name); });
        style.writeTo(*cell);
        cell->removeAttribute(u"bgcolor");
        cell->removeAttribute(u"background");
        HtmlNode *div = doc.createElement(QStringLiteral("div"));
        inner.writeTo(*div);
        // The cell's children move into the new div, which then becomes the cell's only child and
        // carries the background, padding and radius.
        cell->moveChildrenTo(div);
        cell->appendChild(div);
        changed = true;
    }
    return changed;
}

} // namespace

MailDomTriggers mailDomTriggers(QStringView html)
{
    // The radius and max-width tests are plain substring searches, while the two hints scan tags.
    // They may fire on text where no step ends up changing anything.
    return {html.contains(u"radius"), html.contains(u"max-width"), _spacerHint(html),
            _cellHint(html)};
}

namespace {

bool runPass(HtmlDocument &document, const MailDomTriggers &t)
{
    // The order matters: folding adds padding that the max-width step then counts, and the
    // max-width step reads fixed table widths before _capFixedTables turns them into 100%.
    bool changed = t.cellHint && _relaxCells(document);
    if (t.spacerHint && _foldSpacerColumns(document))
        changed = true;
    if (t.maxWidth && _growToFit(document))
        changed = true;
    if (t.spacerHint && _capFixedTables(document))
        changed = true;
    if (t.radius && _roundCells(document))
        changed = true;
    return changed;
}

} // namespace

bool adjustMailDocument(HtmlDocument &document, QStringView html)
{
    // The triggers are worked out from `html`, the text the document was parsed from.
    return runPass(document, mailDomTriggers(html));
}

QString adjustMailDom(const QString &html)
{
    const MailDomTriggers triggers = mailDomTriggers(html);
    // With no trigger, a failed parse or no change, the input comes back as it was rather than as
    // a re-serialised copy.
    if (!triggers.any())
        return html;
    std::unique_ptr<HtmlDocument> document;
    try {
        document = HtmlDocument::parse(html);
    } catch (const HtmlParseError &) {
        return html;
    }
    if (!runPass(*document, triggers))
        return html;
    return document->toHtml();
}

} // namespace pelnor
