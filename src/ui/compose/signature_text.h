#pragma once
// The text edits that put a signature block ("-- \n" + text) into a body, swap it for another or
// take it out. Written over a small text interface so the rules run without widgets.

#include "settings/mail_signature.h"

#include <QList>
#include <QString>

#include <optional>

namespace pelnor {

// The body as plain text (always ending in one line feed) and one replace operation on it.
class SignatureBody
{
public:
    virtual ~SignatureBody() = default;
    virtual QString plain() const = 0;
    virtual void replace(int start, int length, const QString &text) = 0;
};

struct TextRange {
    int start = 0;
    int length = 0;
    bool operator==(const TextRange &) const = default;
};

inline const QString kSignatureDelimiter = QStringLiteral("-- \n");

// The old signature's block, else the first delimiter at a line start up to the next blank line.
// With a quote marker in the text, only the text before it is searched: a forwarded original
// may carry its sender's signature.
std::optional<TextRange> findSignature(const QString &plain, const QString &signature,
                                       const QString &quoteMarker = {});

// Replaces, removes or inserts the block so that the body carries newText ("" for none).
void swapSignature(SignatureBody &body, const QString &oldText, const QString &newText,
                   const QString &quoteMarker);

// The stored signature whose block the body holds, longest text first; blank ones skipped.
std::optional<MailSignature> signatureInBody(const QList<MailSignature> &signatures, const QString &plain);

} // namespace pelnor
