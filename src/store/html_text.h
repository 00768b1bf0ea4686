#pragma once
// The plain text of an HTML body, for the body's search text. Mail is outside input, so this is
// one linear pass per step and never a backtracking pattern.

#include <QString>

namespace pelnor {

// Drops style, script and head elements with their content, comments and tags (each becomes a
// blank), decodes the common named entities and numeric ones (others become a blank), then
// folds every run of white space into one blank and trims the ends.
QString htmlToText(const QString &html);

} // namespace pelnor
