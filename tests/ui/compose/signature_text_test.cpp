// The signature edits on plain text: where a block goes, what a swap replaces, what a removal
// takes with it, and what stays out of reach (quoted and forwarded text, mid-line delimiters).

#include "ui/compose/signature_text.h"

#include <gtest/gtest.h>

namespace pelnor::test {

namespace {

// Serves a QString as the signature body and counts replace calls, so each swap can be checked to
// take at most one edit.
class TextBody final : public SignatureBody
{
public:
    explicit TextBody(QString text) : text(std::move(text)) {}
    QString plain() const override { return text; }
    void replace(int start, int length, const QString &insert) override
    {
        text.replace(start, length, insert);
        ++edits;
    }
    QString text;
    int edits = 0;
};

// One swap: the body before, the old and new signature texts, the marker where quoted or forwarded
// text starts (empty for none), and the expected body after.
struct SwapCase {
    const char *name;
    const char *before;
    const char *oldText;
    const char *newText;
    const char *marker;
    const char *after;
};

const QString kReplyMarker = QStringLiteral("On Monday Lena wrote:");
const QString kForwardMarker = QStringLiteral("---------- Forwarded message ----------");

} // namespace

TEST(SignatureText, SwapsInsertsAndRemovesBlocks)
{
    // A new block keeps exactly one blank line before its delimiter. "Hi\n" gains a feed, "Hi\n\n"
    // gains none, and "Hi\n\n\n" loses one, so all three end as "Hi\n\n-- \nAnna\n". The block
    // goes above the marker, and signatures after the marker are never touched.
    const SwapCase cases[] = {
        {"new message: none removes block and the two feeds", "\n\n-- \nAnna\n", "Anna", "", "", "\n"},
        {"empty body takes two feeds", "\n", "", "Anna", "", "\n\n-- \nAnna\n"},
        {"body of one feed takes two feeds", "\n\n", "", "Anna", "", "\n\n\n-- \nAnna\n"},
        {"body ending in a letter takes two feeds", "Hi\n", "", "Anna", "", "Hi\n\n-- \nAnna\n"},
        {"body ending in one feed takes one", "Hi\n\n", "", "Anna", "", "Hi\n\n-- \nAnna\n"},
        {"body ending in a blank line takes none", "Hi\n\n\n", "", "Anna", "", "Hi\n\n-- \nAnna\n"},
        {"reply: another replaces in place", "\n\n-- \nAnna\n\nOn Monday Lena wrote:\n> q\n", "Anna", "Boss",
         "On Monday Lena wrote:", "\n\n-- \nBoss\n\nOn Monday Lena wrote:\n> q\n"},
        {"reply: none takes the blank line after", "Thanks\n\n-- \nAnna\n\nOn Monday Lena wrote:\n> q\n",
         "Anna", "", "On Monday Lena wrote:", "Thanks\n\nOn Monday Lena wrote:\n> q\n"},
        {"reply without signature: block goes before the quote header", "\n\nOn Monday Lena wrote:\n> q\n", "",
         "Anna", "On Monday Lena wrote:", "\n\n-- \nAnna\n\nOn Monday Lena wrote:\n> q\n"},
        {"hand-edited block replaced up to the blank line", "Hi\n\n-- \nAnnA edited\nline\n\nPS\n", "Anna", "Boss",
         "", "Hi\n\n-- \nBoss\n\nPS\n"},
        {"mid-line delimiter is no signature", "a -- \nb\n", "", "", "", "a -- \nb\n"},
        {"mid-line delimiter: a new block is appended", "a -- \nb\n", "", "Anna", "", "a -- \nb\n\n-- \nAnna\n"},
        {"forward: a pick does not touch the original's signature",
         "\n\n---------- Forwarded message ----------\nHello\n-- \nOrig\n", "", "Anna",
         "---------- Forwarded message ----------",
         "\n\n-- \nAnna\n\n---------- Forwarded message ----------\nHello\n-- \nOrig\n"},
        {"forward: none leaves the original's signature",
         "\n\n---------- Forwarded message ----------\nHello\n-- \nOrig\n", "", "",
         "---------- Forwarded message ----------",
         "\n\n---------- Forwarded message ----------\nHello\n-- \nOrig\n"},
        {"forward: swapping ours leaves theirs",
         "\n\n-- \nAnna\n\n---------- Forwarded message ----------\nHello\n-- \nAnna\n", "Anna", "",
         "---------- Forwarded message ----------",
         "\n\n---------- Forwarded message ----------\nHello\n-- \nAnna\n"},
    };
    for (const SwapCase &c : cases) {
        TextBody body(QString::fromUtf8(c.before));
        swapSignature(body, QString::fromUtf8(c.oldText), QString::fromUtf8(c.newText), QString::fromUtf8(c.marker));
        EXPECT_EQ(body.text, QString::fromUtf8(c.after)) << c.name;
        // Each swap, even a removal combined with an insertion, must be a single replace.
        EXPECT_LE(body.edits, 1) << c.name;
    }
}

TEST(SignatureText, NoSignatureThenTheSameAgainRoundTrips)
{
    TextBody body(QStringLiteral("\n\n-- \nAnna\n"));
    // Removing the signature and then inserting the same one must give back the original text
    // exactly.
    swapSignature(body, QStringLiteral("Anna"), QString(), QString());
    swapSignature(body, QString(), QStringLiteral("Anna"), QString());
    EXPECT_EQ(body.text, QStringLiteral("\n\n-- \nAnna\n"));
}

TEST(SignatureText, FindsTheDelimiterOnlyAtALineStart)
{
    // Reading the second number as a length, both ranges cover the five characters from the
    // delimiter through "x". In the second case the blank line and "y" stay outside.
    EXPECT_EQ(findSignature(QStringLiteral("-- \nx\n"), QString()), (TextRange{0, 5}));
    EXPECT_EQ(findSignature(QStringLiteral("a\n-- \nx\n\ny\n"), QString()), (TextRange{2, 5}));
    // A delimiter after other text on its line, or a quoted line, gives no range.
    EXPECT_FALSE(findSignature(QStringLiteral("a -- \nx\n"), QString()));
    EXPECT_FALSE(findSignature(QStringLiteral("> q\n"), QString()));
}

TEST(SignatureText, ReopenedDraftFindsTheLongestStoredSignature)
{
    // The whitespace-only signature never matches.
    const QList<MailSignature> signatures = {
        MailSignature(QStringLiteral("short"), QStringLiteral("S"), QStringLiteral("Anna")),
        MailSignature(QStringLiteral("blank"), QStringLiteral("B"), QStringLiteral("   ")),
        MailSignature(QStringLiteral("long"), QStringLiteral("L"), QStringLiteral("Anna Berg, Pelnor")),
    };
    // The body also starts with "Anna", so the longest matching stored text decides.
    EXPECT_EQ(signatureInBody(signatures, QStringLiteral("Hi\n\n-- \nAnna Berg, Pelnor\n"))->id(), QStringLiteral("long"));
    EXPECT_EQ(signatureInBody(signatures, QStringLiteral("Hi\n\n-- \nAnna\n"))->id(), QStringLiteral("short"));
    // A delimiter followed only by an empty line matches no stored signature.
    EXPECT_FALSE(signatureInBody(signatures, QStringLiteral("Hi\n-- \n\n")));
}

} // namespace pelnor::test
