#pragma once
// The notification-area icon and its context menu, as far as the tray needs them. The production
// service sits over QSystemTrayIcon and QMenu; tests use a fake.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace pelnor {

class TrayMenu : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~TrayMenu() override = default;

    // Appends an item that runs `onClick` when chosen; false when the item could not be made.
    virtual bool addItem(const QString &label, std::function<void()> onClick) = 0;
    virtual void addSeparator() = 0;
};

class TrayIcon : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~TrayIcon() override = default;

    virtual void setToolTip(const QString &text) = 0;
    // The picture as PNG bytes; false when they could not be decoded (the old picture stays).
    virtual bool setPicture(const QByteArray &png) = 0;
    // Opened by a right click; the menu stays the caller's. Null detaches it.
    virtual void setContextMenu(TrayMenu *menu) = 0;
    virtual void setVisible(bool visible) = 0;

Q_SIGNALS:
    void clicked();
    void doubleClicked();
};

class TrayService
{
public:
    virtual ~TrayService() = default;
    // None when the desktop has no notification area.
    virtual std::unique_ptr<TrayIcon> createIcon() = 0;
    // None when no menu can be made.
    virtual std::unique_ptr<TrayMenu> createMenu() = 0;
};

} // namespace pelnor
