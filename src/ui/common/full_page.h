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
