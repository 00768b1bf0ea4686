/*
 * Converts between the rich-text op list (text runs and embeds carrying JSON attributes, with
 * lines ended by line feeds) and the editor's QTextDocument. Loading splits the ops into lines,
 * gives each block a format that stores the line's JSON and a layout direction, and gives each run
 * a char format that stores its attribute JSON alongside the look drawn for it. Reading back walks
 * blocks and fragments, starts from the stored JSON, and reconciles it with what the formats now
 * show, so formatting changed through Qt's own calls is kept. followDirection and restyleBlock
 * keep block direction and run looks in step after edits.
 */
#include "ui/compose/mail_editor.h"

#include "ui/compose/mail_editor_internal.h"
#include "ui/theme/app_theme.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

namespace pelnor {

namespace mail_editor_detail {

namespace {

QString dump(const Json &json)
{
    return fromStd(json.dump());
}

} // namespace

// Both an invalid QVariant and a string that does not parse to a JSON object give an empty object.
// The parse is asked not to throw, so malformed stored text never raises here.
Json parseObject(const QVariant &value)
{
    if (!value.isValid())
        return Json::object();
    const QByteArray text = value.toString().toUtf8();
    Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    return json.is_object() ? json : Json::object();
}

// Only a JSON boolean true counts: a string "true" or the number 1 both read as false.
bool isTrue(const Json &attributes, const char *name)
{
    const auto it = attributes.find(name);
    return it != attributes.end() && it->is_boolean() && it->get<bool>();
}

namespace {

// A missing member, a non-string value and an empty string all give nullopt, so callers treat the
// three alike.
std::optional<QString> nonEmptyString(const Json &attributes, const char *name)
{
    const auto it = attributes.find(name);
    if (it == attributes.end() || !it->is_string())
        return std::nullopt;
    QString text = fromStd(it->get<std::string>());
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Only an integer from 1 to 6 is a heading: 7, 0 or the string "2" all give 0, which means no
// heading.
int headerLevel(const Json &line)
{
    const auto it = line.find("header");
    if (it == line.end() || !it->is_number_integer())
        return 0;
    const auto level = it->get<long long>();
    return level >= 1 && level <= 6 ? static_cast<int>(level) : 0;
}

// Sets or removes a member in place, so the other members keep their order.
void setMember(Json &object, const char *name, std::optional<Json> value)
{
    if (!value) {
        object.erase(name);
        return;
    }
    object[name] = std::move(*value);
}

// The colour that a "color" value draws, when it draws one.
std::optional<QColor> drawnColor(const Json &attributes)
{
    // A colour string that QColor cannot parse gives nullopt, so it neither draws nor counts as a
    // stored colour when inlineAttributesOf compares colours.
    const std::optional<QString> text = nonEmptyString(attributes, "color");
    if (!text)
        return std::nullopt;
    const QColor color = QColor::fromString(*text);
    if (!color.isValid())
        return std::nullopt;
    return color;
}

enum class ListKind { none, bullet, ordered };

// Any present, non-null "list" value other than "ordered" reads as a bullet list, e.g. true or
// "bullet".
ListKind listKindOf(const Json &line)
{
    const auto it = line.find("list");
    if (it == line.end() || it->is_null())
        return ListKind::none;
    if (it->is_string() && it->get<std::string>() == "ordered")
        return ListKind::ordered;
    return ListKind::bullet;
}

// Only the ListDecimal style reads as ordered, and every other list style reads back as a bullet
// list.
ListKind listKindOf(const QTextBlock &block)
{
    const QTextList *list = block.textList();
    if (!list)
        return ListKind::none;
    return list->format().style() == QTextListFormat::ListDecimal ? ListKind::ordered
                                                                   : ListKind::bullet;
}

// Unknown or missing values fall back to "left", which is also what alignOf(Qt::Alignment) gives
// for a plain block, so the two forms compare equal.
QString alignOf(const Json &line)
{
    const std::optional<QString> align = nonEmptyString(line, "align");
    if (align == QLatin1String("center") || align == QLatin1String("right")
        || align == QLatin1String("justify"))
        return *align;
    return QStringLiteral("left");
}

QString alignOf(Qt::Alignment alignment)
{
    // The mask drops the vertical bits. Any horizontal value other than center, justify or right
    // reads as "left".
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignHCenter)
        return QStringLiteral("center");
    if (horizontal & Qt::AlignJustify)
        return QStringLiteral("justify");
    if (horizontal & Qt::AlignRight)
        return QStringLiteral("right");
    return QStringLiteral("left");
}

Qt::Alignment alignmentFor(const QString &align)
{
    if (align == QLatin1String("center"))
        return Qt::AlignHCenter;
    if (align == QLatin1String("right"))
        return Qt::AlignRight;
    if (align == QLatin1String("justify"))
        return Qt::AlignJustify;
    return Qt::AlignLeft;
}

// Qt tries these families in order and uses the first one that is installed.
QStringList monospace()
{
    return {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Consolas"), QStringLiteral("Menlo"),
            QStringLiteral("monospace")};
}

// Only levels 1 to 3 are sized and drawn bold. Levels 4 to 6 are set on the block format alone,
// and their text is drawn from its own attributes.
bool headerIsBold(int level)
{
    return level >= 1 && level <= 3;
}

} // namespace

// The attribute JSON is stored in the format before any look is applied. On a heading 1–3 line the
// heading's size and weight win, e.g. header 2 gives kSizes[1] = 19 pt, bold. A "bold" attribute
// there is not drawn, which is why inlineAttributesOf skips bold on those lines.
QTextCharFormat charFormatFor(const Json &attributes, const Json &line)
{
    QTextCharFormat format;
    format.setProperty(kAttributesProperty, dump(attributes));
    const int header = headerLevel(line);
    if (headerIsBold(header)) {
        static constexpr qreal kSizes[] = {22, 19, 16};
        format.setFontPointSize(kSizes[header - 1]);
        format.setFontWeight(QFont::Bold);
    } else if (isTrue(attributes, "bold")) {
        format.setFontWeight(QFont::Bold);
    }
    if (isTrue(attributes, "italic"))
        format.setFontItalic(true);
    if (isTrue(attributes, "underline"))
        format.setFontUnderline(true);
    if (isTrue(attributes, "strike"))
        format.setFontStrikeOut(true);
    if (const std::optional<QColor> color = drawnColor(attributes))
        format.setForeground(*color);
    // A code-block line only changes the font. Inline code also sets kCodeLookProperty, so reading
    // back can tell code apart from text that is merely monospace.
    if (isTrue(line, "code-block"))
        format.setFontFamilies(monospace());
    if (isTrue(attributes, "code")) {
        format.setFontFamilies(monospace());
        format.setBackground(QColor::fromRgba(theme::kBackground));
        format.setProperty(kCodeLookProperty, true);
    }
    // The check for an existing foreground runs after the "color" attribute is applied, so a run's
    // own colour wins over the theme's link colour.
    if (const std::optional<QString> link = nonEmptyString(attributes, "link")) {
        format.setAnchor(true);
        format.setAnchorHref(*link);
        // The link's own look; never read back as underline or colour.
        if (!format.hasProperty(QTextFormat::ForegroundBrush))
            format.setForeground(QColor::fromRgba(theme::kSecondary));
        format.setFontUnderline(true);
    }
    return format;
}

namespace {

// The direction a line is laid out in: its "direction" attribute, else that of its first letter
// with a direction of its own. Every block carries it explicitly: a block without one makes Qt's
// layout look for it in the text again on every pass over the document.
Qt::LayoutDirection directionOf(const Json &line, QStringView text)
{
    // Only "rtl" forces right-to-left; any other "direction" value falls through to the text.
    if (nonEmptyString(line, "direction") == QLatin1String("rtl"))
        return Qt::RightToLeft;
    // Characters with no strong direction are skipped. In "12 abc" the digits are not DirL, so the
    // 'a' decides, giving LeftToRight.
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t u = text[i].unicode();
        // A valid surrogate pair is classified as one code point, so letters outside the BMP
        // count. A lone surrogate is classified on its own.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            // Two statements: in one call the order of the two reads is the compiler's choice.
            u = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        switch (QChar::direction(u)) {
        case QChar::DirL:
            return Qt::LeftToRight;
        case QChar::DirR:
        case QChar::DirAL:
            return Qt::RightToLeft;
        default:
            break;
        }
    }
    // A line with no strongly directed character, such as an empty line or digits only, lays out
    // left to right.
    return Qt::LeftToRight;
}

// If a line is both a blockquote and a code block, the code block's left margin of 8 replaces the
// 14, because it is set later.
QTextBlockFormat blockFormatFor(const Json &line, Qt::LayoutDirection direction)
{
    QTextBlockFormat format;
    format.setProperty(kLineProperty, dump(line));
    format.setLayoutDirection(direction);
    if (const int header = headerLevel(line))
        format.setHeadingLevel(header);
    format.setAlignment(alignmentFor(alignOf(line)));
    if (isTrue(line, "blockquote")) {
        format.setLeftMargin(14);
        format.setForeground(QColor::fromRgba(theme::kOnSurfaceVariant));
    }
    if (isTrue(line, "code-block")) {
        format.setBackground(QColor::fromRgba(theme::kBackground));
        format.setLeftMargin(8);
        format.setNonBreakableLines(false);
    }
    return format;
}

} // namespace

} // namespace mail_editor_detail

