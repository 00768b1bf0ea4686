#pragma once
// The placeholder of an empty list or page: the mascot of the empty pose, a title and an optional
// button, centred in a column at most 420 wide, scrolling when the space is too small.

#include <QColor>
#include <QScrollArea>

class QAbstractButton;
class QLabel;

namespace pelnor {

class Mascot;

class EmptyState : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int kMaxColumnWidth = 420;

    // Takes the button. `background` is the colour of the surface it stands on.
    EmptyState(const QString &title, QAbstractButton *action, qreal mascotSize, const QColor &background,
               QWidget *parent = nullptr);

    QString title() const;
    void setTitle(const QString &title);

    QWidget *column() const { return m_column; }
    Mascot *mascot() const { return m_mascot; }
    QAbstractButton *action() const { return m_action; }

private:
    QWidget *m_column = nullptr;
    Mascot *m_mascot = nullptr;
    QLabel *m_title = nullptr;
    QAbstractButton *m_action = nullptr;
};

} // namespace pelnor
