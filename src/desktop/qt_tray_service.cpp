#include "desktop/qt_tray_service.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace pelnor {

namespace {

class QtTrayMenu final : public TrayMenu
{
public:
    QtTrayMenu() : m_menu(std::make_unique<QMenu>()) {}

    QMenu *menu() const { return m_menu.get(); }

    bool addItem(const QString &label, std::function<void()> onClick) override
    {
        QAction *action = m_menu->addAction(label);
        if (!action)
            return false;
        QObject::connect(action, &QAction::triggered, this,
                         [onClick = std::move(onClick)] { onClick(); });
        return true;
    }

    void addSeparator() override { m_menu->addSeparator(); }

private:
    std::unique_ptr<QMenu> m_menu;
};

class QtTrayIcon final : public TrayIcon
{
public:
    QtTrayIcon()
    {
        connect(&m_icon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        Q_EMIT clicked();
                    else if (reason == QSystemTrayIcon::DoubleClick)
                        Q_EMIT doubleClicked();
                });
    }

    void setToolTip(const QString &text) override { m_icon.setToolTip(text); }

    bool setPicture(const QByteArray &png) override
    {
        QPixmap pixmap;
        if (!pixmap.loadFromData(png, "PNG"))
            return false;
        m_icon.setIcon(QIcon(pixmap));
        return true;
    }

    void setContextMenu(TrayMenu *menu) override
    {
        auto *qtMenu = dynamic_cast<QtTrayMenu *>(menu);
        m_icon.setContextMenu(qtMenu ? qtMenu->menu() : nullptr);
    }

    void setVisible(bool visible) override { m_icon.setVisible(visible); }

private:
    QSystemTrayIcon m_icon;
};

} // namespace

std::unique_ptr<TrayIcon> QtTrayService::createIcon()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return nullptr;
    return std::make_unique<QtTrayIcon>();
}

std::unique_ptr<TrayMenu> QtTrayService::createMenu()
{
    return std::make_unique<QtTrayMenu>();
}

} // namespace pelnor
