#pragma once
// A long body is imported by Qt in pieces side by side and joined in order. Qt's import reads a
// document front to back, applying the style sheets it has met so far, so a piece is the head
// and the body's start tag, every style sheet of the body before the piece, and a run of the
// body's own blocks: cut only between two blocks, where the import starts a block afresh. Each
// piece after the first opens with a sentinel block, which leaves Qt's import as the block before
// the cut did: the piece joins the whole from the end of its first block.

#include <QStringList>

namespace pelnor {

class HtmlDocument;

inline constexpr char kMailPieceSentinel[] = "<p>.</p>";

// The document's HTML in at most `pieces` pieces of about equal size; one piece (the whole
// HTML) when it has nowhere to be cut, or when its style sheets pick elements by their siblings
// (which a piece would lose) or change what is a block.
QStringList mailHtmlPieces(const HtmlDocument &document, int pieces);

} // namespace pelnor
