#include "ui/compose/mail_editor.h"

#include "compose/html_to_rich_text.h"
#include "html/html_document.h"
#include "l10n/compose_screen_texts.h"
#include "l10n/l10n.h"
#include "ui/common/keys.h"
#include "ui/common/owned_task.h"
#include "ui/message/mail_html_cleaner.h"
#include "ui/theme/app_theme.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>
#include <QTextObjectInterface>

#include <cmath>

namespace pelnor {

namespace {

// Where the editor keeps the document's JSON inside the text formats.
constexpr int kAttributesProperty = QTextFormat::UserProperty + 0x50; // text and embeds
constexpr int kEmbedProperty = QTextFormat::UserProperty + 0x51;      // embed JSON
constexpr int kLineProperty = QTextFormat::UserProperty + 0x52;       // a line's attributes
constexpr int kCodeLookProperty = QTextFormat::UserProperty + 0x53;   // drawn as inline code
constexpr int kEmbedObjectType = QTextFormat::UserObject + 0x50;       // embeds other than pictures

constexpr QChar kObject = QChar::ObjectReplacementCharacter;

const QString kEmbedScheme = QStringLiteral("pn-embed:");

QString dump(const Json &json)
{
    return fromStd(json.dump());
}

Json parseObject(const QVariant &value)
{
    if (!value.isValid())
        return Json::object();
    const QByteArray text = value.toString().toUtf8();
    Json json = Json::parse(text.begin(), text.end(), nullptr, false);
    return json.is_object() ? json : Json::object();
}

bool isTrue(const Json &attributes, const char *name)
{
    const auto it = attributes.find(name);
    return it != attributes.end() && it->is_boolean() && it->get<bool>();
}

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
    const std::optional<QString> text = nonEmptyString(attributes, "color");
    if (!text)
        return std::nullopt;
    const QColor color = QColor::fromString(*text);
    if (!color.isValid())
        return std::nullopt;
    return color;
}

enum class ListKind { none, bullet, ordered };

ListKind listKindOf(const Json &line)
{
    const auto it = line.find("list");
    if (it == line.end() || it->is_null())
        return ListKind::none;
    if (it->is_string() && it->get<std::string>() == "ordered")
        return ListKind::ordered;
    return ListKind::bullet;
}

ListKind listKindOf(const QTextBlock &block)
{
    const QTextList *list = block.textList();
    if (!list)
        return ListKind::none;
    return list->format().style() == QTextListFormat::ListDecimal ? ListKind::ordered
                                                                   : ListKind::bullet;
}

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

QStringList monospace()
{
    return {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Consolas"), QStringLiteral("Menlo"),
            QStringLiteral("monospace")};
}

bool headerIsBold(int level)
{
    return level >= 1 && level <= 3;
}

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
    if (isTrue(line, "code-block"))
        format.setFontFamilies(monospace());
    if (isTrue(attributes, "code")) {
        format.setFontFamilies(monospace());
        format.setBackground(QColor::fromRgba(theme::kBackground));
        format.setProperty(kCodeLookProperty, true);
    }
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

// The direction a line is laid out in: its "direction" attribute, else that of its first letter
// with a direction of its own. Every block carries it explicitly: a block without one makes Qt's
// layout look for it in the text again on every pass over the document.
Qt::LayoutDirection directionOf(const Json &line, QStringView text)
{
    if (nonEmptyString(line, "direction") == QLatin1String("rtl"))
        return Qt::RightToLeft;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t u = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            u = QChar::surrogateToUcs4(text[i], text[++i]);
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
    return Qt::LeftToRight;
}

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

QImage brokenPicture()
{
    QImage image(48, 48 + 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(4, 8, 40, 40);
    painter.setPen(QPen(QColor::fromRgba(theme::kOutline), 2));
    painter.setBrush(QColor::fromRgba(theme::kBackground));
    painter.drawRoundedRect(frame, 4, 4);
    painter.setPen(QPen(QColor::fromRgba(theme::kOnSurfaceVariant), 2));
    painter.drawLine(QPointF(14, 18), QPointF(34, 38));
    painter.drawLine(QPointF(34, 18), QPointF(14, 38));
    return image;
}

// The picture decoded at most 1280 x 960, fitted into the drawn box, 4 pixels above and below.
QImage drawnPicture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && (full.width() > 1280 || full.height() > 960))
        reader.setScaledSize(full.scaled(1280, 960, Qt::KeepAspectRatio));
    QImage picture = reader.read();
    if (picture.isNull())
        return {};
    if (picture.width() > MailEditor::kPictureWidth || picture.height() > MailEditor::kPictureHeight)
        picture = picture.scaled(MailEditor::kPictureWidth, MailEditor::kPictureHeight,
                                 Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage padded(picture.width(), picture.height() + 8, QImage::Format_ARGB32_Premultiplied);
    padded.fill(Qt::transparent);
    QPainter painter(&padded);
    painter.drawImage(0, 4, picture);
    return padded;
}

} // namespace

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

