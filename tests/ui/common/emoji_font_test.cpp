// Emoji in running text: which ranges are emoji sequences, and that the highlighter draws them
// from the colour font, also under a mail's own font-family, while the document stays as it was.

#include "support/drawn_fonts.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/emoji_font.h"

#include <QTextDocument>

#include <gtest/gtest.h>

namespace pelnor {
namespace {

using test::drawnAsEmoji;

QString text(std::initializer_list<char32_t> points)
{
    QString out;
    for (const char32_t cp : points)
        out += QString::fromUcs4(&cp, 1);
    return out;
}

TEST(EmojiRuns, SequencesAndTextPresentation)
{
    const struct {
        QString text;
        QList<EmojiRun> runs;
    } cases[] = {
        {QStringLiteral("plain words, 1, 2 # * and \u00E9"), {}},
        // Text presentation by default: emoji only with U+FE0F.
        {text({0xA9}), {}},
        {text({0xA9, 0xFE0F}), {{0, 2}}},
        {text({0x2714}), {}},
        {text({0x2714, 0xFE0F}), {{0, 2}}},
        {text({0x2122, 0xFE0F, 0x2139, 0xFE0F}), {{0, 4}}},
        // Emoji presentation by default, unless U+FE0E asks for text.
        {text({0x1F600}), {{0, 2}}},
        {text({0x2705}), {{0, 1}}},
        {text({0x231A, 0xFE0E}), {}},
        // Keycaps; a digit alone is text.
        {text({U'1', 0xFE0F, 0x20E3}), {{0, 3}}},
        {text({U'#', 0x20E3}), {{0, 2}}},
        {text({U'1', 0xFE0F}), {}},
        // A skin tone, joined sequences, a flag and a tag sequence are each one run.
        {text({0x1F44D, 0x1F3FD}), {{0, 4}}},
        {text({0x1F469, 0x200D, 0x1F4BB}), {{0, 5}}},
        {text({0x2764, 0xFE0F, 0x200D, 0x1F525}), {{0, 5}}},
        {text({0x1F1E9, 0x1F1EA}), {{0, 4}}},
        {text({0x1F3F4, 0xE0067, 0xE0062, 0xE0065, 0xE006E, 0xE0067, 0xE007F}), {{0, 14}}},
        // A joiner before text is not part of the emoji.
        {text({0x1F600, 0x200D, U'a'}), {{0, 2}}},
        // Among words.
        {text({U'a', 0x1F600, U'b', 0xA9, 0xFE0F, U' ', 0xA9}), {{1, 2}, {4, 2}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(emojiRuns(c.text), c.runs) << c.text.toStdString();
}

TEST(EmojiFontHighlighter, EmojiComeFromTheColourFontUnderAnyFamilyAndTheDocumentKeepsItsFormats)
{
    // "Hi 😀 ©️ ✔️ © ok": 😀 at 3, ©️ at 6, ✔️ at 9, the plain © at 12.
    const QString line = QStringLiteral("Hi ") + text({0x1F600, U' ', 0xA9, 0xFE0F, U' ', 0x2714, 0xFE0F}) +
                         QStringLiteral(" \u00A9 ok");
    for (const QString &html : {line.toHtmlEscaped(),
                                QStringLiteral("<p style=\"font-family:Arial,Helvetica,sans-serif\">%1</p>")
                                    .arg(line.toHtmlEscaped())}) {
        QTextDocument document, plain;
        for (QTextDocument *each : {&document, &plain})
            each->setDefaultFont(AppTheme::light().font(TextStyle::bodyLarge));
        new EmojiFontHighlighter(&document);
        document.setHtml(html);
        plain.setHtml(html);
        EXPECT_EQ(document.toHtml(), plain.toHtml());
        EXPECT_TRUE(drawnAsEmoji(&document, 3, 2)) << html.toStdString();
        EXPECT_TRUE(drawnAsEmoji(&document, 6, 1)) << html.toStdString();
        EXPECT_TRUE(drawnAsEmoji(&document, 9, 1)) << html.toStdString();
        EXPECT_FALSE(drawnAsEmoji(&document, 12, 1)) << html.toStdString();
        EXPECT_FALSE(drawnAsEmoji(&document, 0, 2)) << html.toStdString();

        // Typed later, highlighted as it goes in.
        QTextCursor cursor(&document);
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(text({U' ', 0x1F389}));
        EXPECT_TRUE(drawnAsEmoji(&document, document.characterCount() - 3, 2)) << html.toStdString();
    }
}

} // namespace
} // namespace pelnor
