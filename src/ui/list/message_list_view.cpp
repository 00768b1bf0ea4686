/*
 * Shows MessageListModel in a QListView and turns raw mouse and touch input into the list's
 * gestures: tap, flag tap, long press, sideways swipe, pull to refresh, touch scroll and drag,
 * each reported by a signal with the row index. A press records where it landed and whether it hit
 * the flag. The first move past the drag distance picks one gesture, and the release finishes it.
 * The swipe's id and offset are mirrored into the tile delegate, which draws them, and after
 * rowSwiped the row stays at its offset until slideBack runs. The view also lets the owner replace
 * rows without moving the content, and places a spinner widget on the spinner item.
 */
#include "ui/list/message_list_view.h"

#include "l10n/l10n.h"
#include "l10n/list_texts.h"
#include "ui/common/progress.h"
#include "ui/list/message_list_model.h"
#include "ui/list/message_tile.h"
#include "ui/theme/app_theme.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

namespace pelnor {

namespace {

// The dark rounded label under the pointer during a drag.
QPixmap dragLabel(const QString &text, qreal ratio)
{
    // The text is measured in the light theme's labelLarge font and elided at 280 px, with 14 px
    // of padding on each side and 8 px above and below.
    const QFont font = AppTheme::light().font(TextStyle::labelLarge);
    const QFontMetrics metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, 280);
    const QSize size(metrics.horizontalAdvance(shown) + 28, metrics.height() + 16);
    // The pixmap is sized in device pixels and tagged with the ratio so it draws sharply at its
    // logical size. For example, a 100x30 label at ratio 2 is 200x60 pixels.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(theme::kHeader));
    painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 10, 10);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter | Qt::TextSingleLine, shown);
    return pixmap;
}

} // namespace

MessageListView::MessageListView(MessageListModel *model, QWidget *parent)
    : QListView(parent),
      m_model(model),
      m_delegate(new MessageTileDelegate(this)),
      m_longPress(new QTimer(this)),
      m_pullIndicator(new Spinner(24, viewport()))
{
    setModel(model);
    setItemDelegate(m_delegate);
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Clicks never select through the view; selection lives in the model and goes through the
    // gesture signals.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // One wheel or arrow step scrolls half a tile.
    verticalScrollBar()->setSingleStep(MessageTile::kHeight / 2);
    m_pullIndicator->hide();
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(kLongPressMs);
    connect(m_longPress, &QTimer::timeout, this, &MessageListView::longPressed);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // m_quiet is set while setRowsKeepingOffset restores the offset, so that move is not
        // reported as a scroll.
        if (!m_quiet)
            Q_EMIT scrolled();
    });
    // A reset drops index widgets and an insert may add the spinner item, so the spinner's widget
    // is placed again after either.
    connect(model, &QAbstractItemModel::rowsInserted, this, &MessageListView::syncSpinnerItem);
    connect(model, &QAbstractItemModel::modelReset, this, &MessageListView::syncSpinnerItem);
    // By default the drag runs its nested exec loop; the runner is a member, so this step can be
    // swapped.
    m_dragRunner = [](QDrag &drag) { drag.exec(Qt::MoveAction); };
}

// shift is in pixels and is added to the old offset, then clamped to the new range. For example,
// with offset 300 and a shift of two tile heights when two rows arrive above, the same rows stay
// in view.
void MessageListView::setRowsKeepingOffset(const QList<MessageRow> &rows, int shift)
{
    QScrollBar *bar = verticalScrollBar();
    const int offset = bar->value();
    m_quiet = true;
    m_model->setRows(rows);
    // Lay the rows out now, so the range is known before the offset goes back.
    doItemsLayout();
    bar->setValue(std::clamp(offset + shift, 0, bar->maximum()));
    m_quiet = false;
    // A swiped row that left the list has nothing to slide back.
    if (m_swipeId && m_model->indexOfId(*m_swipeId) < 0 && !m_swipeActing)
        setSwipe(std::nullopt, 0);
}

QModelIndex MessageListView::rowIndexAt(const QPoint &pos) const
{
    // Only message items count; the spinner item and empty space give an invalid index.
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !m_model->rowAt(index.row()))
        return {};
    return index;
}