// Draws embeds that are no picture as a small box, one character wide in the text.
class MailEditor::EmbedObject : public QObject, public QTextObjectInterface
{
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument *, int, const QTextFormat &) override { return {14, 14}; }
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int,
                    const QTextFormat &) override
    {
        painter->save();
        painter->setPen(QPen(QColor::fromRgba(theme::kOutline), 1));
        painter->drawRoundedRect(rect.adjusted(1, 1, -1, -1), 2, 2);
        painter->restore();
    }
};

bool MailEditor::isLineAttribute(const QString &name)
{
    static const QStringList names = {QStringLiteral("header"),     QStringLiteral("list"),
                                      QStringLiteral("align"),      QStringLiteral("code-block"),
                                      QStringLiteral("blockquote"), QStringLiteral("indent"),
                                      QStringLiteral("direction")};
    return names.contains(name);
}

MailEditor::MailEditor(QWidget *parent)
    : QTextEdit(parent), m_embedObject(new EmbedObject(this))
{
    setKey(this, QStringLiteral("compose.body"));
    setAcceptRichText(true);
    setTabChangesFocus(false);
    setFont(AppTheme::light().font(TextStyle::bodyLarge));
    document()->setDocumentMargin(8);
    document()->documentLayout()->registerHandler(kEmbedObjectType, m_embedObject);
    // Pictures come from the screen only; nothing resolves against the working folder.
    document()->setBaseUrl(QUrl(QStringLiteral("pn-embed:")));
    updatePlaceholder();

    connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (!m_loading && (removed || added))
            Q_EMIT changed();
    });
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] {
        if (!m_loading)
            Q_EMIT selectionMoved();
    });
    connect(this, &QTextEdit::selectionChanged, this, [this] {
        if (!m_loading)
            Q_EMIT selectionMoved();
    });
    connect(document(), &QTextDocument::undoAvailable, this, &MailEditor::undoStateChanged);
    connect(document(), &QTextDocument::redoAvailable, this, &MailEditor::undoStateChanged);
}

MailEditor::~MailEditor() = default;

void MailEditor::updatePlaceholder()
{
    setPlaceholderText(L10n::current().text(texts::composeBodyPlaceholder));
}

void MailEditor::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        updatePlaceholder();
    QTextEdit::changeEvent(event);
}

QString MailEditor::embedName(const QString &source)
{
    auto it = m_embedNames.constFind(source);
    if (it != m_embedNames.constEnd())
        return *it;
    const QString name = kEmbedScheme + QString::number(m_embedNames.size());
    m_embedNames.insert(source, name);
    m_embedSources.insert(name, source);
    return name;
}

QImage MailEditor::pictureFor(const QString &source) const
{
    auto cached = m_pictureCache.constFind(source);
    if (cached != m_pictureCache.constEnd())
        return *cached;
    QImage image;
    if (m_pictures) {
        auto it = m_pictures->constFind(source);
        if (it != m_pictures->constEnd())
            image = drawnPicture(it->bytes);
    }
    const bool known = !image.isNull();
    if (!known)
        image = brokenPicture();
    // A source without its picture yet may get one later.
    if (known)
        m_pictureCache.insert(source, image);
    return image;
}

void MailEditor::setPictures(const QHash<QString, InlineImage> *pictures)
{
    m_pictures = pictures;
    m_pictureCache.clear();
    viewport()->update();
}

QVariant MailEditor::loadResource(int type, const QUrl &name)
{
    // Only the screen's pictures: never a file, a share or the network.
    if (type != QTextDocument::ImageResource)
        return {};
    const QString source = m_embedSources.value(name.toString());
    return pictureFor(source);
}

// --- loading ---------------------------------------------------------------

