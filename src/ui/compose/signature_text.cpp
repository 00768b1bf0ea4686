/*
 * Finds, swaps and inserts a signature block in plain text through the SignatureBody interface.
 * findSignature locates the block: it prefers the exact old text and falls back to a delimiter at
 * a line start. swapSignature uses that range to replace or remove the block, or inserts a new one
 * before the quote marker or at the end. signatureInBody picks which stored signature a body
 * holds.
 */
#include "ui/compose/signature_text.h"

#include <algorithm>

namespace pelnor {

std::optional<TextRange> findSignature(const QString &plain, const QString &signature,
                                       const QString &quoteMarker)
{
    // The quote marker limits where the block may start. The fallback's end below is still
    // searched in the whole text.
    qsizetype limit = plain.size();
    if (!quoteMarker.isEmpty()) {
        const qsizetype marker = plain.indexOf(quoteMarker);
        if (marker >= 0)
            limit = marker;
    }
    const QString searched = plain.left(limit);
    if (!signature.isEmpty()) {
        const QString block = kSignatureDelimiter + signature;
        const qsizetype at = searched.indexOf(block);
        if (at >= 0)
            return TextRange{int(at), int(block.size())};
    }
    // A delimiter counts only at the very start or right after a line feed; adding 1 skips that
    // line feed.
    qsizetype at = searched.startsWith(kSignatureDelimiter) ? 0 : -1;
    if (at < 0) {
        const qsizetype found = searched.indexOf(u'\n' + kSignatureDelimiter);
        if (found < 0)
            return std::nullopt;
        at = found + 1;
    }
    // Without a following blank line, the block runs up to the final line feed and leaves it out.
    // For "Hi\n-- \nBob\n" (size 11), at is 3 and end is 10, giving "-- \nBob".
    const qsizetype finalFeed = plain.size() - 1;
    qsizetype end = plain.indexOf(QStringLiteral("\n\n"), at + kSignatureDelimiter.size());
    if (end < 0 || end > finalFeed)
        end = finalFeed;
    return TextRange{int(at), int(std::max(end, at) - at)};
}

void swapSignature(SignatureBody &body, const QString &oldText, const QString &newText,
                   const QString &quoteMarker)
{
    const QString plain = body.plain();
    const QString block = newText.isEmpty() ? QString() : kSignatureDelimiter + newText;
    const std::optional<TextRange> range = findSignature(plain, oldText, quoteMarker);
    if (range) {
        if (!block.isEmpty()) {
            body.replace(range->start, range->length, block);
            return;
        }
        // A removal also takes one blank line with it: the two line feeds after the block if
        // present, otherwise up to two before it. For "Hi\n\n-- \nBob\n", positions 2 to 10 are
        // removed, leaving "Hi\n".
        int start = range->start;
        int end = range->start + range->length;
        if (plain.mid(end, 2) == QStringLiteral("\n\n")) {
            end += 2;
        } else {
            for (int taken = 0; taken < 2 && start > 0 && plain[start - 1] == u'\n'; ++taken)
                --start;
        }
        body.replace(start, end - start, QString());
        return;
    }
    if (block.isEmpty())
        return;
    // With no block to replace, the new one goes just before the quote marker, followed by a blank
    // line.
    if (!quoteMarker.isEmpty()) {
        const qsizetype marker = plain.indexOf(quoteMarker);
        if (marker >= 0) {
            body.replace(int(marker), 0, block + QStringLiteral("\n\n"));
            return;
        }
    }
    // Otherwise the block is appended after the text minus its final line feed. For "Hi\n",
    // "\n\n-- \nSig" is inserted at 2, which keeps the final line feed last.
    const QString text = plain.endsWith(u'\n') ? plain.left(plain.size() - 1) : plain;
    QString separator;
    if (text.isEmpty() || text == QStringLiteral("\n"))
        separator = QStringLiteral("\n\n");
    else if (text.endsWith(QStringLiteral("\n\n")))
        separator = QString();
    else if (text.endsWith(u'\n'))
        separator = QStringLiteral("\n");
    else
        separator = QStringLiteral("\n\n");
    body.replace(int(text.size()), 0, separator + block);
}

std::optional<MailSignature> signatureInBody(const QList<MailSignature> &signatures, const QString &plain)
{
    // Longest text first, so when one signature's block contains a shorter one's, the longer wins.
    // The stable sort keeps stored order among equal lengths.
    QList<MailSignature> sorted = signatures;
    std::stable_sort(sorted.begin(), sorted.end(), [](const MailSignature &a, const MailSignature &b) {
        return a.text().size() > b.text().size();
    });
    for (const MailSignature &signature : sorted) {
        const QString text = signature.text().trimmed();
        if (text.isEmpty())
            continue;
        if (plain.contains(kSignatureDelimiter + text))
            return signature;
    }
    return std::nullopt;
}

} // namespace pelnor
