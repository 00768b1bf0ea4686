#pragma once
// The one-pixel line in the theme's divider colour between parts of a screen. A horizontal one
// takes its layout's width, a vertical one the height it is given.

#include <QFrame>

namespace pelnor {

QFrame *makeDivider(QWidget *parent, Qt::Orientation orientation = Qt::Horizontal);

} // namespace pelnor