namespace {

struct Line {
    QList<RichTextOp> ops;
    Json attributes = Json::object();
};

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
    if (open || lines.isEmpty())
        lines.append(std::move(current));
    return lines;
}

} // namespace

void MailEditor::load(const RichTextDocument &source)
{
    m_loading = true;
    QTextDocument *doc = document();
    doc->setUndoRedoEnabled(false);
    doc->clear();
    m_pictureCache.clear();
    document()->setBaseUrl(QUrl(QStringLiteral("pn-embed:")));
    const QList<Line> lines = linesOf(source.ops);
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line &line = lines[i];
        if (i > 0)
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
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
    const QTextBlock stop = doc->findBlock(std::min(end, doc->characterCount() - 1));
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
    cursor.insertText(editorSafeText(text), charFormatFor(attributes, lineAttributesOf(cursor.block())));
}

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
    if (!anchor) {
        reconcile("underline", format.fontUnderline());
        const std::optional<QColor> stored = drawnColor(attributes);
        const bool hasShown = format.hasProperty(QTextFormat::ForegroundBrush)
                              && format.foreground().style() != Qt::NoBrush;
        const std::optional<QColor> shown =
            hasShown ? std::optional<QColor>(format.foreground().color()) : std::nullopt;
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
            if (format.isImageFormat() || format.objectType() == kEmbedObjectType) {
                Json embed = parseObject(format.property(kEmbedProperty));
                if (embed.empty() && format.isImageFormat())
                    embed = Json{{"image", toStd(m_embedSources.value(format.toImageFormat().name()))}};
                const Json attributes = parseObject(format.property(kAttributesProperty));
                for (QChar c : text) {
                    if (c == kObject)
                        out.insertEmbed(embed, attributes);
                }
                continue;
            }
            const qint64 key = (qint64(fragment.charFormatIndex()) << 1) | (boldHeader ? 1 : 0);
            auto cached = cache.constFind(key);
            if (cached == cache.constEnd())
                cached = cache.insert(key, inlineAttributesOf(format, line));
            appendOp(out, text, *cached);
        }
        appendOp(out, QStringLiteral("\n"), line);
    }
    return out;
}

QString MailEditor::plainText() const
{
    QString text;
    const QTextDocument *doc = QTextEdit::document();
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

// --- selection and editing ---------------------------------------------------

MailEditor::Selection MailEditor::selection() const
{
    if (!m_hasCaret)
        return {};
    const QTextCursor cursor = textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd()};
}

void MailEditor::setSelection(int start, int end)
{
    const int last = length() - 1;
    QTextCursor cursor(QTextEdit::document());
    cursor.setPosition(std::clamp(start, 0, last));
    cursor.setPosition(std::clamp(end, 0, last), QTextCursor::KeepAnchor);
    m_hasCaret = true;
    setTextCursor(cursor);
}

void MailEditor::focusInEvent(QFocusEvent *event)
{
    m_hasCaret = true;
    QTextEdit::focusInEvent(event);
}

void MailEditor::mousePressEvent(QMouseEvent *event)
{
    m_hasCaret = true;
    QTextEdit::mousePressEvent(event);
}

void MailEditor::replace(int start, int length, const Insert &insert, bool placeCaret)
{
    const int last = this->length() - 1; // the final line feed stays
    start = std::clamp(start, 0, last);
    const int end = std::clamp(start + std::max(length, 0), start, last);
    const QTextCursor before = textCursor();
    QTextCursor kept = before;
    QTextCursor cursor(QTextEdit::document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    // Typed text takes the inline attributes before it, as at the caret.
    QTextCursor probe(QTextEdit::document());
    probe.setPosition(start);
    const Json line = lineAttributesOf(probe.block());
    Json attributes = probe.charFormat().isImageFormat() ? Json::object()
                                                         : inlineAttributesOf(probe.charFormat(), line);
    if (probe.atBlockStart())
        attributes = Json::object();
    cursor.removeSelectedText();
    if (const QString *text = std::get_if<QString>(&insert)) {
        QString clean = *text;
        clean.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const QStringList parts = clean.split(u'\n');
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                cursor.insertBlock();
            if (!parts[i].isEmpty())
                insertTextRun(cursor, parts[i], attributes);
        }
    } else {
        insertEmbed(cursor, std::get<Json>(insert), Json::object());
    }
    followDirection(start, cursor.position());
    cursor.endEditBlock();
    if (placeCaret) {
        m_hasCaret = true;
        setTextCursor(cursor);
    } else {
        setTextCursor(kept);
    }
}