QRect MessageListView::rectOfControl(const QString &key) const
{
    // Keys end in ".<id>", so the id is the text after the last dot: "list.flag.42" gives 42. The
    // spinner's key has no number and yields an empty rectangle.
    const int dot = key.lastIndexOf(u'.');
    if (dot < 0)
        return {};
    bool ok = false;
    const qint64 id = key.mid(dot + 1).toLongLong(&ok);
    const int at = ok ? m_model->indexOfId(id) : -1;
    if (at < 0)
        return {};
    const QModelIndex index = m_model->index(at);
    const QRect item = visualRect(index);
    if (key == MessageListKeys::row(id))
        return item;
    // A control the row does not show now, such as the unread dot on a read row, gets an empty
    // rectangle.
    if (!index.data(MessageListModel::ControlKeysRole).toStringList().contains(key))
        return {};
    const MessageRow &row = *m_model->rowAt(at);
    if (key == MessageListKeys::flag(id))
        return MessageTile::flagRect(item);
    if (key == MessageListKeys::check(id) || key == MessageListKeys::unreadDot(id))
        return MessageTile::indicatorRect(item);
    if (key == MessageListKeys::accountLabel(id))
        return MessageTile::accountLabelRect(item, row, m_model->accountLabelOf(row).value_or(QString()));
    // Dismiss is the swipe's control, so it covers the whole row.
    if (key == MessageListKeys::dismiss(id))
        return item;
    return {};
}

// --- gestures -------------------------------------------------------------------------------

void MessageListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_gesture = Gesture::pressed;
    m_pressPos = event->position().toPoint();
    m_pressIndex = rowIndexAt(m_pressPos);
    // A press on the flag never starts the long press, and it ends as a flag tap only if the
    // release is still inside the flag.
    m_pressOnFlag = m_pressIndex.isValid()
                    && MessageTile::flagRect(visualRect(m_pressIndex)).contains(m_pressPos);
    m_longPressDone = false;
    // A touch scroll moves the bar relative to this starting value.
    m_scrollStart = verticalScrollBar()->value();
    if (m_pressIndex.isValid() && !m_pressOnFlag)
        m_longPress->start();
    event->accept();
}

void MessageListView::longPressed()
{
    // Ignores a timeout that fires once the press has become another gesture.
    if (m_gesture != Gesture::pressed || !m_pressIndex.isValid())
        return;
    m_longPressDone = true;
    Q_EMIT rowLongPressed(m_pressIndex.row());
}

void MessageListView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_gesture == Gesture::none) {
        QListView::mouseMoveEvent(event);
        return;
    }
    // The delta is measured from the press, not from the last move, so every gesture follows the
    // total displacement.
    const QPoint delta = event->position().toPoint() - m_pressPos;
    if (m_gesture == Gesture::pressed) {
        // Below the platform drag distance, the press stays a tap or long-press candidate.
        if (delta.manhattanLength() < QApplication::startDragDistance())
            return;
        m_longPress->stop();
        // Checked in order: after a long press nothing follows; a sideways move on a row with
        // swipes allowed swipes; a downward move at the top outside a refresh pulls; a vertical
        // touch move scrolls; any other move on a row off the flag drags; anything else is
        // ignored.
        const bool sideways = std::abs(delta.x()) > std::abs(delta.y());
        const bool touch = event->source() != Qt::MouseEventNotSynthesized;
        const MessageRow *row = m_pressIndex.isValid() ? m_model->rowAt(m_pressIndex.row()) : nullptr;
        if (m_longPressDone) {
            m_gesture = Gesture::none;
        } else if (row && sideways && !m_swipeActing && m_swipeAllowed && m_swipeAllowed()) {
            m_gesture = Gesture::swipe;
        } else if (!sideways && delta.y() > 0 && verticalScrollBar()->value() == 0 && !m_refreshing) {
            m_gesture = Gesture::pull;
        } else if (touch && !sideways) {
            m_gesture = Gesture::scroll;
        } else if (row && !m_pressOnFlag) {
            m_gesture = Gesture::drag;
            const QModelIndex index = m_pressIndex;
            // The gesture is cleared before the drag's nested loop, so the release that ends the
            // drag finishes nothing here.
            m_gesture = Gesture::none;
            startDrag(index);
            return;
        } else {
            m_gesture = Gesture::none;
        }
    }
    switch (m_gesture) {
    case Gesture::swipe: {
        const MessageRow *row = m_pressIndex.isValid() ? m_model->rowAt(m_pressIndex.row()) : nullptr;
        if (!row) {
            m_gesture = Gesture::none;
            setSwipe(std::nullopt, 0);
            return;
        }
        // A positive offset is later reported as a swipe towards the end.
        setSwipe(row->id, delta.x());
        break;
    }
    case Gesture::pull:
        placePullIndicator(std::max(0, delta.y()));
        break;
    case Gesture::scroll:
        // Moving the finger down 50 px lowers the offset by 50 from where the press began.
        verticalScrollBar()->setValue(m_scrollStart - delta.y());
        break;
    default:
        break;
    }
}

