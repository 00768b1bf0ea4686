/*
 * Builds a draft from its fields and decides whether it holds anything worth saving; bcc,
 * pendingId and copyMessageIds always start empty or unset because DraftFields has no member for
 * them.
 */
#include "compose/draft.h"

#include <utility>

namespace pelnor {

Draft::Draft(QString accountId, QString text, DraftFields fields)
    : accountId(std::move(accountId)),
      to(std::move(fields.to)),
      cc(std::move(fields.cc)),
      subject(std::move(fields.subject)),
      text(std::move(text)),
      html(std::move(fields.html)),
      images(std::move(fields.images)),
      attachments(std::move(fields.attachments)),
      replyTo(std::move(fields.replyTo)),
      mode(fields.mode),
      inReplyTo(std::move(fields.inReplyTo)),
      references(std::move(fields.references)),
      savedUid(fields.savedUid),
      savedPath(std::move(fields.savedPath)),
      signatureId(std::move(fields.signatureId)),
      signature(std::move(fields.signature)),
      quoteMarker(std::move(fields.quoteMarker))
{
}

bool Draft::isBlank(const QString &signature) const
{
    // Any recipient counts, bcc included, so a draft with only a blind copy is still saved.
    if (!to.isEmpty() || !cc.isEmpty() || !bcc.isEmpty())
        return false;
    if (!subject.trimmed().isEmpty())
        return false;
    if (!images.isEmpty() || !attachments.isEmpty())
        return false;
    const QString body = text.trimmed();
    if (body.isEmpty())
        return true;
    // The `signature` parameter is compared here, not the member: with "Bob" a trimmed body of "--
    // \nBob" is blank, and with an empty parameter only an empty body is.
    return !signature.isEmpty() && body == (QStringLiteral("-- \n") + signature).trimmed();
}

} // namespace pelnor
