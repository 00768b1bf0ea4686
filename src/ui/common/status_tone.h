#pragma once
// The colour sets of the status boxes, as opaque RGB.

#include <QColor>

namespace pelnor {

struct PnStatusTone {
    QRgb foreground; // text
    QRgb background; // the box
    QRgb accent;     // the icon

    // Mail errors and failed operations.
    static constexpr PnStatusTone error() { return {0xFFC2362B, 0xFFFDE5E2, 0xFFE5483B}; }
    // Information: the offline notice, the banner over blocked pictures.
    static constexpr PnStatusTone neutral() { return {0xFF4B5E6B, 0xFFEEF2F4, 0xFF6B7F8C}; }
    // Confirmations such as "Saved".
    static constexpr PnStatusTone success() { return {0xFF087266, 0xFFE3FAF6, 0xFF0E9A87}; }
    // Notices the user should act on.
    static constexpr PnStatusTone warning() { return {0xFFA3400A, 0xFFFFE4D2, 0xFFE8691C}; }

    QColor foregroundColor() const { return QColor::fromRgb(foreground); }
    QColor backgroundColor() const { return QColor::fromRgb(background); }
    QColor accentColor() const { return QColor::fromRgb(accent); }

    friend constexpr bool operator==(const PnStatusTone &, const PnStatusTone &) = default;
};

} // namespace pelnor
