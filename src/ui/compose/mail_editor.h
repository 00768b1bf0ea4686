#pragma once
// The message body editor: a QTextEdit over the editor document (RichTextDocument). Each text
// insert keeps its attributes JSON whole in a property of its character format, each line feed
// its line's in the block format, so attributes nothing here understands survive a round trip;
// the look follows the attributes that are known. Read back, what editing can change by itself
// (lists, headings, alignment, inline styles, links) comes from the look; a stored value is kept
// while the look agrees with it.
//
// Offsets are positions in the plain text (UTF-16 units): every embed is one character, every
// line ends with a line feed, and so does the whole text.
//
// The editor loads nothing by itself: pictures are drawn from the picture map the screen gives
// (setPictures), every other resource answers null.

#include "common/json.h"
#include "compose/inline_image.h"
#include "compose/rich_text_document.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTextEdit>

#include <functional>
#include <optional>
#include <variant>

class QMimeData;
class QTextBlock;
class QTextCursor;

namespace pelnor {

class MailEditor : public QTextEdit
{
    Q_OBJECT
public:
    // Bytes of a picture on the clipboard, or none (the Windows clipboard reader replaces it).
    using PictureSource = std::function<std::optional<QByteArray>(const QMimeData &)>;
    // Turns pasted picture bytes into an embed source ("cid:..."), or none to insert nothing.
    using PictureHook = std::function<QCoro::Task<std::optional<QString>>(QByteArray)>;

    struct Selection {
        int start = -1;
        int end = -1;
        bool operator==(const Selection &) const = default;
    };

    // The attribute names that apply to whole lines; every other name is inline.
    static bool isLineAttribute(const QString &name);

    explicit MailEditor(QWidget *parent = nullptr);
    ~MailEditor() override;

    // Replaces the content; not an undo step. Text inserts holding CR, U+2029, U+FDD0, U+FDD1
    // or U+FFFC get U+FFFD in their place: the text document would take them as structure.
    void load(const RichTextDocument &document);
    RichTextDocument richDocument() const;

    QString plainText() const;
    int length() const;

    // -1, -1 until the editor has a caret (focus, a click or a programmatic placement).
    Selection selection() const;
    void setSelection(int start, int end);

    using Insert = std::variant<QString, Json>; // text, or an embed such as {"image": source}
    // Replaces [start, start + length) by the text or embed as one undo step; inserted text takes
    // the inline attributes before it. With placeCaret the caret goes right after the insert;
    // otherwise the caret stays where it was (moved along with the text).
    void replace(int start, int length, const Insert &insert, bool placeCaret = true);
    // Formats [start, start + length): a line attribute applies to every line touched, an
    // inline one to the text. A null value removes the attribute. With length 0 an inline
    // attribute becomes pending: it applies to what is typed next at the caret.
    void format(int start, int length, const QString &name, const Json &value);
    // The same over the current selection (the caret when nothing is selected).
    void formatSelection(const QString &name, const Json &value);
    // The attributes common to the selected text and its lines; at a caret, those of the text
    // before it (the pending ones included) and of its line.
    Json selectionStyle() const;
    // The attributes of each text run and embed in [start, end) and of each line that format()
    // would touch there; the work follows the range, not the document.
    struct RangeStyles {
        QList<Json> runs;
        QList<Json> embeds;
        QList<Json> lines;
    };
    RangeStyles stylesIn(int start, int end) const;

    bool canUndo() const;
    bool canRedo() const;

    // The screen's pictures by embed source ("cid:..."); redraws.
    void setPictures(const QHash<QString, InlineImage> *pictures);
    void setPictureSource(PictureSource source) { m_pictureSource = std::move(source); }
    void setPictureHook(PictureHook hook) { m_pictureHook = std::move(hook); }

    // The standard menu with "Paste" added when it has none.
    QMenu *makeContextMenu();

    // Sizes of drawn pictures.
    static constexpr int kPictureWidth = 640;
    static constexpr int kPictureHeight = 480;

Q_SIGNALS:
    // The document changed (text, embeds or attributes); never for caret moves or loading.
    void changed();
    void selectionMoved();
    void undoStateChanged();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;
    QVariant loadResource(int type, const QUrl &name) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    class EmbedObject;

    QString embedName(const QString &source);
    void insertTextRun(QTextCursor &cursor, const QString &text, const Json &attributes);
    void insertEmbed(QTextCursor &cursor, const Json &embed, const Json &attributes);
    void setLineAttributes(QTextCursor &cursor, const Json &attributes);
    void setLineAttributes(QTextCursor &cursor, const Json &attributes, Qt::LayoutDirection direction);
    // Inside an edit: gives the lines from position to end the direction their text asks for
    // (an undo restores the directions by itself).
    void followDirection(int position, int end);
    void restyleBlock(const QTextBlock &block, const Json &before);
    Json lineAttributesOf(const QTextBlock &block) const;
    Json inlineAttributesOf(const QTextCharFormat &format, const Json &line) const;
    bool pasteRich(const QString &html);
    void pastePicture(QByteArray bytes);
    void pastePlain(const QString &text);
    void toggleInline(const char *name);
    void updatePlaceholder();
    QImage pictureFor(const QString &source) const;

    const QHash<QString, InlineImage> *m_pictures = nullptr;
    QHash<QString, QString> m_embedSources; // "pn-embed:N" -> source
    QHash<QString, QString> m_embedNames;   // source -> "pn-embed:N"
    mutable QHash<QString, QImage> m_pictureCache;
    PictureSource m_pictureSource;
    PictureHook m_pictureHook;
    EmbedObject *m_embedObject;
    bool m_loading = false;
    bool m_hasCaret = false;
};

// The text of an insert as the editor keeps it (structure characters replaced).
QString editorSafeText(const QString &text);

} // namespace pelnor
