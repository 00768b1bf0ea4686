/*
 * Paints each message row for the list view and answers tooltips over it. paint looks the row up
 * in MessageListModel by its index. When the row is the one being swiped, it draws the swipe
 * background first, then the row itself shifted sideways by the swipe offset. setSwipe holds the
 * only state kept between paints. The MessageTile rectangle functions place the indicator, the
 * flag and the account label, and helpEvent uses the same functions, so tooltips fall where the
 * controls are drawn.
 */
#include "ui/list/message_tile.h"

#include "ui/theme/app_theme.h"
#include "l10n/l10n.h"
#include "l10n/frame_texts.h"
#include "l10n/list_texts.h"
#include "l10n/ui_texts.h"
#include "ui/common/display_formats.h"
#include "ui/common/icons.h"
#include "ui/list/message_list_model.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>

namespace pelnor {

namespace {

// Layout in pixels within the 88-high item: the three text lines start 10, 34 and 58 below its
// top, and the text column starts 36 from the left, past the indicator.
constexpr int kContentLeft = 36;
constexpr int kPadRight = 12;
constexpr int kLine1Top = 10;
constexpr int kLine2Top = 34;
constexpr int kLine3Top = 58;
constexpr int kLineHeight = 22;
constexpr int kFlagSize = 28;
constexpr int kClipSize = 16;
constexpr int kGap = 8;

// The bold variants mark unread rows; only the weight differs from the theme's style.
QFont styled(TextStyle style, bool bold)
{
    QFont font = AppTheme::light().font(style);
    if (bold)
        font.setWeight(QFont::Bold);
    return font;
}

QFont senderFont(bool bold)
{
    return styled(TextStyle::bodyMedium, bold);
}

QFont subjectFont(bool bold)
{
    return styled(TextStyle::bodyMedium, bold);
}

QFont dateFont(bool bold)
{
    return styled(TextStyle::labelSmall, bold);
}

QFont labelFont()
{
    // A fixed 11-pixel size, converted to points, is used for the account chip whatever the
    // theme's label size is.
    QFont font = AppTheme::light().font(TextStyle::labelSmall);
    font.setPointSizeF(pointSizeForPixels(11));
    return font;
}

// Whole pixels that hold the text: a width rounded down would cut its last letters off.
int textWidth(const QFont &font, const QString &text)
{
    // For example, an advance of 40.2 gives 41 + 1 = 42 pixels.
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text))) + 1;
}

bool unseen(const MessageRow &row)
{
    // A row is unread when its flags lack seen; such rows draw bold and with the unread dot.
    return !row.flags.contains(MailFlag::seen);
}

QString dateText(const MessageRow &row)
{
    return formatListDate(row.date, L10n::current().localeName());
}

QRect dateRect(const QRect &item, const MessageRow &row)
{
    const int width = textWidth(dateFont(unseen(row)), dateText(row));
    // Right-aligned so its right() lands kPadRight inside the item; QRect::right() is left + width
    // - 1, hence the + 1. With the item's right at 399 and a 42-wide date, left is 346 and right()
    // is 387.
    return QRect(item.right() - kPadRight - width + 1, item.top() + kLine1Top, width, kLineHeight);
}

void drawText(QPainter *painter, const QRect &rect, const QFont &font, const QColor &color,
              const QString &text, Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    // Nothing is drawn into a rectangle squeezed to no width, as the sender can be by a wide label
    // or a swipe label by a small offset.
    if (rect.width() <= 0)
        return;
    painter->setFont(font);
    painter->setPen(color);
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width());
    painter->drawText(rect, static_cast<int>(alignment | Qt::TextSingleLine), shown);
}

void drawIcon(QPainter *painter, IconName icon, const QColor &color, const QRect &rect, int size)
{
    // The pixmap is made at the device's pixel ratio so icons stay sharp on high-density screens;
    // without a device the ratio is 1.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = iconPixmap(icon, color, size, ratio);
    // A size-square is centred on the rectangle's centre, nudged one pixel right and down.
    const QRect target(rect.center().x() - size / 2 + 1, rect.center().y() - size / 2 + 1, size, size);
    painter->drawPixmap(target, pixmap);
}

} // namespace

QString MessageTile::subjectText(const MessageRow &row)
{
    // simplified() trims and folds runs of white space, so a subject of only spaces or line breaks
    // counts as blank.
    const QString subject = row.subject.simplified();
    if (subject.isEmpty())
        return L10n::current().text(texts::noSubject);
    return subject;
}

QString MessageTile::previewText(const MessageRow &row)
{
    return row.preview.simplified();
}

QRect MessageTile::indicatorRect(const QRect &item)
{
    // A 24-square at left + 8, one pixel above the first line; the check circle and the unread dot
    // are drawn inside it.
    return QRect(item.left() + 8, item.top() + kLine1Top - 1, 24, 24);
}

