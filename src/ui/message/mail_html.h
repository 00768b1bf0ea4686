#pragma once
// Preparing a message's HTML for the message view, and plain text turned into HTML.
//
// The text pass rewrites the raw HTML with linear scanners; each one gives the result of the
// regular expression quoted above it (matches found left to right, never overlapping), without
// that expression's backtracking, so hostile input costs time in proportion to its length. All
// functions are pure and safe to call from any thread.

#include <QString>
#include <QStringView>

namespace pelnor {

// The text pass, then the document pass (adjustMailDom).
QString prepareMailHtml(const QString &html);

// The text pass alone: drops the title, normalises inline styles, raises zero font sizes, removes
// hidden empty cells, gives empty spacer cells a real height and copies bgcolor into styles.
QString mailHtmlTextPass(const QString &html);

// Plain text as safe HTML: escaped, with http and https addresses linked and line breaks kept,
// inside one div.
QString textToHtml(const QString &text);

// True when the HTML refers to a remote picture: a src or background attribute, or a CSS url(),
// whose value begins with "http://", "https://" or "//".
bool hasRemoteImages(QStringView html);

// True when the HTML refers to an inline picture ("cid:", in any case).
bool hasInlineImages(QStringView html);

} // namespace pelnor
