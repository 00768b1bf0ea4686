#pragma once
// The mascot in the header bar: a round picture on the disc colour, cropped to fill. Hidden from
// assistive technologies. Keeps its size when the picture is missing.

#include <QWidget>

namespace pelnor {

class HeaderMascot : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char *kPicture = "assets/mascot/pelnor-nobg.webp";

    explicit HeaderMascot(int size, QWidget *parent = nullptr);

    int diameter() const { return m_size; }
    void setDiameter(int size);
    QColor color() const;

    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_size;
};

} // namespace pelnor
