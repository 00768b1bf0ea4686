#pragma once
// HTML (a received message, a quoted body, a draft without its marker) turned into an editor
// document: block elements become lines with the line attributes "header", "list",
// "code-block", "blockquote" and "align"; bold, italic, underline, strike, code, colour and link
// become text attributes; pictures become {"image": source} embeds. Text is laid out as a
// browser would: white space collapses outside pre, and nothing hidden or from the head shows.

#include "compose/rich_text_document.h"

#include <QStringView>

namespace pelnor {

// Throws HtmlParseError when the HTML is too deep or too large to parse safely.
RichTextDocument htmlToRichText(QStringView html);

} // namespace pelnor
