#pragma once
// A full-screen page pushed over the mail window: the header with a back button and no actions
// (compact in the one-pane layout) over one vertically scrolling column at most 640 wide,
// centred at the top.

#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace pelnor {

class AppHeader;
class IconButton;

class FullPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 640;
    // Below this page width the cards (frames with the "card" property) keep less white at their
    // sides, so that the narrowest window has room for a long word beside a switch.
    static constexpr int kNarrowPage = 360;
    static constexpr int kCardSide = 20;
    static constexpr int kNarrowCardSide = 12;
    // Gives every card under the root the side padding for the page's width.
    static void fitCards(QWidget *root, int pageWidth);

    explicit FullPage(QWidget *parent = nullptr);

    AppHeader *header() const { return m_header; }
    IconButton *backButton() const { return m_back; }
    // Where the page puts its content, top to bottom.
    QVBoxLayout *column() const { return m_column; }
    QWidget *columnWidget() const { return m_columnWidget; }
    QScrollArea *scrollArea() const { return m_scroll; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    AppHeader *m_header;
    IconButton *m_back;
    QScrollArea *m_scroll;
    QWidget *m_columnWidget;
    QVBoxLayout *m_column;
};

} // namespace pelnor