void MailEditor::format(int start, int length, const QString &name, const Json &value)
{
    const std::string key = toStd(name);
    const int last = this->length() - 1;
    start = std::clamp(start, 0, last);
    const int end = std::clamp(start + std::max(length, 0), start, last);
    QTextDocument *doc = QTextEdit::document();
    auto change = [&](Json attributes) {
        if (value.is_null())
            attributes.erase(key);
        else
            attributes[key] = value;
        return attributes;
    };
    if (isLineAttribute(name)) {
        QTextCursor cursor(doc);
        cursor.beginEditBlock();
        QTextBlock block = doc->findBlock(start);
        const QTextBlock stop = doc->findBlock(end);
        while (block.isValid()) {
            cursor.setPosition(block.position());
            const Json before = lineAttributesOf(block);
            setLineAttributes(cursor, change(before));
            restyleBlock(block, before);
            if (block == stop)
                break;
            block = block.next();
        }
        cursor.endEditBlock();
        Q_EMIT selectionMoved();
        return;
    }
    if (start == end) {
        // Pending: only what is typed next at the caret.
        QTextCursor caret = textCursor();
        const Json line = lineAttributesOf(caret.block());
        const Json attributes = change(inlineAttributesOf(caret.charFormat(), line));
        setCurrentCharFormat(charFormatFor(attributes, line));
        Q_EMIT selectionMoved();
        return;
    }
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    int position = start;
    while (position < end) {
        const QTextBlock block = doc->findBlock(position);
        const Json line = lineAttributesOf(block);
        // The run of one fragment (or the rest of its line) from here.
        int runEnd = std::min(end, block.position() + block.length() - 1);
        QTextCharFormat format;
        bool object = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() + fragment.length() <= position)
                continue;
            runEnd = std::min(runEnd, fragment.position() + fragment.length());
            format = fragment.charFormat();
            object = format.isImageFormat() || format.objectType() == kEmbedObjectType;
            break;
        }
        if (runEnd <= position) { // the line feed
            position = block.position() + block.length();
            continue;
        }
        if (!object) {
            cursor.setPosition(position);
            cursor.setPosition(runEnd, QTextCursor::KeepAnchor);
            cursor.setCharFormat(charFormatFor(change(inlineAttributesOf(format, line)), line));
        }
        position = runEnd;
    }
    cursor.endEditBlock();
    Q_EMIT selectionMoved();
}

void MailEditor::formatSelection(const QString &name, const Json &value)
{
    const QTextCursor cursor = textCursor();
    format(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(), name, value);
}

Json MailEditor::selectionStyle() const
{
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        Json style = lineAttributesOf(cursor.block());
        Json inlineStyle = inlineAttributesOf(cursor.charFormat(), style);
        for (auto &[name, value] : inlineStyle.items())
            style[name] = value;
        return style;
    }
    // Only what every selected text run shares, and what every touched line shares; embeds
    // count only when nothing but embeds is selected.
    const RangeStyles styles = stylesIn(cursor.selectionStart(), cursor.selectionEnd());
    auto common = [](const QList<Json> &all) {
        if (all.isEmpty())
            return Json::object();
        Json kept = all.first();
        for (qsizetype i = 1; i < all.size() && !kept.empty(); ++i) {
            Json next = Json::object();
            for (auto &[name, value] : kept.items()) {
                const auto it = all[i].find(name);
                if (it != all[i].end() && *it == value)
                    next[name] = value;
            }
            kept = std::move(next);
        }
        return kept;
    };
    Json style = common(styles.lines);
    const Json shared = common(styles.runs.isEmpty() ? styles.embeds : styles.runs);
    for (auto &[name, value] : shared.items())
        style[name] = value;
    return style;
}

MailEditor::RangeStyles MailEditor::stylesIn(int start, int end) const
{
    RangeStyles out;
    QTextDocument *doc = QTextEdit::document();
    const int last = length() - 1;
    start = std::clamp(start, 0, last);
    end = std::clamp(end, start, last);
    const QTextBlock stop = doc->findBlock(end);
    for (QTextBlock block = doc->findBlock(start); block.isValid(); block = block.next()) {
        const Json line = lineAttributesOf(block);
        out.lines.append(line);
        for (auto it = block.begin(); start < end && !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() >= end || fragment.position() + fragment.length() <= start)
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat() || format.objectType() == kEmbedObjectType)
                out.embeds.append(parseObject(format.property(kAttributesProperty)));
            else
                out.runs.append(inlineAttributesOf(format, line));
        }
        if (block == stop)
            break;
    }
    return out;
}

