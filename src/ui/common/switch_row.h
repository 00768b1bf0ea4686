#pragma once
// A settings row: a title, an optional second line, and a switch at the right. Clicking anywhere
// on the row flips the switch.

#include <QAbstractButton>
#include <QWidget>

class QLabel;

namespace pelnor {

class Switch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit Switch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {44, 26}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

class SwitchRow : public QWidget
{
    Q_OBJECT
public:
    explicit SwitchRow(const QString &title = {}, const QString &secondLine = {},
                       QWidget *parent = nullptr);

    Switch *toggle() const { return m_switch; }
    bool isChecked() const;
    void setChecked(bool checked);
    void setTitle(const QString &title);
    void setSecondLine(const QString &text);
    QString title() const;
    QString secondLine() const;

Q_SIGNALS:
    void toggled(bool checked);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *m_title;
    QLabel *m_second;
    Switch *m_switch;
};

} // namespace pelnor
