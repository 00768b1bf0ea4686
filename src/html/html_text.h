#pragma once
// HTML turned into readable plain text without building a document: one linear pass that drops
// tags, comments, scripts and style sheets, decodes character references, collapses white space
// as a browser would and starts new lines at block boundaries. Meant for bodies too large or too
// hostile to parse.

#include <QString>
#include <QStringView>

namespace pelnor {

QString htmlToPlainText(QStringView html);

// Decodes the character references of HTML text ("&amp;", "&#233;", "&#x1F600;" and the common
// named ones); references it does not know stay as written.
QString decodeHtmlEntities(QStringView text);

} // namespace pelnor
