/*
 * Turns the colour tokens and a table of type values into what Qt uses: a font and colour per text
 * style, the application palette, and a style sheet whose placeholders are filled from the tokens.
 * apply installs all three on the application, and applyStyle and setVariant adjust single widgets
 * afterwards. Sizes are in logical pixels and are converted to points through the primary screen's
 * DPI, so a fractional size such as 33.6 is kept.
 */
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace pelnor {

namespace {

// One row of the type scale. size is in logical pixels, lineHeight is a multiple of the size, and
// letterSpacing is an absolute amount.
struct StyleValues {
    bool display; // Commissioner
    qreal size;
    int weight;
    qreal lineHeight;
    qreal letterSpacing;
    QRgb color;
};

StyleValues valuesOf(TextStyle style)
{
    using namespace theme;
    // Only bodySmall and labelSmall take the variant colour; every other style uses kOnSurface.
    constexpr QRgb variant = kOnSurfaceVariant;
    switch (style) {
    case TextStyle::displaySmall:
        // The display styles tighten letter spacing by 2 % of their size: 33.6 × 0.02 = 0.672, and
        // 18.4 × 0.02 = 0.368.
        return {true, 33.6, 800, 1.15, -0.672, kOnSurface};
    case TextStyle::headlineMedium:
        return {true, 25.6, 800, 1.15, -0.512, kOnSurface};
    case TextStyle::headlineSmall:
        return {true, 23.2, 800, 1.15, -0.464, kOnSurface};
    case TextStyle::titleLarge:
        return {true, 18.4, 800, 1.15, -0.368, kOnSurface};
    case TextStyle::titleMedium:
        return {false, 17, 600, 1.45, 0, kOnSurface};
    case TextStyle::titleSmall:
        return {false, 15, 600, 1.45, 0, kOnSurface};
    case TextStyle::bodyLarge:
        return {false, 17, 400, 1.45, 0, kOnSurface};
    case TextStyle::bodyMedium:
        return {false, 15, 400, 1.45, 0, kOnSurface};
    case TextStyle::bodySmall:
        return {false, 13, 400, 1.45, 0, variant};
    case TextStyle::labelLarge:
        return {false, 15, 600, 1.45, 0, kOnSurface};
    case TextStyle::labelMedium:
        return {false, 13, 600, 1.45, 0, kOnSurface};
    case TextStyle::labelSmall:
        return {false, 13, 500, 1.45, 0, variant};
    }
    // Reached only with a value outside the enum; it gives the bodyMedium values.
    return {false, 15, 400, 1.45, 0, kOnSurface};
}

QString hex(QRgb rgb)
{
    // HexRgb drops the alpha channel and gives #rrggbb for the style sheet.
    return QColor::fromRgba(rgb).name(QColor::HexRgb);
}

} // namespace

qreal pointSizeForPixels(qreal pixels)
{
    // 96 is used when there is no primary screen or the screen reports no positive DPI.
    qreal dpi = 96;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        if (screen->logicalDotsPerInchY() > 0)
            dpi = screen->logicalDotsPerInchY();
    }
    // For example, 13 pixels at 96 DPI gives 13 × 72 / 96 = 9.75 points, and at 144 DPI it gives
    // 6.5 points.
    return pixels * 72.0 / dpi;
}

const AppTheme &AppTheme::light()
{
    // A function-local static, built on first use and shared by every caller. The private
    // constructor keeps it the only instance.
    static const AppTheme theme;
    return theme;
}

QStringList AppTheme::families(const QString &brandFamily)
{
    // The colour emoji fonts come before the system's fallback, which would draw a typed emoji
    // from a monochrome symbol font.
    return {brandFamily, QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("Noto Sans SC"), QStringLiteral("Segoe UI Emoji"), QStringLiteral("Noto Color Emoji"),
            QStringLiteral("Apple Color Emoji"), QStringLiteral("sans-serif")};
}

TypeStyle AppTheme::style(TextStyle style) const
{
    const StyleValues values = valuesOf(style);
    // A fresh QFont rather than the application font, so no earlier setting carries into a style.
    QFont font;
    // The brand family leads the fallback list: Commissioner for display styles, Onest for the
    // rest.
    font.setFamilies(families(values.display ? QStringLiteral("Commissioner") : QStringLiteral("Onest")));
    font.setPointSizeF(pointSizeForPixels(values.size));
    // The table's weights, 400 to 800, are cast directly to QFont::Weight, which uses the same
    // numeric scale.
    font.setWeight(static_cast<QFont::Weight>(values.weight));
    // Only the display styles set spacing; the others keep the font's default.
    if (values.letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, values.letterSpacing);
    font.setStyleStrategy(QFont::PreferAntialias);
    // The pixel size and line height are returned too, because the point size alone does not carry
    // them.
    return TypeStyle{font, QColor::fromRgba(values.color), values.size, values.lineHeight};
}

