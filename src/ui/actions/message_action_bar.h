#pragma once
// The row of action buttons for one message (reading pane) or the selected messages (list);
// which buttons show depends on the rows' common folder role. Follows the mailbox service.

#include "store/message_row.h"
#include "ui/common/icons.h"

#include <QCoroTask>

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace pelnor {

class FlowLayout;
class IconButton;
class MailboxService;

class MessageActionBar : public QWidget
{
    Q_OBJECT
public:
    // The buttons appear once the bar sits in a tree that has a screen context.
    explicit MessageActionBar(QWidget *parent = nullptr);

    void setMessages(QList<MessageRow> rows);
    QList<MessageRow> messages() const { return m_rows; }
    // Called after a closing button's action returned true.
    void setOnDone(std::function<void()> onDone) { m_onDone = std::move(onDone); }

    // Keys of the buttons shown now, in order.
    QStringList buttonKeys() const;

    // One row: buttons that do not fit give way to a "more" button whose menu holds them
    // (the list's selection bar); otherwise the bar wraps onto further lines.
    void setOneRow(bool oneRow);
    // Keys of the buttons moved into the "more" menu at the current width, in order.
    QStringList overflowKeys() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    using Run = std::function<QCoro::Task<bool>(QWidget *context, QList<MessageRow> rows)>;

    void rebuild();
    bool follow();
    void addButton(const QString &key, IconName icon, const QString &tip, bool danger, bool closes, Run run);
    void fitRow();
    int rowWidth() const;
    void showOverflow();

    QList<MessageRow> m_rows;
    std::function<void()> m_onDone;
    QPointer<MailboxService> m_mailbox;
    FlowLayout *m_flow;
    bool m_oneRow = false;
    QList<IconButton *> m_buttons;
    QPointer<IconButton> m_more;
};

} // namespace pelnor
