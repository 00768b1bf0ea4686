#pragma once
// One row of the folder panel's tree: a button with a selected state that opens the folder menu
// and takes the message rows dropped on it.

#include "store/local_folder.h"
#include "store/message_row.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>

#include <optional>

class QMimeData;
class QTimer;

namespace pelnor {

class FolderPanel;
class IconButton;

// One folder row: a button with a selected state, a drop target when the folder takes drops.
class FolderRow : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kHeight = 40;

    FolderRow(FolderPanel *panel, LocalFolder folder, bool selected, bool hasChildren,
              bool collapsed, QWidget *parent);

    const LocalFolder &folder() const { return m_folder; }
    bool isSelected() const { return m_selected; }
    bool dragHovering() const { return m_dragOver; }
    // The row takes drops of message rows (it is selectable).
    bool takesDrops() const { return m_takesDrops; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void tapped();
    void toggleRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    std::optional<QList<MessageRow>> acceptable(const QMimeData *data) const;
    void updateMenuButton();
    void longPress();

    QPointer<FolderPanel> m_panel;
    LocalFolder m_folder;
    bool m_selected;
    bool m_takesDrops;
    bool m_hovered = false;
    bool m_dragOver = false;
    bool m_longPressed = false;
    IconButton *m_menuButton = nullptr;
    IconButton *m_expandButton = nullptr;
    QWidget *m_endGap = nullptr;
    QTimer *m_pressTimer = nullptr;
};

} // namespace pelnor
