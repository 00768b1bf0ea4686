#pragma once
// Emoji in running text, drawn from a colour emoji font. Qt picks a fallback font per character
// and ignores the presentation selector U+FE0F, so "©️" takes the text font's © and, under a
// mail's own font (Arial), 😀 takes a monochrome outline. The highlighter gives every emoji
// sequence the colour families for drawing only: the document's text and formats stay as they
// are, and so does what is saved or sent.

#include <QList>
#include <QStringList>
#include <QStringView>
#include <QSyntaxHighlighter>

class QTextDocument;

namespace pelnor {

// The families emoji are drawn with, coloured fonts first.
QStringList emojiFamilies();

struct EmojiRun {
    int start = 0;  // in UTF-16 units
    int length = 0;
    bool operator==(const EmojiRun &) const = default;
};

// The ranges of text shown as emoji: a character whose default presentation is emoji (unless
// U+FE0E asks for text), any emoji character followed by U+FE0F, a keycap, with their
// modifiers, tags and the characters joined to them by U+200D. Adjacent ranges are one.
QList<EmojiRun> emojiRuns(QStringView text);

// Put it on a document while the document is still empty: then each change is highlighted as it
// is made, before it is laid out (also on a worker thread: the highlighter is the document's
// child and moves with it). On a document with text, Qt highlights only on a later turn of the
// event loop and skips every change until then.
class EmojiFontHighlighter final : public QSyntaxHighlighter
{
public:
    explicit EmojiFontHighlighter(QTextDocument *document);

protected:
    void highlightBlock(const QString &text) override;
};

} // namespace pelnor