void MessageListView::mouseReleaseEvent(QMouseEvent *event)
{
    m_longPress->stop();
    const Gesture gesture = m_gesture;
    m_gesture = Gesture::none;
    // The gesture is cleared for any button, but only a left release finishes it.
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    switch (gesture) {
    case Gesture::pressed: {
        if (m_longPressDone || !m_pressIndex.isValid())
            break;
        const QModelIndex released = rowIndexAt(at);
        // A release on another row, on the spinner or on empty space cancels the tap.
        if (released != m_pressIndex)
            break;
        if (m_pressOnFlag) {
            if (MessageTile::flagRect(visualRect(released)).contains(at))
                Q_EMIT flagTapped(released.row());
            break;
        }
        Q_EMIT rowTapped(released.row(), event->modifiers());
        break;
    }
    case Gesture::swipe: {
        const int width = viewport()->width();
        // The swipe must reach kSwipeShare of the viewport width, in either direction, and the row
        // must still be listed.
        if (m_swipeId && std::abs(m_swipeOffset) >= kSwipeShare * width) {
            const int index = m_model->indexOfId(*m_swipeId);
            if (index >= 0) {
                // m_swipeActing keeps the row at its offset instead of sliding it back. It blocks
                // a new swipe and keeps the swipe when rows are replaced.
                m_swipeActing = true;
                Q_EMIT rowSwiped(index, m_swipeOffset > 0);
                break;
            }
        }
        slideBack();
        break;
    }
    case Gesture::pull: {
        const int distance = std::max(0, at.y() - m_pressPos.y());
        // If the pull is short of the threshold the indicator hides, unless a refresh already runs
        // and keeps it shown.
        if (distance >= kPullThreshold) {
            setRefreshing(true);
            Q_EMIT refreshPulled();
        } else if (!m_refreshing) {
            m_pullIndicator->hide();
        }
        break;
    }
    default:
        break;
    }
}

void MessageListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second click is another tap, as on a touch screen.
    mousePressEvent(event);
}

void MessageListView::wheelEvent(QWheelEvent *event)
{
    QListView::wheelEvent(event);
    // This is emitted even when the bar is already at an end and did not move.
    Q_EMIT scrolled();
}

void MessageListView::keyPressEvent(QKeyEvent *event)
{
    // Keypad arrows carry the keypad flag whatever the Num Lock state.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Only plain or Shift-held arrows, Home and End become moves, with Shift extending; other
    // combinations go to QListView.
    if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier) {
        std::optional<KeyMove> move;
        switch (event->key()) {
        case Qt::Key_Up:
            move = KeyMove::previous;
            break;
        case Qt::Key_Down:
            move = KeyMove::next;
            break;
        case Qt::Key_Home:
            move = KeyMove::first;
            break;
        case Qt::Key_End:
            move = KeyMove::last;
            break;
        default:
            break;
        }
        if (move) {
            event->accept();
            Q_EMIT keyMoved(*move, modifiers == Qt::ShiftModifier);
            return;
        }
    }
    QListView::keyPressEvent(event);
}

void MessageListView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    // While refreshing, the indicator is centred again for the new width.
    if (m_refreshing)
        placePullIndicator(kPullThreshold);
}

// --- drag -----------------------------------------------------------------------------------

