#pragma once
// The one visual theme: colour tokens, the twelve type styles, the palette and the application
// style sheet. Widgets take their looks from here; nothing else hard-codes a brand colour.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStringList>

class QApplication;
class QWidget;

namespace pelnor {

namespace theme {
// Colour scheme by role.
inline constexpr QRgb kPrimary = 0xFF46E0CC;
inline constexpr QRgb kOnPrimary = 0xFF182B3A;
inline constexpr QRgb kSecondary = 0xFF087266;
inline constexpr QRgb kOnSecondary = 0xFFFFFFFF;
inline constexpr QRgb kTertiary = 0xFFFF8A3D;
inline constexpr QRgb kOnTertiary = 0xFF182B3A;
inline constexpr QRgb kError = 0xFFC2362B;
inline constexpr QRgb kOnError = 0xFFFFFFFF;
inline constexpr QRgb kErrorContainer = 0xFFFDE5E2;
inline constexpr QRgb kOnErrorContainer = 0xFFC2362B;
inline constexpr QRgb kPrimaryContainer = 0xFFD5F7F2;
inline constexpr QRgb kOnPrimaryContainer = 0xFF182B3A;
inline constexpr QRgb kSurface = 0xFFFFFFFF;
inline constexpr QRgb kOnSurface = 0xFF182B3A;
inline constexpr QRgb kSurfaceContainerHighest = 0xFFF4F7F8;
inline constexpr QRgb kOnSurfaceVariant = 0xFF4B5E6B;
inline constexpr QRgb kOutline = 0xFFC9D5DA;
inline constexpr QRgb kOutlineVariant = 0xFFDCE4E7;
// Page background and dividers (1 pixel).
inline constexpr QRgb kBackground = 0xFFF4F7F8;
inline constexpr QRgb kDivider = 0xFFDCE4E7;
// Header bars, transient bars, and the disc behind the header mascot.
inline constexpr QRgb kHeader = 0xFF1F5470;
inline constexpr QRgb kHeaderMascotDisc = 0xFF22607F;
// Keyboard focus: the secondary colour at 12 % opacity.
inline constexpr QRgb kFocus = 0x1F087266;

inline constexpr int kCardRadius = 24;
inline constexpr int kFieldRadius = 8;
inline constexpr int kBarRadius = 14;
} // namespace theme

enum class TextStyle {
    displaySmall,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};

struct TypeStyle {
    QFont font;
    QColor color;
    qreal pixelSize = 0;  // logical pixels, fractions kept
    qreal lineHeight = 0; // multiple of the size, for wrapping text
};

class AppTheme
{
public:
    // The program's only theme.
    static const AppTheme &light();

    // Families in fallback order: the brand family first, then the fonts for Chinese text.
    static QStringList families(const QString &brandFamily);

    TypeStyle style(TextStyle style) const;
    QFont font(TextStyle style) const { return this->style(style).font; }
    QColor color(TextStyle style) const { return this->style(style).color; }

    QPalette palette() const;
    QString styleSheet() const;

    // Palette, style sheet and body-medium as the default font.
    void apply(QApplication &app) const;
    // Gives the widget the style's font and text colour.
    void applyStyle(QWidget *widget, TextStyle style) const;

    // Which look a button takes from the style sheet ("filled", "outlined", "text", "danger").
    static void setVariant(QWidget *widget, const QString &variant);

private:
    AppTheme() = default;
};

// A point size that shows `pixels` logical pixels at the primary screen's logical DPI (a QFont
// pixel size would round 33.6 to 34).
qreal pointSizeForPixels(qreal pixels);

} // namespace pelnor
