/*
 * Sets up a push button with the medium label font, a pointing-hand cursor and the theme's "chip"
 * variant.
 */
#include "ui/common/chip.h"

#include "ui/theme/app_theme.h"

namespace pelnor {

Chip::Chip(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setFont(AppTheme::light().font(TextStyle::labelMedium));
    setCursor(Qt::PointingHandCursor);
    AppTheme::setVariant(this, QStringLiteral("chip"));
}

} // namespace pelnor