bool MailEditor::canUndo() const
{
    return QTextEdit::document()->isUndoAvailable();
}

bool MailEditor::canRedo() const
{
    return QTextEdit::document()->isRedoAvailable();
}

void MailEditor::toggleInline(const char *name)
{
    const Json style = selectionStyle();
    formatSelection(QString::fromLatin1(name), isTrue(style, name) ? Json() : Json(true));
}

namespace {

// Bold, italic and underline: the editor's own keys, which keyPressEvent applies.
bool isFormattingKey(const QKeyEvent &key)
{
    if ((key.modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return false;
    return key.key() == Qt::Key_B || key.key() == Qt::Key_I || key.key() == Qt::Key_U;
}

} // namespace

bool MailEditor::event(QEvent *event)
{
    // Taken before any shortcut of the window (Ctrl+U marks mail unread there), so the keys the
    // toolbar's tips name format the text wherever the editor has the focus.
    if (event->type() == QEvent::ShortcutOverride && isFormattingKey(*static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QTextEdit::event(event);
}

void MailEditor::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Ctrl+Enter belongs to the page (send).
        if (modifiers & Qt::ControlModifier) {
            event->ignore();
            return;
        }
        QTextCursor cursor = textCursor();
        if (!cursor.hasSelection() && cursor.block().textList() && cursor.block().length() == 1) {
            // Enter on an empty list item ends the list.
            Json line = lineAttributesOf(cursor.block());
            line.erase("list");
            cursor.beginEditBlock();
            setLineAttributes(cursor, line);
            cursor.endEditBlock();
            return;
        }
        // A new line, never a soft line break.
        cursor.insertBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
        return;
    }
    if (modifiers == Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_B:
            toggleInline("bold");
            return;
        case Qt::Key_I:
            toggleInline("italic");
            return;
        case Qt::Key_U:
            toggleInline("underline");
            return;
        default:
            break;
        }
    }
    if (event->key() == Qt::Key_Backspace && modifiers == Qt::NoModifier) {
        QTextCursor cursor = textCursor();
        if (!cursor.hasSelection() && cursor.atBlockStart() && cursor.block().textList()) {
            Json line = lineAttributesOf(cursor.block());
            line.erase("list");
            cursor.beginEditBlock();
            setLineAttributes(cursor, line);
            cursor.endEditBlock();
            return;
        }
    }
    const bool edits = (!event->text().isEmpty() && !(modifiers & Qt::ControlModifier))
                       || ((event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
                           && modifiers == Qt::NoModifier);
    if (!edits) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    // The typed text and the direction of its line are one undo step.
    QTextCursor group(QTextEdit::document());
    group.beginEditBlock();
    QTextEdit::keyPressEvent(event);
    const int caret = textCursor().position();
    followDirection(caret, caret);
    group.endEditBlock();
}

// --- context menu and paste ----------------------------------------------------

QMenu *MailEditor::makeContextMenu()
{
    QMenu *menu = createStandardContextMenu();
    bool hasPaste = false;
    for (QAction *action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-paste"))
            hasPaste = true;
    }
    if (!hasPaste) {
        QAction *paste = menu->addAction(L10n::current().text(texts::composePaste));
        setKey(paste, QStringLiteral("compose.body.paste"));
        QPointer<MailEditor> self(this);
        connect(paste, &QAction::triggered, this, [self, menu] {
            menu->hide();
            if (self)
                self->paste();
        });
    }
    return menu;
}

void MailEditor::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = makeContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

namespace {

bool carriesFiles(const QMimeData *source)
{
    if (!source->hasUrls())
        return false;
    for (const QUrl &url : source->urls()) {
        if (url.isLocalFile() || url.scheme() == QLatin1String("file"))
            return true;
    }
    return false;
}

} // namespace

bool MailEditor::canInsertFromMimeData(const QMimeData *source) const
{
    if (carriesFiles(source))
        return false; // file drops belong to the page
    return source->hasHtml() || source->hasText() || source->hasFormat(QStringLiteral("text/markdown"))
           || source->hasImage() || QTextEdit::canInsertFromMimeData(source);
}

void MailEditor::dragEnterEvent(QDragEnterEvent *event)
{
    if (carriesFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    QTextEdit::dragEnterEvent(event);
}

void MailEditor::dragMoveEvent(QDragMoveEvent *event)
{
    if (carriesFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    QTextEdit::dragMoveEvent(event);
}

void MailEditor::dropEvent(QDropEvent *event)
{
    if (carriesFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    QTextEdit::dropEvent(event);
}

QMimeData *MailEditor::createMimeDataFromSelection() const
{
    // Copies carry the text and, as HTML, what the selection shows; pasted back, that HTML goes
    // through the same cleaning as any other.
    auto *data = new QMimeData;
    const QTextCursor cursor = textCursor();
    QString text = cursor.selectedText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.remove(kObject);
    data->setText(text);
    data->setHtml(cursor.selection().toHtml());
    return data;
}

void MailEditor::insertFromMimeData(const QMimeData *source)
{
    if (!source || carriesFiles(source))
        return;
    if (source->hasHtml()) {
        if (pasteRich(source->html()))
            return;
        pastePlain(source->text());
        return;
    }
    const QString markdownType = QStringLiteral("text/markdown");
    if (source->hasFormat(markdownType)) {
        QTextDocument markdown;
        markdown.setMarkdown(QString::fromUtf8(source->data(markdownType)),
                             QTextDocument::MarkdownDialectGitHub);
        if (pasteRich(markdown.toHtml()))
            return;
    }
    if (m_pictureHook) {
        std::optional<QByteArray> bytes;
        if (m_pictureSource) {
            bytes = m_pictureSource(*source);
        } else if (source->hasImage()) {
            const QImage image = qvariant_cast<QImage>(source->imageData());
            if (!image.isNull()) {
                QByteArray png;
                QBuffer buffer(&png);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "PNG");
                bytes = png;
            }
        }
        if (bytes && !bytes->isEmpty()) {
            pastePicture(*bytes);
            return;
        }
    }
    if (source->hasText())
        pastePlain(source->text());
}

bool MailEditor::pasteRich(const QString &html)
{
    RichTextDocument pasted;
    try {
        pasted = htmlToRichText(cleanMailHtml(html));
    } catch (const HtmlParseError &) {
        return false;
    }
    // The fragment's last line feed is the end of the pasted text, not a new line.
    QList<RichTextOp> ops = pasted.ops;
    Json lastLine = Json::object();
    if (!ops.isEmpty() && ops.last().isText() && ops.last().text().endsWith(u'\n')) {
        const RichTextOp last = ops.takeLast();
        lastLine = last.attributes();
        const QString rest = last.text().chopped(1);
        if (!rest.isEmpty())
            ops.append(RichTextOp::ofText(rest, last.attributes()));
    }
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const Json original = lineAttributesOf(cursor.block());
    for (const RichTextOp &op : ops) {
        if (op.isEmbed()) {
            insertEmbed(cursor, op.embed(), op.attributes());
            continue;
        }
        const QStringList parts = op.text().split(u'\n');
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0) {
                // The line just ended takes the pasted line's attributes; the rest keeps its own.
                const Json before = lineAttributesOf(cursor.block());
                setLineAttributes(cursor, op.attributes());
                restyleBlock(cursor.block(), before);
                cursor.insertBlock();
                setLineAttributes(cursor, original);
            }
            if (!parts[i].isEmpty())
                insertTextRun(cursor, parts[i], op.attributes());
        }
    }
    cursor.endEditBlock();
    m_hasCaret = true;
    setTextCursor(cursor);
    ensureCursorVisible();
    return true;
}

void MailEditor::pastePlain(const QString &text)
{
    if (text.isEmpty())
        return;
    QTextCursor cursor = textCursor();
    replace(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(), text, true);
    ensureCursorVisible();
}

void MailEditor::pastePicture(QByteArray bytes)
{
    // The place of the paste moves along with edits made while the picture is prepared.
    auto place = std::make_shared<QTextCursor>(textCursor());
    QPointer<MailEditor> self(this);
    PictureHook hook = m_pictureHook;
    launchOwned(this, [self, place, hook, bytes]() -> QCoro::Task<void> {
        std::optional<QString> source = co_await hook(bytes);
        if (!self || !source)
            co_return;
        const int at = place->selectionEnd();
        self->replace(at, 0, Json{{"image", toStd(*source)}}, true);
    });
}

} // namespace pelnor
