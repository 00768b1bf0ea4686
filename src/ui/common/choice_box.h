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
    // The width the box asks for when there is room, at least its contents' width.
    void setPreferredWidth(int width);
    QSize sizeHint() const override;
    // Narrower than its contents where the window allows no more: the choice is elided.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_preferredWidth = 0;
};

} // namespace pelnor
