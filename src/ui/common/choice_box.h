#pragma once

#include <QComboBox>

namespace pelnor {

// A drop-down choice with the icon font's arrow. Left to the base style, the drop-down part is a
// button frame in the palette's shadow colour that shows in the rounded corner.
class ChoiceBox : public QComboBox
{
    Q_OBJECT
public:
    explicit ChoiceBox(QWidget *parent = nullptr);

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace pelnor