using namespace mail_editor_detail;

// Each listed code unit becomes U+FFFD. U+FFFC is kObject, which richDocument reads back as an
// embed, and 0x2029 is the separator Qt uses between blocks, so left in run text they would be
// taken as structure rather than letters.
QString editorSafeText(const QString &text)
{
    QString safe = text;
    for (QChar &c : safe) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1 || u == 0xFFFC)
            c = QChar(QChar::ReplacementCharacter);
    }
    return safe;
}

// --- loading ---------------------------------------------------------------

namespace {

// The runs of one line, and the attributes carried by the line feed that ends it.
struct Line {
    QList<RichTextOp> ops;
    Json attributes = Json::object();
};

// A line takes its attributes from the op that holds its line feed. For example, "ab\ncd" {} then
// "\n" {header:1} gives the line "ab" with {} and the line "cd" with {header:1}.
QList<Line> linesOf(const QList<RichTextOp> &ops)
{
    QList<Line> lines;
    Line current;
    bool open = false;
    for (const RichTextOp &op : ops) {
        if (op.isEmbed()) {
            current.ops.append(op);
            open = true;
            continue;
        }
        const QString &text = op.text();
        qsizetype from = 0;
        // The <= lets the loop look past a line feed at the very end; the empty remainder adds no
        // run.
        while (from <= text.size()) {
            const qsizetype feed = text.indexOf(u'\n', from);
            const qsizetype end = feed < 0 ? text.size() : feed;
            if (end > from) {
                current.ops.append(RichTextOp::ofText(text.mid(from, end - from), op.attributes()));
                open = true;
            }
            if (feed < 0)
                break;
            current.attributes = op.attributes();
            lines.append(std::move(current));
            current = Line();
            open = false;
            from = feed + 1;
        }
    }
    // Text after the last line feed becomes a line with empty attributes. Empty input still gives
    // one empty line, so the document always has one block per line.
    if (open || lines.isEmpty())
        lines.append(std::move(current));
    return lines;
}

} // namespace

