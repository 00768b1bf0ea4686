#pragma once
// The XML of a Windows toast: a generic binding with the title and the body as texts, and the
// payload as the launch argument. Texts from mail are escaped, so they cannot add elements or
// attributes, and characters XML 1.0 forbids are dropped, so the toast always loads.

#include <QString>

#include <optional>

namespace pelnor {

QString toastXml(const QString &title, const QString &body, const std::optional<QString> &launch);

// The text with & < > " ' escaped and the characters XML 1.0 forbids left out.
QString xmlEscaped(const QString &text);

} // namespace pelnor
