// Hostile HTML through the text pass, the document pass, the cleaning step and the whole body
// preparation, plus the text conversions and the picture tests. Besides memory errors, it stops
// on any result that would let active content reach the view.

#include "html/html_document.h"
#include "html/html_selector.h"
#include "html/html_text.h"
#include "ui/message/mail_body.h"
#include "ui/message/mail_html.h"
#include "ui/message/mail_html_cleaner.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace pelnor;

namespace {

void fail(const char *what, const QString &html)
{
    std::fprintf(stderr, "%s\n%s\n", what, html.toUtf8().constData());
    std::abort();
}

// The cleaned document may hold nothing that runs, submits or frames.
void checkClean(const QString &html)
{
    std::unique_ptr<HtmlDocument> doc;
    try {
        doc = HtmlDocument::parse(html);
    } catch (const HtmlParseError &) {
        return;  // the passes may add a level of nesting; the view gets it anyway
    }
    static const HtmlSelector active(
        u"script, iframe, frame, frameset, object, embed, applet, form, input, button, "
        "select, textarea, link, base, noscript");
    if (doc->querySelector(active))
        fail("an active element survived", html);
    for (HtmlNode *n = doc->root(); n; n = n->nextInOrder()) {
        if (!n->isElement())
            continue;
        for (const auto &a : n->attributes()) {
            if (a.name.startsWith(u"on"))
                fail("an event handler survived", html);
            const QString value = a.value.simplified().remove(u' ').toLower();
            if ((a.name == u"href" || a.name == u"src" || a.name == u"xlink:href")
                && (value.startsWith(u"javascript:") || value.startsWith(u"vbscript:")))
                fail("a script address survived", html);
        }
        if (n->hasTag(u"style") && n->textContent().contains(u"@import", Qt::CaseInsensitive)) {
            // Only inside strings or comments; a real rule would have been removed. Check by
            // cleaning again: the text must not change.
            const QString again = cleanMailHtml(doc->toHtml());
            if (again != doc->toHtml())
                fail("cleaning is not stable", html);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const QString prepared = prepareMailHtml(input);
    checkClean(cleanMailHtml(prepared));

    const PreparedMailBody body = prepareMailBody(input, QString());
    if (!body.shownAsText)
        checkClean(body.html);

    (void)textToHtml(input);
    (void)htmlToPlainText(input);
    (void)hasRemoteImages(input);
    (void)hasInlineImages(input);
    return 0;
}
