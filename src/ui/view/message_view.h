#pragma once
// The reading pane: follows the mailbox service's open message and shows one of four states
// (nothing open, loading, failed with retry, the message), in one column at most 1500 pixels
// wide that scrolls as a whole: the action row, then the header, the attachments and the body.
//
// Header and body are selectable and copyable each on its own (widgets keep one selection
// each). The reply buttons only emit the request signals below: whoever places the pane connects
// them to the composer.

#include "store/message_row.h"
#include "ui/view/message_body.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace pelnor {

class AttachmentBox;
class FileDialogs;
class MailboxService;
class MessageActionBar;
class ReplyBar;

class MessageView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxColumnWidth = 1500;

    // Follows the mailbox service once the view sits in a tree with a screen context.
    explicit MessageView(QWidget *parent = nullptr);
    ~MessageView() override;

    // The save and folder dialogs (the system's by default; the view does not own them).
    void setFileDialogs(FileDialogs *dialogs);
    // How bodies are prepared (prepareMailBodyAsync by default).
    void setBodyPreparer(MessageBody::Preparer prepare);

    // The parts shown now (null when not shown), for the window and for tests.
    MessageBody *body() const { return m_body; }
    AttachmentBox *attachments() const { return m_attachments; }
    MessageActionBar *actionBar() const { return m_actionBar; }
    QScrollArea *scrollArea() const { return m_scroll; }

    // The header block of a row: subject, sender and date, To and Cc, each cut to a bounded length.
    static QWidget *makeHeader(const MessageRow &row);

Q_SIGNALS:
    // Hooks for the composer: "Reply" / "Reply all", "Forward", "Continue writing".
    void replyRequested(MessageRow row, bool all);
    void forwardRequested(MessageRow row);
    void editDraftRequested(MessageRow row);

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class State { empty, loading, failed, shown };

    bool follow();
    void rebuild();
    void clearPage();
    void showActions(const MessageRow &row);
    void reloadRow();
    void arrangeActions();

    QPointer<MailboxService> m_mailbox;
    FileDialogs *m_dialogs;
    MessageBody::Preparer m_prepare;

    QScrollArea *m_scroll;
    QVBoxLayout *m_column;
    QWidget *m_page = nullptr;
    QWidget *m_actions = nullptr;
    QBoxLayout *m_actionsLine = nullptr;
    QWidget *m_actionsSeparator = nullptr;
    QBoxLayout *m_separatorColumn = nullptr;
    ReplyBar *m_replyBar = nullptr;
    MessageActionBar *m_actionBar = nullptr;
    MessageBody *m_body = nullptr;
    AttachmentBox *m_attachments = nullptr;

    // What the page shows now.
    State m_state = State::empty;
    std::optional<qint64> m_rowId;
    int m_errorKind = -1;
    std::optional<MessageContent> m_content;
    // The action row's field row and the row it works on (followed through the store).
    std::optional<MessageRow> m_fieldRow;
    std::optional<MessageRow> m_actionRow;
    quint64 m_reloadTicket = 0;
};

} // namespace pelnor
