/*
 * Implements the body editor's editing, formatting and key handling on top of QTextEdit. Edits go
 * through replace and format, and each one runs inside a single edit block, so it makes one undo
 * step. Both clamp their offsets to the position of the final line feed, so that line feed is
 * never removed. Attributes are read with lineAttributesOf and inlineAttributesOf and written back
 * with setLineAttributes and charFormatFor. m_loading silences changed and selectionMoved while
 * content loads, and m_hasCaret decides whether selection() reports a position.
 */
#include "ui/compose/mail_editor.h"

#include "l10n/compose_screen_texts.h"
#include "l10n/l10n.h"
#include "ui/common/keys.h"
#include "ui/compose/mail_editor_internal.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/emoji_font.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

namespace pelnor {

using namespace mail_editor_detail;

bool MailEditor::isLineAttribute(const QString &name)
{
    // Built once. Any name not in this list takes the inline path in format().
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
    new EmojiFontHighlighter(document());
    // Characters whose object type is kEmbedObjectType are sized and drawn by m_embedObject.
    document()->documentLayout()->registerHandler(kEmbedObjectType, m_embedObject);
    // Pictures come from the screen only; nothing resolves against the working folder.
    document()->setBaseUrl(QUrl(QStringLiteral("pn-embed:")));
    updatePlaceholder();

    // A notification that removes and adds nothing is not reported as a change. While loading, no
    // change is reported.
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
    // Both availability signals feed one signal, so listeners ask canUndo and canRedo again when
    // it fires.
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

// --- selection and editing ---------------------------------------------------

MailEditor::Selection MailEditor::selection() const
{
    // QTextEdit always has a cursor, but until focus, a click or setSelection, this reports -1,
    // -1.
    if (!m_hasCaret)
        return {};
    const QTextCursor cursor = textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd()};
}

void MailEditor::setSelection(int start, int end)
{
    // last is the position of the final line feed. With "hi\n" (length 3), last is 2, so
    // setSelection(0, 10) selects just "hi".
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
    // end is held between start and last, and a negative length counts as 0. With "abcd\n",
    // replace(3, 10, …) removes only "d".
    const int last = this->length() - 1; // the final line feed stays
    start = std::clamp(start, 0, last);
    const int end = std::clamp(start + std::max(length, 0), start, last);
    const QTextCursor before = textCursor();
    // A copy of the caret's cursor. The document moves it along with the edit, so the caret can be
    // put back where the text went.
    QTextCursor kept = before;
    QTextCursor cursor(QTextEdit::document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    // Typed text takes the inline attributes before it, as at the caret.
    QTextCursor probe(QTextEdit::document());
    probe.setPosition(start);
    // The probe's char format is that of the character before start. An image there passes on no
    // attributes.
    const Json line = lineAttributesOf(probe.block());
    Json attributes = probe.charFormat().isImageFormat() ? Json::object()
                                                         : inlineAttributesOf(probe.charFormat(), line);
    // At a line start, the format seen belongs to the line and not to any text before, so nothing
    // is inherited.
    if (probe.atBlockStart())
        attributes = Json::object();
    cursor.removeSelectedText();
    if (const QString *text = std::get_if<QString>(&insert)) {
        QString clean = *text;
        // CRLF becomes a single LF before the split, so it makes one new line, not two.
        clean.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const QStringList parts = clean.split(u'\n');
        // Every part after the first opens a new block. "a\n\nb" splits into three parts, and the
        // empty middle part gives an empty line with no text run.
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                cursor.insertBlock();
            if (!parts[i].isEmpty())
                insertTextRun(cursor, parts[i], attributes);
        }
    } else {
        // An embed goes in with no inline attributes of its own.
        insertEmbed(cursor, std::get<Json>(insert), Json::object());
    }
    // Runs inside the same edit block, so an undo takes back the lines' direction along with the
    // text.
    followDirection(start, cursor.position());
    cursor.endEditBlock();
    if (placeCaret) {
        m_hasCaret = true;
        setTextCursor(cursor);
    } else {
        // Without placeCaret, the earlier caret is restored as the edit has moved it.
        setTextCursor(kept);
    }
}

void MailEditor::format(int start, int length, const QString &name, const Json &value)
{
    const std::string key = toStd(name);
    const int last = this->length() - 1;
    start = std::clamp(start, 0, last);
    // The same clamping as replace: the range never reaches past the final line feed, and a
    // negative length means an empty range.
    const int end = std::clamp(start + std::max(length, 0), start, last);
    QTextDocument *doc = QTextEdit::document();
    // Returns a copy of the attributes with the key set, or with it erased when value is null.
    auto change = [&](Json attributes) {
        if (value.is_null())
            attributes.erase(key);
        else
            attributes[key] = value;
        return attributes;
    };
    // Every block from the one holding start to the one holding end is rewritten and then restyled
    // from its previous attributes. block.isValid ends the walk at the end of the document.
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
    // The pending style is set on the caret's own char format, not at start, and the document is
    // left untouched.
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
    // Walks the range one fragment at a time, so each run keeps its other attributes. Example:
    // bold "ab" followed by plain "cd", made italic over 0..4, gives bold italic "ab" and italic
    // "cd".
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
        // Only when position sits on the line feed does no fragment end past it, so the walk jumps
        // to the start of the next block.
        if (runEnd <= position) { // the line feed
            position = block.position() + block.length();
            continue;
        }
        // Images and embeds keep their format unchanged; only text runs take the new attribute.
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
        // At a caret, the line's attributes come first and the inline ones are laid over them, so
        // inline values win on shared names.
        Json style = lineAttributesOf(cursor.block());
        Json inlineStyle = inlineAttributesOf(cursor.charFormat(), style);
        for (auto &[name, value] : inlineStyle.items())
            style[name] = value;
        return style;
    }
    // Only what every selected text run shares, and what every touched line shares; embeds
    // count only when nothing but embeds is selected.
    const RangeStyles styles = stylesIn(cursor.selectionStart(), cursor.selectionEnd());
    // Keeps only the names whose values are equal in every entry, and stops early once nothing is
    // left. {bold:true, italic:true} and {bold:true} give {bold:true}.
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
    // Embeds decide the shared inline style only when the selection holds no text run.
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
        // With an empty range, the block's line attributes are still recorded, but no runs or
        // embeds are.
        for (auto it = block.begin(); start < end && !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // A fragment wholly outside [start, end) is skipped. One that is partly inside counts
            // with its whole format.
            if (fragment.position() >= end || fragment.position() + fragment.length() <= start)
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat() || format.objectType() == kEmbedObjectType)
                out.embeds.append(parseObject(format.property(kAttributesProperty)));
            else
                out.runs.append(inlineAttributesOf(format, line));
        }
        // Stops at the block holding end, so lines matches the lines format() would touch.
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
    // Removes the attribute only when the whole selection, or the caret, already has it set to
    // true; otherwise sets it to true.
    formatSelection(QString::fromLatin1(name), isTrue(style, name) ? Json() : Json(true));
}

