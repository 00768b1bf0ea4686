#pragma once
// Two widgets on one line, the main one taking the free width and the side one at the right,
// while the line holds the main widget's narrowest form beside the side one; below the main
// widget, at the left, where it does not. The main widget's height may follow its width.
// With the side first, the side widget stands at the left of the main one, or above it.

#include <QWidget>

namespace pelnor {

class SideBySide final : public QWidget
{
public:
    // Takes both widgets as children.
    SideBySide(QWidget *main, QWidget *side, int gap, QWidget *parent = nullptr);

    bool isStacked() const { return stacked(width()); }
    void setSideFirst(bool first);
    // The room between the two when one is above the other.
    void setStackGap(int gap);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QSize sideHint() const;
    bool stacked(int width) const;
    int mainHeight(int width) const;
    int sideHeight(int width) const;
    void place();

    QWidget *m_main;
    QWidget *m_side;
    int m_gap;
    int m_stackGap;
    bool m_sideFirst = false;
};

} // namespace pelnor
