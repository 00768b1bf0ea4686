#pragma once
// The body the message view shows: a message's HTML through the text pass, the document pass and
// the cleaning step, or its plain text as HTML. Bodies above the size cap, and HTML that the
// parser refuses as hostile, skip the passes and are shown as text, which the result says so the
// view can tell the reader.

#include <QCoroTask>
#include <QString>

#include <memory>

namespace pelnor {

class HtmlDocument;

// Larger HTML bodies (in characters, which is bytes for most mail) are shown as text.
inline constexpr qsizetype kMailHtmlSizeCap = 8 * 1024 * 1024;

struct PreparedMailBody
{
    QString html;              // for the view
    bool shownAsText = false;  // the HTML body was too large or too complex, and shown as text
    // The cleaned document that `html` was written from, when the preparation kept it: the first
    // view takes it rather than parsing `html` again. Not part of the value.
    std::shared_ptr<HtmlDocument> document;

    friend bool operator==(const PreparedMailBody &a, const PreparedMailBody &b)
    {
        return a.html == b.html && a.shownAsText == b.shownAsText;
    }
};

// `html` is the message's HTML body (empty or blank when it has none), `plainText` its text body.
PreparedMailBody prepareMailBody(const QString &html, const QString &plainText);

// The same, off the main thread for all but small bodies, keeping the cleaned document of an HTML
// body; the result arrives on the caller's thread. The caller owns no shared state with the
// work, so it may go away before it ends.
QCoro::Task<PreparedMailBody> prepareMailBodyAsync(QString html, QString plainText);

} // namespace pelnor