namespace {

// Bold, italic and underline: the editor's own keys, which keyPressEvent applies.
bool isFormattingKey(const QKeyEvent &key)
{
    // The keypad flag is ignored. Any modifier other than Control, such as Shift or Alt,
    // disqualifies the key.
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
        // Accepting the override makes Qt deliver the key to keyPressEvent instead of running the
        // window's shortcut.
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
            // Ignoring the key lets it travel on to the parent widgets.
            event->ignore();
            return;
        }
        QTextCursor cursor = textCursor();
        // A block of length 1 holds only its line feed, so this is an empty list item. Enter then
        // removes the list attribute instead of adding a line.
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
    // Needs Control alone, with the keypad flag already removed.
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
        // Backspace at the start of a list item takes the line out of the list instead of joining
        // it to the line above.
        if (!cursor.hasSelection() && cursor.atBlockStart() && cursor.block().textList()) {
            Json line = lineAttributesOf(cursor.block());
            line.erase("list");
            cursor.beginEditBlock();
            setLineAttributes(cursor, line);
            cursor.endEditBlock();
            return;
        }
    }
    // Counts as an edit: printable text typed without Control, or a plain Backspace or Delete.
    // Anything else goes straight to QTextEdit.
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
    // Updates only the caret's line, since the start and end are both the caret.
    followDirection(caret, caret);
    group.endEditBlock();
}

} // namespace pelnor
