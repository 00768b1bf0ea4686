#pragma once
// The scrolling view of the message rows. It turns the pointer into the list's gestures: a tap
// (with the modifiers held), a long press, a tap on a row's flag, a drag of rows, a sideways
// swipe of a row where the list allows it, and a pull down at the top to refresh; and the keys
// that walk the rows (Up, Down, Home, End, each with Shift to extend the selection).

#include "store/message_row.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>

#include <functional>
#include <optional>

class QDrag;
class QTimer;
class QVariantAnimation;

namespace pelnor {

class MessageListModel;
class MessageTileDelegate;
class Spinner;

class MessageListView : public QListView
{
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;
    static constexpr int kPullThreshold = 64;
    // A swipe acts once it has moved this share of the row's width.
    static constexpr double kSwipeShare = 0.4;

    enum class KeyMove { previous, next, first, last };

    explicit MessageListView(MessageListModel *model, QWidget *parent = nullptr);

    MessageListModel *messageModel() const { return m_model; }

    // Whether a row may be swiped now; asked when a gesture starts.
    void setSwipeAllowed(std::function<bool()> allowed) { m_swipeAllowed = std::move(allowed); }
    // Runs a drag; by default the platform's drag loop. The drag's data is the model's.
    using DragRunner = std::function<void(QDrag &drag)>;
    void setDragRunner(DragRunner runner) { m_dragRunner = std::move(runner); }

    // Replaces the rows and keeps the scroll offset over the reset, then moves it by `shift`
    // pixels (limited to the scroll range). No scroll notification goes out meanwhile.
    void setRowsKeepingOffset(const QList<MessageRow> &rows, int shift);
    // The rectangle (viewport coordinates) of a control of a row by its key; empty when the
    // row does not show that control or is not listed.
    QRect rectOfControl(const QString &key) const;

    // The swiped row and how far it has moved; none while no row is swiped.
    std::optional<qint64> swipedId() const { return m_swipeId; }
    int swipeOffset() const { return m_swipeOffset; }
    // The swiped row slides back into place.
    void slideBack();

    bool refreshing() const { return m_refreshing; }
    // The pull indicator stays while a refresh runs.
    void setRefreshing(bool refreshing);
    Spinner *pullIndicator() const { return m_pullIndicator; }

Q_SIGNALS:
    void rowTapped(int index, Qt::KeyboardModifiers modifiers);
    void rowLongPressed(int index);
    void flagTapped(int index);
    void rowSwiped(int index, bool towardsEnd);
    void refreshPulled();
    void keyMoved(KeyMove move, bool extend);
    // The list scrolled, or the wheel turned (also when it had nowhere to go).
    void scrolled();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class Gesture { none, pressed, swipe, pull, scroll, drag };

    void startDrag(const QModelIndex &index);
    void setSwipe(std::optional<qint64> id, int offset);
    void placePullIndicator(int distance);
    void syncSpinnerItem();
    void longPressed();
    QModelIndex rowIndexAt(const QPoint &pos) const;

    MessageListModel *m_model;
    MessageTileDelegate *m_delegate;
    std::function<bool()> m_swipeAllowed;
    DragRunner m_dragRunner;

    Gesture m_gesture = Gesture::none;
    QPersistentModelIndex m_pressIndex;
    QPoint m_pressPos;
    bool m_pressOnFlag = false;
    bool m_longPressDone = false;
    int m_scrollStart = 0;
    QTimer *m_longPress;

    std::optional<qint64> m_swipeId;
    int m_swipeOffset = 0;
    bool m_swipeActing = false;
    QVariantAnimation *m_slide = nullptr;

    bool m_refreshing = false;
    Spinner *m_pullIndicator;
    bool m_quiet = false;
};

} // namespace pelnor