void MailEditor::load(const RichTextDocument &source)
{
    m_loading = true;
    QTextDocument *doc = document();
    // With undo off, the load cannot be undone, and setModified(false) afterwards marks the loaded
    // text as unchanged.
    doc->setUndoRedoEnabled(false);
    doc->clear();
    m_pictureCache.clear();
    document()->setBaseUrl(QUrl(QStringLiteral("pn-embed:")));
    const QList<Line> lines = linesOf(source.ops);
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line &line = lines[i];
        // clear() leaves one empty block, so a new block is inserted only before each later line.
        if (i > 0)
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
        // The whole line's text is gathered first because its direction has to be known before any
        // run is inserted.
        QString text;
        for (const RichTextOp &op : line.ops) {
            if (op.isText())
                text += op.text();
        }
        setLineAttributes(cursor, line.attributes, directionOf(line.attributes, text));
        for (const RichTextOp &op : line.ops) {
            if (op.isEmbed())
                insertEmbed(cursor, op.embed(), op.attributes());
            else
                cursor.insertText(editorSafeText(op.text()), charFormatFor(op.attributes(), line.attributes));
        }
    }
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(true);
    doc->setModified(false);
    QTextCursor start(doc);
    setTextCursor(start);
    m_hasCaret = false;
    m_loading = false;
}

