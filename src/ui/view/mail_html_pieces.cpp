#include "ui/view/mail_html_pieces.h"

#include "html/html_document.h"
#include "html/html_node.h"

#include <vector>

namespace pelnor {

namespace {

// Elements that Qt's import always lays out as blocks of their own.
bool isBlockTag(const HtmlNode &n)
{
    static const QStringList tags = {
        QStringLiteral("p"),  QStringLiteral("div"), QStringLiteral("center"), QStringLiteral("table"),
        QStringLiteral("blockquote"), QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"),
        QStringLiteral("h4"), QStringLiteral("h5"), QStringLiteral("h6"), QStringLiteral("hr"),
        QStringLiteral("ul"), QStringLiteral("ol"), QStringLiteral("dl"), QStringLiteral("pre"),
        QStringLiteral("address")};
    return n.isElement() && tags.contains(n.tagName())
           && !n.attribute(u"style").value_or(QString()).contains(u"display", Qt::CaseInsensitive);
}

// Whether Qt's import, having read this block, leaves no block open for what follows: when the
// last thing it read was text or a table. What follows then starts a block of its own
// exactly as it does after the sentinel that opens a piece.
bool closesCleanly(const HtmlNode &block)
{
    if (block.hasTag(u"table"))
        return true;
    for (const HtmlNode *n = block.lastChild(); n;) {
        if (n->isText()) {
            if (!n->data().trimmed().isEmpty()) {
                for (const HtmlNode *up = n->parent(); up && up != &block; up = up->parent()) {
                    if (up->hasTag(u"style") || up->hasTag(u"script") || up->hasTag(u"title")
                        || up->attribute(u"style").value_or(QString()).contains(u"display", Qt::CaseInsensitive))
                        return false;
                }
                return true;
            }
        } else if (n->isElement()) {
            // A table that ends the block closes like one at the body's level.
            if (n->hasTag(u"table"))
                return !n->attribute(u"style").value_or(QString()).contains(u"display", Qt::CaseInsensitive);
            if (n->lastChild()) {
                n = n->lastChild();
                continue;
            }
            return false;
        }
        while (n && n != &block && !n->previousSibling())
            n = n->parent();
        if (!n || n == &block)
            return false;
        n = n->previousSibling();
    }
    return false;
}

// Text the import drops between two blocks.
bool isBlank(const HtmlNode &n)
{
    if (n.type() == HtmlNode::Type::Comment)
        return true;
    if (!n.isText())
        return false;
    for (QChar c : n.data()) {
        if (!c.isSpace() || c == QChar::Nbsp)
            return false;
    }
    return true;
}

// Whether the rules may pick an element by its siblings ("+", "~") or make an element a block or
// not; the selectors are what stands outside the declaration blocks.
bool sheetsForbidCuts(const QString &css)
{
    int depth = 0;
    for (qsizetype i = 0; i < css.size(); ++i) {
        const QChar c = css[i];
        if (c == u'/' && i + 1 < css.size() && css[i + 1] == u'*') {
            const qsizetype end = css.indexOf(u"*/", i + 2);
            if (end < 0)
                break;
            i = end + 1;
        } else if (c == u'{') {
            ++depth;
        } else if (c == u'}') {
            depth = std::max(0, depth - 1);
        } else if ((c == u'+' || c == u'~') && depth == 0) {
            return true;
        }
    }
    for (qsizetype at = css.indexOf(u"display", 0, Qt::CaseInsensitive); at >= 0;
         at = css.indexOf(u"display", at + 7, Qt::CaseInsensitive)) {
        qsizetype v = at + 7;
        while (v < css.size() && (css[v].isSpace() || css[v] == u':'))
            ++v;
        if (css.mid(v, 4).compare(u"none", Qt::CaseInsensitive) != 0)
            return true;
    }
    return false;
}

} // namespace

QStringList mailHtmlPieces(const HtmlDocument &document, int pieces)
{
    const auto whole = [&] { return QStringList{document.toHtml()}; };
    HtmlNode *html = document.documentElement();
    HtmlNode *body = document.body();
    if (pieces < 2 || !html || !body || body->parent() != html)
        return whole();
    // Every sheet, and each of the body's in front of the top-level child it stands in.
    QString css;
    std::vector<std::pair<HtmlNode *, QString>> bodySheets;
    for (HtmlNode *n = html->firstChild(); n; n = n->nextInOrder(html)) {
        if (!n->isElement() || !n->hasTag(u"style"))
            continue;
        const QString sheet = n->outerHtml();
        css += n->textContent();
        HtmlNode *top = n;
        while (top->parent() && top->parent() != body && top->parent() != html)
            top = top->parent();
        if (top->parent() == body)
            bodySheets.emplace_back(top, sheet);
    }
    if (sheetsForbidCuts(css))
        return whole();

    // Where the body may be cut: before a block whose nearest earlier sibling, past blank text,
    // is a block too.
    std::vector<HtmlNode *> children;
    std::vector<bool> cutBefore;
    HtmlNode *lastSolid = nullptr;
    qsizetype total = 0;
    for (HtmlNode *n = body->firstChild(); n; n = n->nextSibling()) {
        children.push_back(n);
        const bool blank = isBlank(*n);
        // Not in front of a list: its first item would join a list that ends the piece before.
        const bool list = n->isElement() && (n->hasTag(u"ul") || n->hasTag(u"ol") || n->hasTag(u"dl"));
        cutBefore.push_back(!blank && !list && lastSolid && isBlockTag(*lastSolid) && closesCleanly(*lastSolid)
                            && isBlockTag(*n));
        if (!blank)
            lastSolid = n;
    }
    QStringList written;
    written.reserve(qsizetype(children.size()));
    for (size_t i = 0; i < children.size(); ++i) {
        written.append(children[i]->outerHtml());
        total += written.back().size();
    }

    const QString front = html->startTagHtml() + (document.head() ? document.head()->outerHtml() : QString())
                          + body->startTagHtml();
    const QString back = QStringLiteral("</body></html>");
    QStringList out;
    QString piece;
    QString sheetsSoFar;
    size_t nextSheet = 0;
    const qsizetype share = total / pieces;
    for (size_t i = 0; i < children.size(); ++i) {
        if (cutBefore[i] && piece.size() >= share && out.size() < pieces - 1) {
            out.append(front + piece + back);
            piece = sheetsSoFar + QLatin1StringView(kMailPieceSentinel);
        }
        piece += written[i];
        while (nextSheet < bodySheets.size() && bodySheets[nextSheet].first == children[i])
            sheetsSoFar += bodySheets[nextSheet++].second;
    }
    if (out.isEmpty())
        return whole();
    out.append(front + piece + back);
    return out;
}

} // namespace pelnor
