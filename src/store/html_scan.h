#pragma once
// The passes that turn mail HTML into text, each a single linear scan that stands for one
// pattern. Mail is outside input, so nothing here backtracks: thousands of openings without their
// closing cost one search in all. The search text of a body and the quoted text of a reply put
// these together differently.

#include <QString>
#include <QStringView>

#include <functional>

namespace pelnor::html_scan {

// <(style|script|head)[^>]*>.*?</\1>, case-insensitive, the dot matching line breaks: each
// match becomes replacement.
QString replaceRawElements(const QString &html, QStringView replacement);

// open.*?close, the dot matching line breaks: each match becomes replacement.
QString replaceDelimited(const QString &text, QStringView open, QStringView close, QStringView replacement);

// Where the tag pattern that starts at the "<" at position i ends, or -1 when it does not match
// there.
using TagMatcher = std::function<qsizetype(QStringView text, qsizetype i)>;

// Every match of matcher (tried at each "<", the next try after the end of a match) becomes
// replacement.
QString replaceTags(const QString &text, const TagMatcher &matcher, QStringView replacement);

// Whether text holds word at position at, without regard to case.
bool wordAt(QStringView text, qsizetype at, QLatin1String word);

} // namespace pelnor::html_scan