void MailEditor::followDirection(int position, int end)
{
    // Only the lines the change touched: the direction of the others is what it was.
    QTextDocument *doc = QTextEdit::document();
    // Positions are clamped to the last character, so an end at or past the document's end still
    // finds the last block.
    const QTextBlock stop = doc->findBlock(std::min(end, doc->characterCount() - 1));
    // The walk runs from the block at position through the block at end, inclusive. Only blocks
    // whose stored direction differs from the computed one are changed.
    for (QTextBlock block = doc->findBlock(std::min(position, doc->characterCount() - 1)); block.isValid();
         block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        const Qt::LayoutDirection wanted =
            directionOf(parseObject(format.property(kLineProperty)), block.text());
        if (format.layoutDirection() != wanted) {
            QTextBlockFormat change;
            change.setLayoutDirection(wanted);
            // Inside the edit that caused it, so one undo takes both back.
            QTextCursor(block).mergeBlockFormat(change);
        }
        if (block == stop)
            break;
    }
}

void MailEditor::insertTextRun(QTextCursor &cursor, const QString &text, const Json &attributes)
{
    // The run is drawn for the line the cursor is in, so inserting into a heading line gives the
    // heading's size.
    cursor.insertText(editorSafeText(text), charFormatFor(attributes, lineAttributesOf(cursor.block())));
}

// Pictures become an image format sized to pictureFor's image, and any other embed becomes a
// single kObject character of kEmbedObjectType. Both store the embed and attribute JSON, which
// richDocument reads back.
void MailEditor::insertEmbed(QTextCursor &cursor, const Json &embed, const Json &attributes)
{
    const auto image = embed.find("image");
    if (image != embed.end() && image->is_string()) {
        const QString source = fromStd(image->get<std::string>());
        QTextImageFormat format;
        format.setName(embedName(source));
        const QImage drawn = pictureFor(source);
        format.setWidth(drawn.width());
        format.setHeight(drawn.height());
        format.setProperty(kEmbedProperty, dump(embed));
        format.setProperty(kAttributesProperty, dump(attributes));
        cursor.insertImage(format);
        return;
    }
    QTextCharFormat format;
    format.setObjectType(kEmbedObjectType);
    format.setProperty(kEmbedProperty, dump(embed));
    format.setProperty(kAttributesProperty, dump(attributes));
    cursor.insertText(QString(kObject), format);
}

void MailEditor::setLineAttributes(QTextCursor &cursor, const Json &attributes)
{
    setLineAttributes(cursor, attributes, directionOf(attributes, cursor.block().text()));
}

