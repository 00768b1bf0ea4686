#pragma once
// A pill-shaped choice or tag; checkable chips mark the chosen one. Chips usually sit in a
// FlowLayout.

#include <QPushButton>

namespace pelnor {

class Chip : public QPushButton
{
    Q_OBJECT
public:
    explicit Chip(const QString &text = {}, QWidget *parent = nullptr);
};

} // namespace pelnor
