#pragma once
// Two widgets on one line, the main one taking the free width and the side one at the right,
// while the line holds the main widget's narrowest form beside the side one; below the main
// widget, at the left, where it does not. The main widget's height may follow its width.

#include <QWidget>

namespace pelnor {

class SideBySide final : public QWidget
{
public:
    // Takes both widgets as children.
    SideBySide(QWidget *main, QWidget *side, int gap, QWidget *parent = nullptr);

    bool isStacked() const { return stacked(width()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool stacked(int width) const;
    int mainHeight(int width) const;
    int sideHeight(int width) const;
    void place();

    QWidget *m_main;
    QWidget *m_side;
    int m_gap;
};

} // namespace pelnor
