/*
 * Handles the context menu, drag and drop, copying and pasting for MailEditor. Data carrying file
 * URLs is refused at every entry point, so the page can take file drops. A paste tries HTML first,
 * then Markdown, then a picture through m_pictureHook, then plain text. HTML and Markdown both
 * pass through cleanMailHtml and htmlToRichText and are inserted run by run with line attributes,
 * using the document file's insert helpers. Pictures are prepared asynchronously and inserted
 * where the caret was, at a position that follows later edits.
 */
#include "ui/compose/mail_editor.h"

#include "compose/html_to_rich_text.h"
#include "html/html_document.h"
#include "l10n/compose_screen_texts.h"
#include "l10n/l10n.h"
#include "ui/common/keys.h"
#include "ui/common/owned_task.h"
#include "ui/compose/mail_editor_internal.h"
#include "ui/message/mail_html_cleaner.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <memory>

namespace pelnor {

using namespace mail_editor_detail;

// --- context menu and paste ----------------------------------------------------

QMenu *MailEditor::makeContextMenu()
{
    // A Paste action is added only when the standard menu has none named "edit-paste".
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
        // The QPointer guards against the editor being destroyed before the action fires.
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
    // The menu deletes itself once closed, and popup returns without waiting for a choice.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

namespace {

// One local-file URL is enough, even if it is mixed with web links.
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
    // selectedText separates blocks with U+2029, which becomes '\n'. Object characters are
    // removed, so embeds leave no placeholder in the plain text.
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
    // HTML wins over every other format. If it fails to parse, the source's plain text is pasted
    // instead; when that is empty, pastePlain does nothing.
    if (source->hasHtml()) {
        if (pasteRich(source->html()))
            return;
        pastePlain(source->text());
        return;
    }
    const QString markdownType = QStringLiteral("text/markdown");
    if (source->hasFormat(markdownType)) {
        QTextDocument markdown;
        // A scratch document turns the Markdown into HTML, which then takes the same path as
        // pasted HTML. If that fails, the picture and text branches are still tried.
        markdown.setMarkdown(QString::fromUtf8(source->data(markdownType)),
                             QTextDocument::MarkdownDialectGitHub);
        if (pasteRich(markdown.toHtml()))
            return;
    }
    // Pictures are tried only when a hook is set. m_pictureSource, when set, supplies the bytes
    // instead of reading the image data, which is otherwise encoded as PNG.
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

// Returns false only when parsing throws HtmlParseError, before anything has been inserted.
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
    // These are the attributes of the line where the paste starts. Each new line the paste opens
    // gets them, so text after the caret keeps its line's look.
    const Json original = lineAttributesOf(cursor.block());
    for (const RichTextOp &op : ops) {
        if (op.isEmbed()) {
            insertEmbed(cursor, op.embed(), op.attributes());
            continue;
        }
        // For "a\nb" pasted as a header: "a" joins the current line, which then becomes a header,
        // and "b" starts a new line with the original attributes.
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
    // The selection is replaced by the text. Without a selection the length is 0, so the text is
    // inserted at the caret.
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
        // Nothing is inserted if the editor has gone or the hook gave no source.
        if (!self || !source)
            co_return;
        // The picture goes at the end of the selection as it stood at paste time, moved by any
        // edits since, and replaces nothing.
        const int at = place->selectionEnd();
        self->replace(at, 0, Json{{"image", toStd(*source)}}, true);
    });
}

} // namespace pelnor
