#pragma once
// The width-adaptive frame of the mail window: the header with its actions, the folder, list and
// message panes side by side or stacked, the folder drawer, the status strip at the bottom. The
// panes are made once by the owner and only moved between arrangements (reparented, never
// rebuilt), so scroll positions, subscriptions and typed search text survive a resize.

#include "ui/common/shell_layout.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace pelnor {

class AppHeader;
class IconButton;

class AdaptiveShell : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kFolderWidth = 264;
    static constexpr int kListWidth = 380;

    // Takes the four widgets.
    AdaptiveShell(QWidget *statusBar, QWidget *folderPane, QWidget *listPane, QWidget *messagePane,
                  QWidget *parent = nullptr);

    // The header's controls at the right, in order; the frame takes them.
    void setActions(const QList<QWidget *> &actions);
    void setMessageOpen(bool open);
    bool messageOpen() const { return m_messageOpen; }
    // What the back button and a back request do while a message is open in one pane.
    void setOnBack(std::function<void()> onBack) { m_onBack = std::move(onBack); }

    ShellLayout layoutNow() const { return ShellLayout::forWidth(width()); }
    AppHeader *header() const { return m_header; }
    QWidget *folderPane() const { return m_folderPane; }
    QWidget *listPane() const { return m_listPane; }
    QWidget *messagePane() const { return m_messagePane; }

    bool drawerOpen() const;
    void openDrawer();
    void closeDrawer();

    // A back request of the page: true when it closed the open message (one pane only).
    bool handleBack();

    // The frame around a widget, or null.
    static AdaptiveShell *around(const QWidget *widget);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void arrange();
    void placeBody();
    void retranslate();

    AppHeader *m_header;
    QWidget *m_body;
    QWidget *m_statusBar;
    QWidget *m_folderPane;
    QWidget *m_listPane;
    QWidget *m_messagePane;
    QWidget *m_leftDivider;
    QWidget *m_rightDivider;
    QWidget *m_drawer;      // the scrim over the body
    QWidget *m_drawerSheet; // the folder pane's holder inside it
    IconButton *m_foldersButton;
    IconButton *m_backButton;
    bool m_messageOpen = false;
    std::function<void()> m_onBack;
    std::optional<ShellLayout> m_arranged;
};

} // namespace pelnor
