#pragma once

#include <QPointer>
#include <QWidget>

#include "desktop/desktop_window.h"

namespace pelnor {

// The desktop window over the runner's host widget, which this object never owns. Once the host
// is gone every call does nothing and the window reports itself hidden.
class QtDesktopWindow final : public DesktopWindow
{
    Q_OBJECT
public:
    explicit QtDesktopWindow(QWidget *host, QObject *parent = nullptr);
    ~QtDesktopWindow() override;

    QWidget *host() const { return m_host; }

    void setTitle(const QString &title) override;
    void setMinimumSize(QSize size) override;
    void show() override;
    void hide() override;
    bool isVisible() const override;
    bool isMinimized() const override;
    void restore() override;
    void focus() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_host;
};

} // namespace pelnor
