#pragma once
// The list's title on one line: the folder's title, and after it, in a secondary colour, the
// account it belongs to; cut with an ellipsis where it does not fit.

#include <QWidget>

namespace pelnor {

class ListTitle : public QWidget
{
    Q_OBJECT
public:
    explicit ListTitle(QWidget *parent = nullptr);

    // The secondary part is drawn after the main one as it stands (" · Anna").
    void setParts(const QString &main, const QString &secondary);
    QString text() const { return m_main + m_secondary; }
    QString mainText() const { return m_main; }
    QString secondaryText() const { return m_secondary; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_main;
    QString m_secondary;
};

} // namespace pelnor
