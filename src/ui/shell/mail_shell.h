#pragma once
// The mail window while a mailbox is connected: the folder panel, the outbox bar over the message
// list and the message view in the width-adaptive frame with the status strip, under the header
// with Write, Add mailbox, Check mail and the settings gear. The panes are made once here and
// only moved between arrangements. Starts the mailbox service the first time one is made.

#include <QPointer>
#include <QWidget>

namespace pelnor {

class AdaptiveShell;
class FolderPanel;
class HeaderAction;
class MailboxService;
class MessageList;
class MessageView;
class OutboxBar;
class StatusBar;
class UiServices;

class MailShell : public QWidget
{
    Q_OBJECT
public:
    // The services must outlive the shell.
    explicit MailShell(UiServices &services, QWidget *parent = nullptr);
    ~MailShell() override;

    AdaptiveShell *frame() const { return m_frame; }
    FolderPanel *folderPanel() const { return m_folders; }
    QWidget *listPane() const { return m_listPane; }
    MessageList *messageList() const { return m_list; }
    MessageView *messageView() const { return m_view; }
    StatusBar *statusBar() const { return m_status; }
    HeaderAction *writeAction() const { return m_write; }
    HeaderAction *addAction() const { return m_add; }
    HeaderAction *refreshAction() const { return m_refresh; }

    // A back request of the page: true when it closed the message open in the one-pane layout.
    bool handleBack();
    // Closes the folder drawer when it is open, then opens the add-account page.
    void openAddAccount();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void follow();
    void placeActions();
    void retranslate();
    void openAccountSettings(const QString &accountId);

    UiServices &m_services;
    MailboxService &m_mailbox;
    FolderPanel *m_folders;
    QWidget *m_listPane;
    OutboxBar *m_outbox;
    MessageList *m_list;
    MessageView *m_view;
    StatusBar *m_status;
    AdaptiveShell *m_frame;
    HeaderAction *m_write;
    HeaderAction *m_add;
    HeaderAction *m_refresh;
};

} // namespace pelnor
