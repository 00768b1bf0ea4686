#pragma once
// One row of the message list, drawn by a delegate: the check circle or the unread dot, the
// sender with the account label and the date, the subject with the paperclip and the flag
// control, and the preview. Rows are 88 high, which the list's anchoring counts on.

#include "store/message_row.h"

#include <QRect>
#include <QStyledItemDelegate>

#include <optional>

namespace pelnor {

class MessageListModel;

class MessageTile
{
public:
    static constexpr int kHeight = 88;
    static constexpr int kAccountLabelMaxWidth = 120;

    // The subject, or "(no subject)" when it is blank; on one line.
    static QString subjectText(const MessageRow &row);
    // Every run of white space one space, trimmed.
    static QString previewText(const MessageRow &row);

    // Where the row's controls sit within its item rectangle.
    static QRect indicatorRect(const QRect &item);
    static QRect flagRect(const QRect &item);
    // Depends on the texts, so it needs the row and its label.
    static QRect accountLabelRect(const QRect &item, const MessageRow &row, const QString &label);
};

class MessageTileDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit MessageTileDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // The row being swiped and how far (positive: towards the end).
    void setSwipe(std::optional<qint64> id, int offset);

private:
    void paintSwipeBackground(QPainter *painter, const QRect &rect, const MessageRow &row,
                              int offset) const;
    void paintRow(QPainter *painter, const QRect &rect, const MessageRow &row,
                  const MessageListModel &model) const;

    std::optional<qint64> m_swipeId;
    int m_swipeOffset = 0;
};

} // namespace pelnor
