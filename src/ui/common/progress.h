#pragma once
// Signs of long work: a spinning arc, and a thin line under a header or above a list (running to
// and fro while the amount is unknown, filled to the share when it is known).

#include <QWidget>

#include <optional>

class QTimer;

namespace pelnor {

class Spinner : public QWidget
{
    Q_OBJECT
public:
    explicit Spinner(int size = 24, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_size;
    int m_angle = 0;
    QTimer *m_timer;
};

class ProgressLine : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressLine(QWidget *parent = nullptr);

    // A share from 0 to 1, or none while the amount is unknown.
    void setValue(std::optional<double> value);
    std::optional<double> value() const { return m_value; }
    QSize sizeHint() const override { return {120, 4}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    std::optional<double> m_value;
    int m_phase = 0;
    QTimer *m_timer;
};

} // namespace pelnor
