#pragma once
// The font families that draw a range of a laid-out document, as the layout itself chose them
// (after fallback and any highlighter), to tell a colour emoji from a text glyph.

#include <QAbstractTextDocumentLayout>
#include <QGlyphRun>
#include <QRawFont>
#include <QSet>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace pelnor::test {

// Families of the glyph runs that draw the document's characters [position, position + length).
inline QSet<QString> drawnFamilies(QTextDocument *document, int position, int length)
{
    const QTextBlock block = document->findBlock(position);
    QSet<QString> families;
    if (!block.isValid() || !block.layout())
        return families;
    document->documentLayout()->blockBoundingRect(block); // lays the block out, also in a hidden editor
    const int from = position - block.position();
    for (const QGlyphRun &run : block.layout()->glyphRuns(from, length)) {
        if (!run.glyphIndexes().isEmpty())
            families.insert(run.rawFont().familyName());
    }
    return families;
}

// Whether every glyph of the range comes from a colour emoji font.
inline bool drawnAsEmoji(QTextDocument *document, int position, int length)
{
    const QSet<QString> families = drawnFamilies(document, position, length);
    if (families.isEmpty())
        return false;
    for (const QString &family : families) {
        if (!family.contains(QLatin1String("Emoji")))
            return false;
    }
    return true;
}

} // namespace pelnor::test
