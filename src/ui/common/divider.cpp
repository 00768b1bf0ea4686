#include "ui/common/divider.h"

#include "ui/theme/app_theme.h"

#include <QPalette>

namespace pelnor {

QFrame *makeDivider(QWidget *parent, Qt::Orientation orientation)
{
    auto *line = new QFrame(parent);
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    // The palette, not a style sheet: a page's own sheet would otherwise have to repeat the rule.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(theme::kDivider));
    line->setPalette(palette);
    return line;
}

} // namespace pelnor
