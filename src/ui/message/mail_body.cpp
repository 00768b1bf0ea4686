/*
 * Turns a message's HTML or text body into the HTML the view shows, either at once or on a
 * thread-pool thread. prepareKeeping does the work and keeps the parsed document; prepareMailBody
 * drops it, while prepareMailBodyAsync hands it on.
 */
#include "ui/message/mail_body.h"

#include "html/html_document.h"
#include "html/html_text.h"
#include "ui/message/mail_dom.h"
#include "ui/message/mail_html.h"
#include "ui/message/mail_html_cleaner.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>

namespace pelnor {

namespace {

// Bodies up to this size (HTML and text together, in characters) are prepared at once on the
// calling thread: cheaper than a thread hop, and the view shows them on the same turn.
constexpr qsizetype kPrepareInPlaceLimit = 64 * 1024;

bool isBlank(const QString &text)
{
    for (QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

PreparedMailBody asText(const QString &html, const QString &plainText)
{
    // A blank text body falls back to the HTML stripped to text.
    return {textToHtml(isBlank(plainText) ? htmlToPlainText(html) : plainText), true};
}

PreparedMailBody prepareKeeping(const QString &html, const QString &plainText)
{
    // Only a blank HTML body shows the plain text without shownAsText being set.
    if (isBlank(html))
        return {textToHtml(plainText), false};
    if (html.size() > kMailHtmlSizeCap)
        return asText(html, plainText);
    const QString text = mailHtmlTextPass(html);
    std::shared_ptr<HtmlDocument> document;
    try {
        document = HtmlDocument::parse(text);
    } catch (const HtmlParseError &) {
        return asText(html, plainText);
    }
    adjustMailDocument(*document, text);
    cleanMailDocument(*document);
    return {document->toHtml(), false, document};
}

} // namespace

PreparedMailBody prepareMailBody(const QString &html, const QString &plainText)
{
    PreparedMailBody prepared = prepareKeeping(html, plainText);
    // The synchronous result carries no kept document, only the compared value.
    prepared.document.reset();
    return prepared;
}

QCoro::Task<PreparedMailBody> prepareMailBodyAsync(QString html, QString plainText)
{
    if (html.size() + plainText.size() <= kPrepareInPlaceLimit)
        co_return prepareKeeping(html, plainText);
    auto promise = std::make_shared<QPromise<PreparedMailBody>>();
    QFuture<PreparedMailBody> future = promise->future();
    promise->start();
    // The task copies both strings and shares the promise, so nothing it touches belongs to the
    // caller. An exception reaches the awaiting caller through the future, and finish runs in both
    // cases so the await ends.
    QThreadPool::globalInstance()->start([promise, html, plainText] {
        try {
            promise->addResult(prepareKeeping(html, plainText));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    co_return co_await future;
}

} // namespace pelnor
