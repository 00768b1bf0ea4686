#pragma once
// A quick, linear look at HTML before the tree builder sees it: follows how start and end tags
// open and close elements (with the tree builder's main implied-end and scope rules) and refuses
// input that nests deeper, or puts more attributes on one tag, than the limits allow. The tree
// builder's own cost grows with the nesting depth at every tag, so bounding the depth here keeps
// parsing linear.

#include "html/html_document.h"

#include <QStringView>

namespace pelnor {

// Throws HtmlParseError.
void checkHtmlStructure(QStringView html, const HtmlParseLimits &limits);

} // namespace pelnor
