/*
 * Finds the emoji sequences in a text and gives them a colour emoji font. emojiRuns walks the
 * UTF-16 text, measures each sequence with sequenceAt using ICU's binary properties, and merges
 * sequences that touch into one run. EmojiFontHighlighter applies one shared char format to the
 * runs of each block. Starts and lengths count UTF-16 units, as setFormat expects.
 */
#include "ui/theme/emoji_font.h"

#include <QFontDatabase>
#include <QTextCharFormat>
#include <QTextDocument>

#include <unicode/uchar.h>

#include <algorithm>

namespace pelnor {

namespace {

constexpr char32_t kTextSelector = 0xFE0E;
constexpr char32_t kEmojiSelector = 0xFE0F;
constexpr char32_t kKeycap = 0x20E3;
constexpr char32_t kJoiner = 0x200D;

struct CodePoints {
    QStringView text;
    // Reads the code point at a UTF-16 index and joins a valid surrogate pair. Past the end it
    // gives 0, which ends the loop in sequenceAt.
    char32_t at(int index) const
    {
        if (index >= text.size())
            return 0;
        const QChar c = text[index];
        if (c.isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(c, text[index + 1]);
        return c.unicode();
    }
    static int width(char32_t cp) { return cp > 0xFFFF ? 2 : 1; }
};

bool has(char32_t cp, UProperty property)
{
    return u_hasBinaryProperty(static_cast<UChar32>(cp), property);
}

bool isKeycapBase(char32_t cp)
{
    return (cp >= U'0' && cp <= U'9') || cp == U'#' || cp == U'*';
}

bool isTag(char32_t cp)
{
    return cp >= 0xE0020 && cp <= 0xE007F;
}

// Where an emoji sequence starts at index, its length; else 0.
int sequenceAt(const CodePoints &points, int index)
{
    const char32_t cp = points.at(index);
    int end = index + CodePoints::width(cp);
    const char32_t next = points.at(end);
    bool starts;
    // A digit, # or * starts a sequence only when the keycap mark follows, with or without an
    // emoji selector between, so plain digits stay text.
    if (isKeycapBase(cp))
        starts = next == kKeycap || (next == kEmojiSelector && points.at(end + 1) == kKeycap);
    else
        starts = (has(cp, UCHAR_EMOJI_PRESENTATION) && next != kTextSelector)
                 || (next == kEmojiSelector && has(cp, UCHAR_EMOJI));
    if (!starts)
        return 0;
    for (;;) {
        const char32_t c = points.at(end);
        // Selectors, keycap marks, tag characters and skin-tone modifiers all extend the sequence.
        if (c == kEmojiSelector || c == kKeycap || isTag(c) || has(c, UCHAR_EMOJI_MODIFIER)) {
            end += CodePoints::width(c);
            continue;
        }
        // A joiner extends the sequence only when a pictographic code point follows it; otherwise
        // the joiner is left out.
        if (c == kJoiner) {
            const char32_t joined = points.at(end + 1);
            if (joined && has(joined, UCHAR_EXTENDED_PICTOGRAPHIC)) {
                end += 1 + CodePoints::width(joined);
                continue;
            }
        }
        return end - index;
    }
}

} // namespace

QStringList emojiFamilies()
{
    return {QStringLiteral("Segoe UI Emoji"), QStringLiteral("Noto Color Emoji"),
            QStringLiteral("Apple Color Emoji")};
}

QList<EmojiRun> emojiRuns(QStringView text)
{
    QList<EmojiRun> runs;
    const CodePoints points{text};
    int i = 0;
    while (i < text.size()) {
        const char16_t u = text[i].unicode();
        // Below U+203C only ©, ® and the keycap bases can begin an emoji: most text skips the lookups.
        if (u < 0x203C && u != 0xA9 && u != 0xAE && !isKeycapBase(u)) {
            ++i;
            continue;
        }
        const int length = sequenceAt(points, i);
        if (length == 0) {
            // Skips the whole code point, so the low half of a pair is never examined alone.
            i += CodePoints::width(points.at(i));
            continue;
        }
        // A sequence that starts where the last run ends joins that run, so emoji side by side
        // take one setFormat call.
        if (!runs.isEmpty() && runs.last().start + runs.last().length == i)
            runs.last().length += length;
        else
            runs.append({i, length});
        i += length;
    }
    return runs;
}

EmojiFontHighlighter::EmojiFontHighlighter(QTextDocument *document) : QSyntaxHighlighter(document) {}

void EmojiFontHighlighter::highlightBlock(const QString &text)
{
    const QList<EmojiRun> runs = emojiRuns(text);
    if (runs.isEmpty())
        return;
    // Both properties: whichever of them the text sets (a mail's font-family) would otherwise
    // win over the list when the formats are merged. The single family is one the system has.
    static const QTextCharFormat format = [] {
        const QStringList families = emojiFamilies();
        const QStringList installed = QFontDatabase::families();
        auto present = std::find_if(families.begin(), families.end(),
                                    [&](const QString &family) { return installed.contains(family); });
        QTextCharFormat f;
        f.setFontFamilies(families);
        // FontFamily gets the first of the three families that is installed, and the first listed
        // when none is.
        f.setProperty(QTextFormat::FontFamily, present != families.end() ? *present : families.first());
        return f;
    }();
    for (const EmojiRun &run : runs)
        setFormat(run.start, run.length, format);
}

} // namespace pelnor