void MessageListView::startDrag(const QModelIndex &index)
{
    const MessageRow *pressed = m_model->rowAt(index.row());
    if (!pressed)
        return;
    // The row is copied because the model may change during the drag's nested loop.
    const MessageRow row = *pressed;
    const QList<MessageRow> rows = m_model->dragRows(row);
    const QString text = rows.size() > 1
                             ? L10n::current().text(texts::listSelected,
                                                    {{QStringLiteral("count"), QString::number(rows.size())}})
                             : MessageTile::subjectText(row);
    // The nested loop may delete this view, so it is checked afterwards; if the view is gone, the
    // drag went with it as its child.
    QPointer<MessageListView> self(this);
    auto *drag = new QDrag(this);
    drag->setMimeData(m_model->mimeData({index}));
    const QPixmap label = dragLabel(text, devicePixelRatioF());
    drag->setPixmap(label);
    // A negative hot spot places the label 12 px right of and below the pointer.
    drag->setHotSpot(QPoint(-12, -12));
    // Marks the pressed row as dragged, so it can be drawn differently during the drag.
    m_model->setDraggedId(row.id);
    m_dragRunner(*drag);
    if (!self)
        return;
    m_model->setDraggedId(std::nullopt);
    drag->deleteLater();
}

// --- swipe ----------------------------------------------------------------------------------

void MessageListView::setSwipe(std::optional<qint64> id, int offset)
{
    const std::optional<qint64> before = m_swipeId;
    m_swipeId = id;
    // Without an id, the offset is forced to 0.
    m_swipeOffset = id ? offset : 0;
    m_delegate->setSwipe(m_swipeId, m_swipeOffset);
    // Only the previously swiped row and the newly swiped row repaint.
    for (const std::optional<qint64> &changed : {before, id}) {
        if (!changed)
            continue;
        const int at = m_model->indexOfId(*changed);
        if (at >= 0)
            viewport()->update(visualRect(m_model->index(at)));
    }
}

void MessageListView::slideBack()
{
    // This clears the acting state even when there is no swipe to animate.
    m_swipeActing = false;
    if (!m_swipeId)
        return;
    // One animation is made once and reused; stop lets a new slide start from the current offset.
    if (!m_slide) {
        m_slide = new QVariantAnimation(this);
        m_slide->setDuration(160);
        m_slide->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            // The swipe may already be cleared mid-slide, for example when its row left the list.
            if (m_swipeId)
                setSwipe(m_swipeId, value.toInt());
        });
        connect(m_slide, &QVariantAnimation::finished, this, [this] { setSwipe(std::nullopt, 0); });
    }
    m_slide->stop();
    m_slide->setStartValue(m_swipeOffset);
    m_slide->setEndValue(0);
    m_slide->start();
}

// --- pull to refresh ------------------------------------------------------------------------

void MessageListView::placePullIndicator(int distance)
{
    const int size = m_pullIndicator->sizeHint().width();
    // The indicator descends at half the pull distance, capped at half the threshold, so a 40 px
    // pull puts it at y 20. It shows beyond 8 px or whenever a refresh runs.
    const int y = std::min(distance, kPullThreshold) / 2;
    m_pullIndicator->setGeometry((viewport()->width() - size) / 2, y, size, size);
    m_pullIndicator->setVisible(distance > 8 || m_refreshing);
    // Raising keeps it above any widgets placed on items.
    m_pullIndicator->raise();
}

void MessageListView::setRefreshing(bool refreshing)
{
    m_refreshing = refreshing;
    if (refreshing)
        placePullIndicator(kPullThreshold);
    else
        m_pullIndicator->hide();
}

// --- the spinner item -----------------------------------------------------------------------

void MessageListView::syncSpinnerItem()
{
    // The spinner, when shown, is always the last row.
    if (!m_model->spinnerShown())
        return;
    const QModelIndex index = m_model->index(m_model->rowCount() - 1);
    // Only one widget is placed per item, so repeated inserts or resets add no duplicates.
    if (indexWidget(index))
        return;
    auto *holder = new QWidget;
    holder->setObjectName(MessageListKeys::olderSpinner());
    auto *row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(new Spinner(24, holder));
    row->addStretch(1);
    // The view takes the holder and shows it over the spinner item.
    setIndexWidget(index, holder);
}

} // namespace pelnor