QPalette AppTheme::palette() const
{
    using namespace theme;
    // Starts from a default QPalette; roles not set below keep their defaults.
    QPalette p;
    const QColor text = QColor::fromRgba(kOnSurface);
    p.setColor(QPalette::Window, QColor::fromRgba(kBackground));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor::fromRgba(kSurface));
    p.setColor(QPalette::AlternateBase, QColor::fromRgba(kSurfaceContainerHighest));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, QColor::fromRgba(kOnSurfaceVariant));
    p.setColor(QPalette::Button, QColor::fromRgba(kSurface));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor::fromRgba(kOnError));
    p.setColor(QPalette::Highlight, QColor::fromRgba(kPrimaryContainer));
    p.setColor(QPalette::HighlightedText, QColor::fromRgba(kOnPrimaryContainer));
    p.setColor(QPalette::Link, QColor::fromRgba(kSecondary));
    p.setColor(QPalette::LinkVisited, QColor::fromRgba(kSecondary));
    // Tooltips take the header colour with white text, the same as the QToolTip rule in the style
    // sheet.
    p.setColor(QPalette::ToolTipBase, QColor::fromRgba(kHeader));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Light, QColor::fromRgba(kSurface));
    p.setColor(QPalette::Midlight, QColor::fromRgba(kOutlineVariant));
    p.setColor(QPalette::Mid, QColor::fromRgba(kOutline));
    p.setColor(QPalette::Dark, QColor::fromRgba(kOnSurfaceVariant));
    p.setColor(QPalette::Shadow, QColor::fromRgba(kOnSurface));
    const QColor disabled = QColor::fromRgba(kOnSurfaceVariant).lighter(150);
    // setColor without a group fills every group, so only these three roles get a separate
    // disabled colour. It is the same lightened variant colour that %disabledText gets.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabled);
    return p;
}