QRect MessageTile::flagRect(const QRect &item)
{
    // The 28-square flag target ends 8 pixels inside the item's right edge and sits three pixels
    // above the second line.
    return QRect(item.right() - 8 - kFlagSize + 1, item.top() + kLine2Top - 3, kFlagSize, kFlagSize);
}

QRect MessageTile::accountLabelRect(const QRect &item, const MessageRow &row, const QString &label)
{
    const QRect date = dateRect(item, row);
    const int text = textWidth(labelFont(), label);
    // The 12 extra pixels are the chip's 6-pixel inner margins on both sides, which paintRow takes
    // off again. The chip never exceeds kAccountLabelMaxWidth, so a longer label is elided. It
    // sits kGap left of the date, so it moves with the date's width.
    const int width = std::min(kAccountLabelMaxWidth, text + 12);
    return QRect(date.left() - kGap - width, item.top() + kLine1Top + 2, width, kLineHeight - 4);
}

MessageTileDelegate::MessageTileDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void MessageTileDelegate::setSwipe(std::optional<qint64> id, int offset)
{
    m_swipeId = id;
    // Clearing the id also zeroes the offset, so paint never shifts a row by a stale distance.
    m_swipeOffset = id ? offset : 0;
}

QSize MessageTileDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    Q_UNUSED(index);
    // Every row is kHeight high; the width follows the view but is never under 200.
    return QSize(std::max(option.rect.width(), 200), MessageTile::kHeight);
}

void MessageTileDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                const QModelIndex &index) const
{
    const auto *model = qobject_cast<const MessageListModel *>(index.model());
    if (!model)
        return;
    const MessageRow *row = model->rowAt(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (!row) {
        // The spinner item draws nothing itself: a spinner widget stands in it.
        painter->fillRect(option.rect, QColor::fromRgba(theme::kSurface));
        painter->restore();
        return;
    }
    // Only the swiped row is shifted; every other row paints at its place with offset 0.
    const int offset = m_swipeId && *m_swipeId == row->id ? m_swipeOffset : 0;
    if (offset != 0)
        paintSwipeBackground(painter, option.rect, *row, offset);
    // Opacity is set after the swipe background, so only the content of a dragged row fades.
    if (model->isDragged(row->id))
        painter->setOpacity(0.4);
    paintRow(painter, option.rect.translated(offset, 0), *row, *model);
    // restore undoes the hints, opacity, pen and brush before the view paints its next item.
    painter->restore();
}

void MessageTileDelegate::paintSwipeBackground(QPainter *painter, const QRect &rect,
                                               const MessageRow &row, int offset) const
{
    const AppLocalizations &l10n = L10n::current();
    // A positive offset uncovers the left side, which offers mark read or mark unread according to
    // the row's current seen flag. A negative offset uncovers the right side, which offers delete.
    const bool towardsEnd = offset > 0;
    const QColor background = QColor::fromRgba(towardsEnd ? theme::kPrimaryContainer : theme::kErrorContainer);
    const QColor ink = QColor::fromRgba(towardsEnd ? theme::kSecondary : theme::kError);
    painter->fillRect(rect, background);
    QString label;
    IconName icon;
    if (towardsEnd) {
        const bool seen = row.flags.contains(MailFlag::seen);
        label = l10n.text(seen ? texts::actionMarkUnread : texts::actionMarkRead);
        icon = seen ? IconName::markUnread : IconName::markRead;
    } else {
        label = l10n.text(texts::actionDelete);
        icon = IconName::trash;
    }
    const QFont font = AppTheme::light().font(TextStyle::labelLarge);
    const int labelWidth = textWidth(font, label);
    const int iconSize = 22;
    const int middle = rect.top() + rect.height() / 2;
    QRect iconRect;
    QRect textRect;
    // The label ends where the sliding row begins, with an ellipsis while too little is uncovered.
    if (towardsEnd) {
        iconRect = QRect(rect.left() + 20, middle - iconSize / 2, iconSize, iconSize);
        // With the row at left 0 and offset 100, the icon spans 20 to 41 and the text starts at
        // 51. That leaves 100 - 12 - 51 = 37 pixels, so the label is elided to fit.
        const int width = std::min(rect.width() - iconSize - 50, rect.left() + offset - 12 - (iconRect.right() + 10));
        textRect = QRect(iconRect.right() + 10, rect.top(), width, rect.height());
    } else {
        iconRect = QRect(rect.right() - 20 - iconSize, middle - iconSize / 2, iconSize, iconSize);
        // With the row's right at 399 and offset -100, the icon starts at 357, and 347 - (299 +
        // 12) leaves 36 pixels. The text is laid against the icon's left side.
        const int uncovered = iconRect.left() - 10 - (rect.right() + offset + 12);
        const int width = std::min({labelWidth, rect.width() - iconSize - 50, uncovered});
        textRect = QRect(iconRect.left() - 10 - width, rect.top(), width, rect.height());
    }
    drawIcon(painter, icon, ink, iconRect, iconSize);
    drawText(painter, textRect, font, ink, label);
}

void MessageTileDelegate::paintRow(QPainter *painter, const QRect &rect, const MessageRow &row,
                                   const MessageListModel &model) const
{
    const bool bold = unseen(row);
    // Selected and open rows share the container colour; the 1-pixel divider is drawn on the row's
    // own bottom line, inside its rectangle.
    const bool highlighted = model.isSelected(row.id) || model.isOpen(row.id);
    painter->fillRect(rect, QColor::fromRgba(highlighted ? theme::kPrimaryContainer : theme::kSurface));
    painter->fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), QColor::fromRgba(theme::kDivider));

    const QColor ink = QColor::fromRgba(theme::kOnSurface);
    const QColor muted = QColor::fromRgba(theme::kOnSurfaceVariant);

    // Leading column.
    const QRect indicator = MessageTile::indicatorRect(rect);
    // Selection wins over unread: a selected row shows the check circle, an unread one only the
    // small dot, and a read unselected one nothing.
    if (model.isSelected(row.id)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromRgba(theme::kSecondary));
        painter->drawEllipse(indicator.adjusted(2, 2, -2, -2));
        drawIcon(painter, IconName::check, Qt::white, indicator, 14);
    } else if (bold) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor::fromRgba(theme::kSecondary));
        const QPoint centre = indicator.center();
        painter->drawEllipse(QRectF(centre.x() - 4, centre.y() - 4 + 1, 10, 10));
    }

    // First line: sender, account label, date.
    const int left = rect.left() + kContentLeft;
    const QRect date = dateRect(rect, row);
    drawText(painter, date, dateFont(bold), bold ? ink : muted, dateText(row),
             Qt::AlignRight | Qt::AlignVCenter);
    // The sender gets what is left between the content column and the date, or up to the chip when
    // the model gives an account label.
    int senderRight = date.left() - kGap;
    if (const std::optional<QString> label = model.accountLabelOf(row)) {
        const QRect chip = MessageTile::accountLabelRect(rect, row, *label);
        painter->setPen(QPen(QColor::fromRgba(theme::kOutlineVariant), 1));
        painter->setBrush(QColor::fromRgba(theme::kSurfaceContainerHighest));
        painter->drawRoundedRect(QRectF(chip).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        drawText(painter, chip.adjusted(6, 0, -6, 0), labelFont(), muted, *label,
                 Qt::AlignCenter);
        senderRight = chip.left() - kGap;
    }
    drawText(painter, QRect(left, rect.top() + kLine1Top, senderRight - left, kLineHeight),
             senderFont(bold), ink, senderName(row.from));

    // Second line: subject, paperclip, flag.
    const QRect flag = MessageTile::flagRect(rect);
    const bool flagged = row.isFlagged();
    drawIcon(painter, flagged ? IconName::flag : IconName::flagOutline,
             flagged ? QColor::fromRgba(theme::kTertiary) : QColor::fromRgba(theme::kOutline).darker(115),
             flag, 20);
    // The subject runs up to 4 pixels before the flag, or before the paperclip when the message
    // has attachments.
    int subjectRight = flag.left() - 4;
    if (row.hasAttachments) {
        const QRect clip(flag.left() - 2 - kClipSize, rect.top() + kLine2Top + (kLineHeight - kClipSize) / 2,
                         kClipSize, kClipSize);
        drawIcon(painter, IconName::attach, muted, clip, kClipSize);
        subjectRight = clip.left() - 4;
    }
    drawText(painter, QRect(left, rect.top() + kLine2Top, subjectRight - left, kLineHeight),
             subjectFont(bold), ink, MessageTile::subjectText(row));

    // Third line: the preview.
    drawText(painter, QRect(left, rect.top() + kLine3Top, rect.right() - kPadRight - left, 20),
             AppTheme::light().font(TextStyle::bodySmall), muted, MessageTile::previewText(row));
}

bool MessageTileDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const auto *model = qobject_cast<const MessageListModel *>(index.model());
    const MessageRow *row = model ? model->rowAt(index.row()) : nullptr;
    // Events other than tooltips, and the spinner item, go to the base handler.
    if (!row || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const AppLocalizations &l10n = L10n::current();
    QString tip;
    if (MessageTile::flagRect(option.rect).contains(event->pos())) {
        // The tip names the action a tap would do: Unflag on a flagged row, Flag otherwise. Over
        // the chip the full label shows, since the chip may elide it.
        tip = l10n.text(row->isFlagged() ? texts::actionUnflag : texts::actionFlag);
    } else if (const std::optional<QString> label = model->accountLabelOf(*row);
               label && MessageTile::accountLabelRect(option.rect, *row, *label).contains(event->pos())) {
        tip = *label;
    }
    // Returning true without the base handler means no other tip shows over the rest of the row,
    // and any tip already up is hidden.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

} // namespace pelnor