void MailEditor::setLineAttributes(QTextCursor &cursor, const Json &attributes, Qt::LayoutDirection direction)
{
    const QTextBlock block = cursor.block();
    // The block format is replaced first. List membership is then touched only when the wanted
    // kind differs from the current one.
    cursor.setBlockFormat(blockFormatFor(attributes, direction));
    const ListKind wanted = listKindOf(attributes);
    QTextList *current = block.textList();
    const ListKind have = listKindOf(block);
    if (wanted == have)
        return;
    if (current) {
        current->remove(block);
        cursor.setBlockFormat(blockFormatFor(attributes, direction)); // drops the list's indent again
    }
    if (wanted == ListKind::none)
        return;
    const QTextListFormat::Style style =
        wanted == ListKind::ordered ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc;
    // When the previous block is a list of the same kind, this block joins that list. Consecutive
    // ordered lines then number 1, 2, 3 instead of each starting a new list.
    const QTextBlock previous = block.previous();
    if (previous.isValid() && listKindOf(previous) == wanted) {
        previous.textList()->add(block);
        return;
    }
    QTextListFormat list;
    list.setStyle(style);
    list.setIndent(1);
    cursor.createList(list);
}

// Each text fragment's attributes are read against the old line attributes, then redrawn for the
// new ones. Text in a heading-1 line moved to a plain line is not read as bold, so it loses the
// heading's bold. Embeds are left alone.
void MailEditor::restyleBlock(const QTextBlock &block, const Json &before)
{
    // The look of the text was drawn for the line's attributes before the change.
    const Json line = lineAttributesOf(block);
    QTextCursor cursor(block);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat() || format.objectType() == kEmbedObjectType)
            continue;
        cursor.setPosition(fragment.position());
        cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
        cursor.setCharFormat(charFormatFor(inlineAttributesOf(format, before), line));
    }
}

// --- reading back ----------------------------------------------------------

Json MailEditor::lineAttributesOf(const QTextBlock &block) const
{
    // Starts from the stored JSON and overwrites heading, list or align only where the shown
    // format disagrees, so any other members stay as stored. A left alignment removes "align"
    // rather than storing "left".
    const QTextBlockFormat format = block.blockFormat();
    Json line = parseObject(format.property(kLineProperty));

    const int storedHeader = headerLevel(line);
    const int shownHeader = format.headingLevel();
    if (storedHeader != shownHeader)
        setMember(line, "header", shownHeader ? std::optional<Json>(shownHeader) : std::nullopt);

    const ListKind storedList = listKindOf(line);
    const ListKind shownList = listKindOf(block);
    if (storedList != shownList) {
        std::optional<Json> value;
        if (shownList == ListKind::ordered)
            value = "ordered";
        else if (shownList == ListKind::bullet)
            value = "bullet";
        setMember(line, "list", value);
    }

    const QString shownAlign = alignOf(format.alignment());
    if (alignOf(line) != shownAlign)
        setMember(line, "align",
                  shownAlign == QLatin1String("left") ? std::nullopt
                                                      : std::optional<Json>(toStd(shownAlign)));
    return line;
}

