#pragma once
// The mail window before any mailbox is connected: the header with the settings gear over the
// empty mascot, "Add your email, and I'll show your messages" and the "Add email" button.

#include <QWidget>

#include <functional>

class QPushButton;

namespace pelnor {

class AppHeader;
class EmptyState;

class FirstRun : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal kMascotSize = 160;

    explicit FirstRun(std::function<void()> onAdd, QWidget *parent = nullptr);

    AppHeader *header() const { return m_header; }
    EmptyState *emptyState() const { return m_empty; }
    QPushButton *addButton() const { return m_add; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    std::function<void()> m_onAdd;
    AppHeader *m_header;
    EmptyState *m_empty;
    QPushButton *m_add;
};

} // namespace pelnor
