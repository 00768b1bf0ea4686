#pragma once
// The document pass over a message's HTML: lets content cells grow, folds empty spacer columns
// into the padding of their neighbours, widens max-width wrappers to the fixed-width tables in
// them, turns fixed-width tables into fluid ones capped at their old width, and moves the
// background of cells with rounded corners into an inner block, so that a simple renderer lays
// the mail out as intended. Pure and safe to call from any thread.

#include <QString>
#include <QStringView>

namespace pelnor {

class HtmlDocument;

// The four cheap tests on the text that decide whether the pass may change anything.
struct MailDomTriggers
{
    bool radius = false;      // "radius" occurs
    bool maxWidth = false;    // "max-width" occurs
    bool spacerHint = false;  // a table, td or th start tag with a width (attribute or property)
    bool cellHint = false;    // a td or th start tag whose style has a height or max-width
    bool any() const { return radius || maxWidth || spacerHint || cellHint; }
};
MailDomTriggers mailDomTriggers(QStringView html);

// The HTML is parsed only when one of four cheap tests on the text says the pass may change
// something, and serialised only when it did; otherwise the same text comes back. Input the
// parser refuses (see HtmlDocument::parse) also comes back unchanged.
QString adjustMailDom(const QString &html);

// The same pass on a document already parsed from `html` (the tests are made on `html`).
// Returns true when it changed the document.
bool adjustMailDocument(HtmlDocument &document, QStringView html);

} // namespace pelnor
