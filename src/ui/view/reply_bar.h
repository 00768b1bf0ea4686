#pragma once
// The reply buttons of the reading pane: "Continue writing" for a draft, else "Reply", "Reply
// all" and "Forward". The buttons only ask: whoever shows the pane connects the requests to the
// composer.

#include "store/message_row.h"

#include <QWidget>

class QHBoxLayout;

namespace pelnor {

class ReplyBar : public QWidget
{
    Q_OBJECT
public:
    explicit ReplyBar(QWidget *parent = nullptr);

    // Shows the buttons for the row's folder role (known once the folders are loaded).
    void setRow(const MessageRow &row);
    MessageRow row() const { return m_row; }

Q_SIGNALS:
    void replyRequested(MessageRow row, bool all);
    void forwardRequested(MessageRow row);
    void editDraftRequested(MessageRow row);

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();

    MessageRow m_row;
    bool m_hasRow = false;
    bool m_draft = false;
    QHBoxLayout *m_layout;
};

} // namespace pelnor
