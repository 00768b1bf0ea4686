#pragma once
// The tray's texts and its picture: the brand icon with a red badge counting unread messages.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace pelnor {

class AppLocalizations;

inline constexpr int kTrayIconSize = 32;
inline constexpr unsigned kTrayBadgeColor = 0xE5483B;

// The product name below 1, else the catalogue's unread tooltip with the exact count.
QString trayTooltipText(const AppLocalizations &l10n, qint64 count);
// None below 1, the decimal count below 100, "99+" from 100 on.
std::optional<QString> trayBadgeText(qint64 count);

// The 32 x 32 picture for the count over the brand picture.
QImage renderTrayImage(qint64 count);
// The same over the given picture; over a plain disc when it is null.
QImage renderTrayImage(qint64 count, const QImage &brand);
// The same as PNG bytes; empty when encoding failed.
QByteArray renderTrayIconPng(qint64 count);
// "data:image/png;base64," and the Base64 of those bytes.
QString renderTrayIcon(qint64 count);
QString trayIconDataText(const QByteArray &png);

} // namespace pelnor
