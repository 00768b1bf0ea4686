#pragma once
// The one-line strip at the bottom of the main window: a coloured dot and what the mailbox is
// doing, first of: checking, offline, an account not checked, ready, the time of the last check.

#include <QColor>
#include <QWidget>

namespace pelnor {

class ElidedLabel;
class MailboxService;

class StatusBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 34;

    explicit StatusBar(QWidget *parent = nullptr);

    QString text() const;
    QColor dotColor() const { return m_dot; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    MailboxService *m_mailbox = nullptr;
    QWidget *m_dotWidget = nullptr;
    ElidedLabel *m_text = nullptr;
    QColor m_dot;
};

} // namespace pelnor