QString AppTheme::styleSheet() const
{
    using namespace theme;
    // Sizes in whole pixels: the style sheet's lengths are integers. Fonts are not set here, so
    // that every widget keeps the QFont (with its fractional size) that the type scale gives it.
    // A focus ring takes its width from the padding, so a focused button keeps its size and text;
    // it is the only focus sign (no square focus frame of the system style inside the pill).
    QString sheet = QStringLiteral(R"(
QToolTip { background: %header; color: white; border: none; padding: 4px 8px; }

QPushButton {
    min-height: 24px; padding: 8px 20px; border-radius: 20px;
    background: %surface; color: %onSurface; border: 1px solid %outline; outline: none;
}
QPushButton:focus { border: 2px solid %secondary; padding: 7px 19px; }
QPushButton:disabled { color: %disabledText; border-color: %outlineVariant; }
QPushButton[variant="filled"] { background: %primary; color: %onPrimary; border: none; }
QPushButton[variant="filled"]:hover { background: %primaryHover; }
QPushButton[variant="filled"]:pressed { background: %primaryPressed; }
QPushButton[variant="filled"]:focus { border: 2px solid %secondary; padding: 6px 18px; }
QPushButton[variant="filled"]:disabled { background: %outlineVariant; color: %disabledText; }
QPushButton[variant="danger"] { background: %error; color: %onError; border: none; }
QPushButton[variant="danger"]:hover { background: %errorHover; }
QPushButton[variant="danger"]:focus { border: 2px solid %onSurface; padding: 6px 18px; }
QPushButton[variant="outlined"] { background: transparent; color: %secondary; border: 1px solid %outline; }
QPushButton[variant="outlined"]:hover { background: %focus; }
QPushButton[variant="outlined"]:focus { border: 2px solid %secondary; padding: 7px 19px; }
QPushButton[variant="text"] { background: transparent; color: %secondary; border: none; padding: 8px 12px; }
QPushButton[variant="text"]:hover { background: %focus; }
QPushButton[variant="text"]:focus { background: %focus; }
QPushButton[variant="chip"] {
    background: %surface; color: %onSurface; border: 1px solid %outline;
    border-radius: 16px; padding: 4px 14px; min-height: 22px;
}
QPushButton[variant="chip"]:checked { background: %primaryContainer; border-color: %secondary; }
QPushButton[variant="chip"]:focus { border: 2px solid %secondary; padding: 3px 13px; }

QToolButton { background: transparent; border: none; border-radius: 20px; padding: 8px; }
QToolButton:hover { background: %focus; }
QToolButton:focus { background: %focus; }
QToolButton:pressed { background: %focusStrong; }
QToolButton[onDark="true"]:hover { background: rgba(255, 255, 255, 30); }
QToolButton[onDark="true"]:focus { background: rgba(255, 255, 255, 40); }

QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QComboBox {
    background: %surface; color: %onSurface; border: 1px solid %outline;
    border-radius: 8px; padding: 9px 11px;
    selection-background-color: %primaryContainer; selection-color: %onSurface;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QComboBox:focus {
    border: 2px solid %secondary; padding: 8px 10px;
}
QLineEdit[invalid="true"] { border: 2px solid %error; padding: 8px 10px; }
QComboBox { combobox-popup: 0; }
QComboBox QAbstractItemView {
    background: %surface; color: %onSurface; border: 1px solid %outline; border-radius: 8px;
    padding: 4px; outline: none;
}
QComboBox QAbstractItemView::item { padding: 7px 8px; border-radius: 4px; min-height: 22px; }
QComboBox QAbstractItemView::item:selected, QComboBox QAbstractItemView::item:hover {
    background: %primaryContainer; color: %onSurface;
}

QFrame[card="true"] { background: %surface; border: 1px solid %outlineVariant; border-radius: 24px; }
QDialog { background: %surface; }

QListView, QListWidget, QTreeView {
    background: %surface; border: none; outline: none;
    selection-background-color: %primaryContainer; selection-color: %onSurface;
}
QListView::item:hover, QListWidget::item:hover { background: %highest; }
QListView::item:disabled, QListWidget::item:disabled { color: %disabledText; }

QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: %outline; border-radius: 3px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:horizontal { background: %outline; border-radius: 3px; min-width: 24px; }
QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; }
QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal { background: transparent; }
)");
    // Placeholders that share a prefix with a shorter one come first, because replace works on
    // plain substrings: %primaryContainer, %primaryPressed and %primaryHover before %primary,
    // %errorHover before %error, %outlineVariant before %outline, and %focusStrong before %focus.
    // In the other order, %primary would be replaced inside %primaryHover and leave a stray Hover
    // after the colour.
    const QList<std::pair<QString, QString>> values = {
        {QStringLiteral("%primaryContainer"), hex(kPrimaryContainer)},
        {QStringLiteral("%primaryPressed"), QColor::fromRgba(kPrimary).darker(120).name()},
        {QStringLiteral("%primaryHover"), QColor::fromRgba(kPrimary).darker(108).name()},
        {QStringLiteral("%primary"), hex(kPrimary)},
        {QStringLiteral("%onPrimary"), hex(kOnPrimary)},
        {QStringLiteral("%secondary"), hex(kSecondary)},
        {QStringLiteral("%errorHover"), QColor::fromRgba(kError).darker(110).name()},
        {QStringLiteral("%error"), hex(kError)},
        {QStringLiteral("%onError"), hex(kOnError)},
        {QStringLiteral("%surface"), hex(kSurface)},
        {QStringLiteral("%onSurface"), hex(kOnSurface)},
        {QStringLiteral("%highest"), hex(kSurfaceContainerHighest)},
        {QStringLiteral("%outlineVariant"), hex(kOutlineVariant)},
        {QStringLiteral("%outline"), hex(kOutline)},
        {QStringLiteral("%header"), hex(kHeader)},
        {QStringLiteral("%disabledText"), QColor::fromRgba(kOnSurfaceVariant).lighter(150).name()},
        {QStringLiteral("%focusStrong"), QStringLiteral("rgba(8, 114, 102, 50)")},
        {QStringLiteral("%focus"), QStringLiteral("rgba(8, 114, 102, 31)")},
    };
    // Each placeholder is replaced everywhere it occurs, in list order.
    for (const auto &[name, value] : values)
        sheet.replace(name, value);
    return sheet;
}

void AppTheme::apply(QApplication &app) const
{
    app.setPalette(palette());
    // bodyMedium becomes the default font of every widget that has no font of its own.
    app.setFont(font(TextStyle::bodyMedium));
    app.setStyleSheet(styleSheet());
}

void AppTheme::applyStyle(QWidget *widget, TextStyle textStyle) const
{
    const TypeStyle s = style(textStyle);
    widget->setFont(s.font);
    // Starts from the widget's own palette so its other roles stay. Both WindowText and Text are
    // set, so labels and text-editing widgets alike take the colour.
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, s.color);
    p.setColor(QPalette::Text, s.color);
    widget->setPalette(p);
}

void AppTheme::setVariant(QWidget *widget, const QString &variant)
{
    // Changing a dynamic property does not re-evaluate the style sheet selectors by itself;
    // unpolish and polish make the [variant=...] rules apply at once.
    widget->setProperty("variant", variant);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace pelnor