Json MailEditor::inlineAttributesOf(const QTextCharFormat &format, const Json &line) const
{
    // reconcile adds true when a look is shown but not stored, and removes the member when it is
    // stored but not shown. A stored false that is also not shown is left as it is.
    Json attributes = parseObject(format.property(kAttributesProperty));
    const bool anchor = format.isAnchor() && !format.anchorHref().isEmpty();
    auto reconcile = [&attributes](const char *name, bool shown) {
        if (isTrue(attributes, name) != shown)
            setMember(attributes, name, shown ? std::optional<Json>(true) : std::nullopt);
    };
    if (!headerIsBold(headerLevel(line)))
        reconcile("bold", format.fontWeight() >= QFont::Bold);
    reconcile("italic", format.fontItalic());
    reconcile("strike", format.fontStrikeOut());
    reconcile("code", format.boolProperty(kCodeLookProperty));
    // A link draws its own underline and colour, so for links those two are not read back.
    if (!anchor) {
        reconcile("underline", format.fontUnderline());
        const std::optional<QColor> stored = drawnColor(attributes);
        const bool hasShown = format.hasProperty(QTextFormat::ForegroundBrush)
                              && format.foreground().style() != Qt::NoBrush;
        const std::optional<QColor> shown =
            hasShown ? std::optional<QColor>(format.foreground().color()) : std::nullopt;
        // Colours are compared by RGBA. A changed colour is stored as uppercase #RRGGBB without
        // alpha, e.g. pure red becomes "#FF0000".
        if (stored.has_value() != shown.has_value() || (stored && stored->rgba() != shown->rgba()))
            setMember(attributes, "color",
                      shown ? std::optional<Json>(toStd(shown->name(QColor::HexRgb).toUpper()))
                            : std::nullopt);
    }
    const std::optional<QString> storedLink = nonEmptyString(attributes, "link");
    const std::optional<QString> shownLink =
        anchor ? std::optional<QString>(format.anchorHref()) : std::nullopt;
    if (storedLink != shownLink)
        setMember(attributes, "link", shownLink ? std::optional<Json>(toStd(*shownLink)) : std::nullopt);
    return attributes;
}

namespace {

// Empty text adds nothing. Text with the same attributes as a preceding text op is appended to
// that op instead of starting a new one.
void appendOp(RichTextDocument &document, QString text, const Json &attributes)
{
    if (text.isEmpty())
        return;
    if (!document.ops.isEmpty()) {
        RichTextOp &last = document.ops.last();
        if (last.isText() && last.attributes() == attributes) {
            last = RichTextOp::ofText(last.text() + text, attributes);
            return;
        }
    }
    document.insertText(std::move(text), attributes);
}

} // namespace

RichTextDocument MailEditor::richDocument() const
{
    RichTextDocument out;
    QHash<qint64, Json> cache; // by format index and whether the line's heading draws bold
    for (QTextBlock block = QTextEdit::document()->begin(); block.isValid(); block = block.next()) {
        const Json line = lineAttributesOf(block);
        const bool boldHeader = headerIsBold(headerLevel(line));
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const QString text = fragment.text();
            // A fragment can hold several adjacent objects that share one format, so each kObject
            // character emits its own embed.
            if (format.isImageFormat() || format.objectType() == kEmbedObjectType) {
                Json embed = parseObject(format.property(kEmbedProperty));
                // An image without stored embed JSON falls back to the source recorded in
                // m_embedSources under its image name.
                if (embed.empty() && format.isImageFormat())
                    embed = Json{{"image", toStd(m_embedSources.value(format.toImageFormat().name()))}};
                const Json attributes = parseObject(format.property(kAttributesProperty));
                for (QChar c : text) {
                    if (c == kObject)
                        out.insertEmbed(embed, attributes);
                }
                continue;
            }
            // Read-back attributes depend on the format and on whether bold is skipped, so both go
            // into the key. Format index 5 gives key 11 on a heading 1–3 line and 10 elsewhere.
            const qint64 key = (qint64(fragment.charFormatIndex()) << 1) | (boldHeader ? 1 : 0);
            auto cached = cache.constFind(key);
            if (cached == cache.constEnd())
                cached = cache.insert(key, inlineAttributesOf(format, line));
            appendOp(out, text, *cached);
        }
        // Every block, the last one included, ends with a line feed op carrying the line's
        // attributes.
        appendOp(out, QStringLiteral("\n"), line);
    }
    return out;
}

QString MailEditor::plainText() const
{
    QString text;
    const QTextDocument *doc = QTextEdit::document();
    // Each block's text is followed by '\n', the last block included, which matches the one line
    // feed per block in richDocument.
    text.reserve(doc->characterCount());
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        text += block.text();
        text += u'\n';
    }
    return text;
}

int MailEditor::length() const
{
    return QTextEdit::document()->characterCount();
}

} // namespace pelnor
