#pragma once
// The cleaning step after the document pass: what could run code, load or submit anything by
// itself, or change how the view resolves addresses never reaches the message view. Removed:
// scripts (and noscript fallbacks), frames, objects and embeds, form controls (a form element
// gives way to its content), <link>, <base>, event-handler attributes ("on..."), addresses with
// any scheme but http, https, mailto, ftp, tel and cid (data only for non-SVG pictures), and
// "@import" rules in style sheets. Raw-text elements that a simple renderer would read as markup
// (xmp, plaintext) become <pre>, so their text stays text.

#include <QString>

namespace pelnor {

class HtmlDocument;

void cleanMailDocument(HtmlDocument &document);

// Parses, cleans and serialises. HTML the parser refuses is turned into text first.
QString cleanMailHtml(const QString &html);

} // namespace pelnor
