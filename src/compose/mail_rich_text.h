#pragma once
// Conversions between the editor's document and the forms a mail carries: the HTML body that is
// sent, the plain-text body beside it, and the draft HTML that keeps the exact document in a
// trailing comment (the draft marker "<!--pelnor-delta:" + Base64 of the delta JSON + "-->").
//
// Every value written into HTML is escaped, and the values written into markup are checked:
// alignment is one of left, right, center and justify; a colour is colour syntax; a link is never
// javascript:, vbscript: or data:. So a document read back from a marker in a received message
// cannot put markup into a message that is sent.

#include "compose/rich_text_document.h"

#include <QString>
#include <QStringList>
#include <QStringView>

namespace pelnor {

class MailRichText
{
public:
    MailRichText() = delete;

    // The document kept in the draft marker when the marker decodes to a well-formed document
    // and still matches the HTML before it (a draft that another program edited keeps those
    // edits); otherwise the HTML itself, converted. The result ends with a line feed, except
    // for a document taken whole from a marker.
    static RichTextDocument fromHtml(QStringView html);
    // Lines starting with ">" (one level) become quoted lines.
    static RichTextDocument fromPlain(const QString &text);

    static QString toHtml(const RichTextDocument &document);
    // toHtml followed by the draft marker.
    static QString draftHtml(const RichTextDocument &document);
    static QString toPlain(const RichTextDocument &document);
    // The HTML without draft markers, as it is sent.
    static QString stripDraftData(QStringView html);

    // True when any insert is an embed or carries attributes; a mail without formatting is sent
    // without an HTML part.
    static bool hasFormatting(const RichTextDocument &document);
    // The source of every picture embed in document order, duplicates included.
    static QStringList imageSources(const RichTextDocument &document);
};

} // namespace pelnor
