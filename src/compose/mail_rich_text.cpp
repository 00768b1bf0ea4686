/*
 * Converts between editor documents and mail bodies. toHtml cuts a document into lines, each
 * ending at a "\n" op whose attributes are the line's, groups neighbouring list, quote and code
 * lines into one element, and writes inline markup with only checked colours, links and
 * alignments. draftHtml appends the document as base64 JSON in a comment marker. fromHtml returns
 * that document only when toHtml still writes the HTML before it, and otherwise converts the HTML,
 * falling back to its plain text. toPlain and fromPlain map to plain text with quote marks and
 * list prefixes.
 */
#include "compose/mail_rich_text.h"

#include "compose/html_to_rich_text.h"
#include "html/html_document.h"
#include "html/html_text.h"

#include <QByteArray>
#include <QRegularExpression>

#include <cstdint>

namespace pelnor {

namespace {

const QString kMarkerStart = QStringLiteral("<!--pelnor-delta:");
const QString kMarkerEnd = QStringLiteral("-->");

// Matches the first marker only, with base64 characters and white space inside; stripDraftData()
// uses it to remove every marker.
const QRegularExpression &markerPattern()
{
    // The class holds none of "-", so the possessive run changes no match, only the work done
    // on a marker that is never closed.
    static const QRegularExpression pattern(
        QStringLiteral("<!--pelnor-delta:([A-Za-z0-9+/=\\s]++)-->"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

// The ops of one line without its "\n", and the attributes that "\n" carried.
struct Line {
    QList<RichTextOp> ops;
    Json attributes = Json::object();

    const Json *attribute(const char *name) const
    {
        const auto it = attributes.find(name);
        return it == attributes.end() ? nullptr : &*it;
    }
};

// "a\nb" gives the line "a" with the attributes of its "\n" and the line "b" with none; a document
// ending in "\n" gets no extra empty line. Embeds stay in the current line.
QList<Line> cutIntoLines(const RichTextDocument &document)
{
    QList<Line> lines;
    Line current;
    for (const RichTextOp &op : document.ops) {
        if (op.isEmbed()) {
            current.ops.append(op);
            continue;
        }
        const QString &text = op.text();
        qsizetype start = 0;
        for (;;) {
            const qsizetype feed = text.indexOf(QLatin1Char('\n'), start);
            const qsizetype end = feed < 0 ? text.size() : feed;
            if (end > start)
                current.ops.append(RichTextOp::ofText(text.mid(start, end - start), op.attributes()));
            if (feed < 0)
                break;
            // In the editor's model the line feed's attributes are the line's attributes.
            current.attributes = op.attributes();
            lines.append(std::move(current));
            current = Line();
            start = feed + 1;
        }
    }
    if (!current.ops.isEmpty())
        lines.append(std::move(current));
    return lines;
}

QString lineText(const Line &line)
{
    QString text;
    for (const RichTextOp &op : line.ops)
        text += op.text();
    return text;
}

// Only JSON true counts; the string "true" or the number 1 does not.
bool isTrue(const Json *value)
{
    return value && value->is_boolean() && value->get<bool>();
}

std::optional<QString> nonEmptyString(const Json *value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    QString text = fromStd(value->get<std::string>());
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Null counts as absent: the editor clears an attribute by setting it to null.
bool isPresent(const Json *value)
{
    return value && !value->is_null();
}

bool isOrdered(const Line &line)
{
    const Json *list = line.attribute("list");
    return list && list->is_string() && list->get<std::string>() == "ordered";
}

// Any non-null list value other than "ordered" counts as a bullet.
bool isBullet(const Line &line)
{
    return isPresent(line.attribute("list")) && !isOrdered(line);
}

enum class LineKind { ordered, bullet, code, quote, paragraph };

// Lists come before code and code before quote, so a line that has both a list and blockquote is
// written as a list item.
LineKind kindOf(const Line &line)
{
    if (isOrdered(line))
        return LineKind::ordered;
    if (isBullet(line))
        return LineKind::bullet;
    if (isTrue(line.attribute("code-block")))
        return LineKind::code;
    if (isTrue(line.attribute("blockquote")))
        return LineKind::quote;
    return LineKind::paragraph;
}

// Only an integer from 1 to 6: 0, 7, "2" or 2.0 give none. Unsigned and signed values are read
// separately so that a huge unsigned value is not read as a negative.
std::optional<int> headerLevel(const Line &line)
{
    const Json *header = line.attribute("header");
    if (!header || !header->is_number_integer())
        return std::nullopt;
    if (header->is_number_unsigned()) {
        const auto level = header->get<std::uint64_t>();
        return level >= 1 && level <= 6 ? std::optional<int>(int(level)) : std::nullopt;
    }
    const auto level = header->get<std::int64_t>();
    return level >= 1 && level <= 6 ? std::optional<int>(int(level)) : std::nullopt;
}

// Quotes are left as they are in text; escapeAttribute() adds them because every attribute is
// written in double quotes.
QString escapeText(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': escaped += QLatin1String("&amp;"); break;
        case '<': escaped += QLatin1String("&lt;"); break;
        case '>': escaped += QLatin1String("&gt;"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

QString escapeAttribute(const QString &value)
{
    return escapeText(value).replace(QLatin1Char('"'), QLatin1String("&quot;"));
}

// The values written into markup, checked: anything else is left out.

std::optional<QString> alignmentOf(const Line &line)
{
    const std::optional<QString> align = nonEmptyString(line.attribute("align"));
    if (align == QLatin1String("left") || align == QLatin1String("right")
        || align == QLatin1String("center") || align == QLatin1String("justify"))
        return align;
    return std::nullopt;
}

// Accepts "#abc", "red" and "rgb(1, 2, 3)". "url(x)" fails, and so does "red;background:x" because
// ";" is not allowed; \z anchors at the very end.
bool isColour(const QString &value)
{
    static const QRegularExpression kColour(
        QStringLiteral("^(?:#(?:[0-9a-fA-F]{3,4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})"
                       "|[a-zA-Z]+"
                       "|(?:rgba?|hsla?)\\([0-9a-zA-Z.%+\\-, /]*\\))\\z"),
        QRegularExpression::CaseInsensitiveOption);
    return kColour.match(value).hasMatch();
}

// The scheme is the text before the first ":", lowercased and without characters up to U+0020:
// "JaVa\tScript:x" gives "javascript" and is refused. Text with no colon is allowed, and a scheme
// run longer than 16 characters is allowed without comparing.
bool isSafeLink(const QString &url)
{
    // Browsers ignore control characters and blanks in a scheme ("java\tscript:"), so they are
    // dropped before the scheme is compared.
    QString scheme;
    for (const QChar c : url) {
        if (c.unicode() <= 0x20)
            continue;
        if (c == QLatin1Char(':'))
            break;
        scheme += c.toLower();
        if (scheme.size() > 16)
            return true;
    }
    if (!url.contains(QLatin1Char(':')))
        return true;
    return scheme != QLatin1String("javascript") && scheme != QLatin1String("vbscript")
           && scheme != QLatin1String("data");
}

// Base "margin:0" with centre alignment gives ` style="margin:0;text-align:center"`; with neither,
// nothing is written.
QString styleText(const QString &base, const Line &line)
{
    const std::optional<QString> align = alignmentOf(line);
    if (base.isEmpty() && !align)
        return {};
    QStringList parts;
    if (!base.isEmpty())
        parts.append(base);
    if (align)
        parts.append(QStringLiteral("text-align:") + *align);
    return QStringLiteral(" style=\"") + parts.join(QLatin1Char(';')) + QLatin1Char('"');
}

// The wrapping order puts code innermost and the link outermost: a bold link gives
// <a><strong>text</strong></a>. An embed without an image source writes nothing.
QString inlineText(const Line &line)
{
    QString html;
    for (const RichTextOp &op : line.ops) {
        if (op.isEmbed()) {
            if (const std::optional<QString> source = op.imageSource())
                html += QStringLiteral("<img src=\"") + escapeAttribute(*source)
                        + QStringLiteral("\" alt=\"\" style=\"max-width:100%\">");
            continue;
        }
        QString text = escapeText(op.text());
        if (isTrue(op.attribute("code")))
            text = QStringLiteral("<code style=\"font-family:Consolas,Menlo,monospace;"
                                  "background:#F4F7F8;padding:0 3px\">")
                   + text + QStringLiteral("</code>");
        if (isTrue(op.attribute("strike")))
            text = QStringLiteral("<s>") + text + QStringLiteral("</s>");
        if (isTrue(op.attribute("underline")))
            text = QStringLiteral("<u>") + text + QStringLiteral("</u>");
        if (isTrue(op.attribute("italic")))
            text = QStringLiteral("<em>") + text + QStringLiteral("</em>");
        if (isTrue(op.attribute("bold")))
            text = QStringLiteral("<strong>") + text + QStringLiteral("</strong>");
        if (const std::optional<QString> colour = nonEmptyString(op.attribute("color"));
            colour && isColour(*colour))
            text = QStringLiteral("<span style=\"color:") + escapeAttribute(*colour)
                   + QStringLiteral("\">") + text + QStringLiteral("</span>");
        if (const std::optional<QString> link = nonEmptyString(op.attribute("link"));
            link && isSafeLink(*link))
            text = QStringLiteral("<a href=\"") + escapeAttribute(*link) + QStringLiteral("\">")
                   + text + QStringLiteral("</a>");
        html += text;
    }
    return html;
}

// An empty line gets a br so that its paragraph still has height.
QString paragraphContent(const Line &line)
{
    return line.ops.isEmpty() ? QStringLiteral("<br>") : inlineText(line);
}

// Lines from `from` up to `to` all share `kind`. Code lines keep only their text, with no inline
// markup, joined by line feeds in one pre.
void writeGroup(QString &html, LineKind kind, const QList<Line> &lines, qsizetype from,
                qsizetype to)
{
    switch (kind) {
    case LineKind::bullet:
    case LineKind::ordered: {
        const QString tag = kind == LineKind::bullet ? QStringLiteral("ul") : QStringLiteral("ol");
        html += QLatin1Char('<') + tag + QLatin1Char('>');
        for (qsizetype i = from; i < to; ++i)
            html += QStringLiteral("<li") + styleText(QString(), lines[i]) + QLatin1Char('>')
                    + inlineText(lines[i]) + QStringLiteral("</li>");
        html += QStringLiteral("</") + tag + QLatin1Char('>');
        break;
    }
    case LineKind::quote:
        html += QStringLiteral("<blockquote style=\"margin:0 0 0 0.8ex;border-left:2px solid "
                               "#C9D5DA;padding-left:1ex\">");
        for (qsizetype i = from; i < to; ++i)
            html += QStringLiteral("<p") + styleText(QStringLiteral("margin:0"), lines[i])
                    + QLatin1Char('>') + paragraphContent(lines[i]) + QStringLiteral("</p>");
        html += QStringLiteral("</blockquote>");
        break;
    case LineKind::code: {
        QStringList texts;
        for (qsizetype i = from; i < to; ++i)
            texts.append(escapeText(lineText(lines[i])));
        html += QStringLiteral("<pre style=\"font-family:Consolas,Menlo,monospace;"
                               "background:#F4F7F8;padding:8px 12px;border-radius:4px;"
                               "white-space:pre-wrap\">")
                + texts.join(QLatin1Char('\n')) + QStringLiteral("</pre>");
        break;
    }
    case LineKind::paragraph:
        for (qsizetype i = from; i < to; ++i) {
            const Line &line = lines[i];
            if (const std::optional<int> level = headerLevel(line)) {
                const QString digit = QString::number(*level);
                html += QStringLiteral("<h") + digit
                        + styleText(QStringLiteral("margin:0.4em 0"), line) + QLatin1Char('>')
                        + inlineText(line) + QStringLiteral("</h") + digit + QLatin1Char('>');
            } else {
                html += QStringLiteral("<p") + styleText(QStringLiteral("margin:0"), line)
                        + QLatin1Char('>') + paragraphContent(line) + QStringLiteral("</p>");
            }
        }
        break;
    }
}

// Only CR LF pairs become LF; a lone CR stays.
QString withLineFeeds(QStringView text)
{
    return text.toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The marker's document, when the marker decodes to one and that document still writes the HTML
// before it (MIME adds a CR before every LF, so line ends are compared as LF), with nothing but
// white space after it. A draft changed by another program keeps its changes that way.
std::optional<RichTextDocument> markerDocument(QStringView html)
{
    const QRegularExpressionMatch match = markerPattern().match(html);
    if (!match.hasMatch())
        return std::nullopt;
    QByteArray base64;
    for (const QChar c : match.capturedView(1)) {
        // Only the non-space characters are joined into the base64 text.
        if (!c.isSpace())
            base64 += char(c.unicode()); // the pattern admits only ASCII besides white space
    }
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    std::optional<RichTextDocument> document = RichTextDocument::fromJsonText(*decoded);
    if (!document)
        return std::nullopt;
    // Text after the marker, such as a reply that another program added below, sends the HTML to
    // conversion instead. A second marker fails here too.
    if (!html.sliced(match.capturedEnd(0)).trimmed().isEmpty())
        return std::nullopt;
    // The HTML is written again from the decoded document; any edit made before the marker makes
    // the two differ.
    if (withLineFeeds(html.first(match.capturedStart(0)))
        != withLineFeeds(MailRichText::toHtml(*document)))
        return std::nullopt;
    return document;
}

} // namespace

RichTextDocument MailRichText::fromHtml(QStringView html)
{
    if (std::optional<RichTextDocument> document = markerDocument(html))
        return std::move(*document);

    // Markers are removed before both the conversion and the plain-text fallback.
    const QString stripped = stripDraftData(html);
    RichTextDocument converted;
    try {
        converted = htmlToRichText(stripped);
    } catch (const HtmlParseError &) {
        // Too deep or too large to parse safely: keep its text.
        converted = fromPlain(htmlToPlainText(stripped));
    }

    // The converted ops are fed again through the document's insert methods, so the result follows
    // its own insert rules.
    RichTextDocument document;
    for (const RichTextOp &op : converted.ops) {
        if (op.isText())
            document.insertText(op.text(), op.attributes());
        else
            document.insertEmbed(op.embed());
    }
    // The document always ends in a line feed; empty input gives a single "\n".
    if (document.ops.isEmpty() || !document.ops.last().isText()
        || !document.ops.last().text().endsWith(QLatin1Char('\n')))
        document.insertText(QStringLiteral("\n"));
    return document;
}

// "> hi\nok" gives "hi" ending in a quoted "\n", then "ok" ending in a plain one. Only one ">" is
// removed, so ">> a" becomes the quoted line "> a". Text ending in a line feed gets a trailing
// empty line, because splitting leaves a last empty piece.
RichTextDocument MailRichText::fromPlain(const QString &text)
{
    static const Json kQuote = Json{{"blockquote", true}};
    RichTextDocument document;
    const QStringList lines =
        QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1Char('>'))) {
            const QString rest = line.sliced(line.startsWith(QLatin1String("> ")) ? 2 : 1);
            if (!rest.isEmpty())
                document.insertText(rest);
            document.insertText(QStringLiteral("\n"), kQuote);
        } else {
            if (!line.isEmpty())
                document.insertText(line);
            document.insertText(QStringLiteral("\n"));
        }
    }
    return document;
}

// Paragraph lines, headings included, are written one by one; other kinds take their whole run.
// Two bullet lines followed by an ordered line give a ul with two items, then an ol.
QString MailRichText::toHtml(const RichTextDocument &document)
{
    const QList<Line> lines = cutIntoLines(document);
    QString html = QStringLiteral("<div style=\"font-family:Arial,Helvetica,sans-serif;font-size:14px\">");
    qsizetype i = 0;
    while (i < lines.size()) {
        const LineKind kind = kindOf(lines[i]);
        qsizetype end = i + 1;
        if (kind != LineKind::paragraph) {
            while (end < lines.size() && kindOf(lines[end]) == kind)
                ++end;
        }
        writeGroup(html, kind, lines, i, end);
        i = end;
    }
    html += QStringLiteral("</div>");
    return html;
}

QString MailRichText::draftHtml(const RichTextDocument &document)
{
    // The marker follows the closing div; base64 is ASCII, so Latin-1 reads it unchanged.
    return toHtml(document) + kMarkerStart
           + QString::fromLatin1(document.toJsonText().toBase64()) + kMarkerEnd;
}

QString MailRichText::toPlain(const RichTextDocument &document)
{
    QStringList texts;
    int counter = 0;
    for (const Line &line : cutIntoLines(document)) {
        QString text;
        for (const RichTextOp &op : line.ops) {
            if (!op.isText())
                continue;
            text += op.text();
            const std::optional<QString> link = nonEmptyString(op.attribute("link"));
            if (link && *link != op.text())
                text += QStringLiteral(" (") + *link + QLatin1Char(')');
        }
        if (isOrdered(line)) {
            ++counter;
            text.prepend(QString::number(counter) + QStringLiteral(". "));
        } else {
            counter = 0;
            if (isBullet(line))
                text.prepend(QStringLiteral("• "));
            else if (!isPresent(line.attribute("list")) && isTrue(line.attribute("blockquote")))
                text = text.isEmpty() ? QStringLiteral(">") : QStringLiteral("> ") + text;
        }
        texts.append(text);
    }
    return texts.join(QLatin1Char('\n'));
}

QString MailRichText::stripDraftData(QStringView html)
{
    // Every marker is removed wherever it sits, with none of the checks markerDocument() makes.
    return html.toString().replace(markerPattern(), QString());
}

bool MailRichText::hasFormatting(const RichTextDocument &document)
{
    for (const RichTextOp &op : document.ops) {
        // Line attributes on a "\n" count too, so a single bullet line is formatting.
        if (op.isEmbed() || !op.attributes().empty())
            return true;
    }
    return false;
}

QStringList MailRichText::imageSources(const RichTextDocument &document)
{
    // In document order, with duplicates kept.
    QStringList sources;
    for (const RichTextOp &op : document.ops) {
        if (std::optional<QString> source = op.imageSource())
            sources.append(std::move(*source));
    }
    return sources;
}

} // namespace pelnor
