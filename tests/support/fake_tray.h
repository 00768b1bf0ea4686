#pragma once
// A tray without a desktop: icons and menus that remember what they were given and can be clicked.

#include "desktop/tray_service.h"

#include <QList>
#include <QPointer>
#include <QStringList>

namespace pelnor::test {

class FakeTrayMenu final : public TrayMenu
{
    Q_OBJECT
public:
    bool addItem(const QString &label, std::function<void()> onClick) override;
    void addSeparator() override;

    // Labels in order, a separator as "-".
    QStringList labels() const;
    // Runs the item's action; false when there is no such item.
    bool click(const QString &label);

    // Item labels the menu refuses to make.
    QStringList refused;

private:
    struct Item {
        QString label;
        std::function<void()> onClick;
    };
    QList<Item> m_items;
};

class FakeTrayIcon final : public TrayIcon
{
    Q_OBJECT
public:
    void setToolTip(const QString &text) override { toolTip = text; }
    bool setPicture(const QByteArray &png) override;
    void setContextMenu(TrayMenu *menu) override;
    void setVisible(bool on) override { visible = on; }

    void click() { Q_EMIT clicked(); }
    void doubleClick() { Q_EMIT doubleClicked(); }

    QString toolTip;
    QByteArray picture;
    int pictureCount = 0;
    bool visible = false;
    QPointer<FakeTrayMenu> contextMenu;
};

class FakeTrayService final : public TrayService
{
public:
    std::unique_ptr<TrayIcon> createIcon() override;
    std::unique_ptr<TrayMenu> createMenu() override;

    // When false there is no notification area: createIcon gives none.
    bool available = true;
    bool menus = true;
    QStringList refusedItems;
    int iconsMade = 0;
    int menusMade = 0;
    // The last icon made, while it lives.
    QPointer<FakeTrayIcon> icon;
    // Every menu made, null once released.
    QList<QPointer<FakeTrayMenu>> madeMenus;
};

} // namespace pelnor::test
