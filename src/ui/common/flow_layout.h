#pragma once
// A layout that places its items left to right and wraps onto further lines when they do not
// fit; its height follows its width. Optionally, once they do not all fit on one line, each item
// takes a line of its own, so that a row of buttons never regroups with the length of its texts.
// An item whose widget has the property "flowOutdent" (pixels) begins a line that much further
// left, within the layout's rectangle: a text button's padding, so that its text lines up with
// the edge of the button above it. With the alignment Qt::AlignRight each line ends at the right
// edge (the outdent does not apply).

#include <QLayout>
#include <QList>
#include <QWidget>

namespace pelnor {

class FlowLayout : public QLayout
{
    Q_OBJECT
public:
    explicit FlowLayout(QWidget *parent = nullptr, int hSpacing = 8, int vSpacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;

    void setStackWhenWrapped(bool stack) { m_stackWhenWrapped = stack; invalidate(); }

    int horizontalSpacing() const { return m_hSpacing; }
    int verticalSpacing() const { return m_vSpacing; }

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int arrange(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_hSpacing;
    int m_vSpacing;
    bool m_stackWhenWrapped = false;
};

// Marks a button of the theme's "text" variant (12 pixels of padding at each side) to begin its
// lines by that padding further left.
inline void outdentTextButton(QWidget *button)
{
    button->setProperty("flowOutdent", 12);
}

} // namespace pelnor
