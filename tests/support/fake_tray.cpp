/*
 * Stands in for the desktop tray: FakeTrayService makes icons and menus, remembering the last icon
 * and every menu made, and tests drive them through click and the public fields. Menus keep their
 * items in order so labels and click can find them.
 */
#include "support/fake_tray.h"

namespace pelnor::test {

bool FakeTrayMenu::addItem(const QString &label, std::function<void()> onClick)
{
    // A refused label adds nothing, so it never appears in labels() and cannot be clicked.
    if (refused.contains(label))
        return false;
    m_items.append({label, std::move(onClick)});
    return true;
}

void FakeTrayMenu::addSeparator()
{
    // Separators carry an empty action, so clicking "-" finds no runnable item and returns false.
    m_items.append({QStringLiteral("-"), {}});
}

QStringList FakeTrayMenu::labels() const
{
    QStringList out;
    for (const Item &item : m_items)
        out << item.label;
    return out;
}

bool FakeTrayMenu::click(const QString &label)
{
    for (const Item &item : m_items) {
        // The first item with that label wins.
        if (item.label == label && item.onClick) {
            // A copy: the action may release this menu.
            const auto action = item.onClick;
            action();
            return true;
        }
    }
    return false;
}

bool FakeTrayIcon::setPicture(const QByteArray &png)
{
    ++pictureCount;
    picture = png;
    return true;
}

void FakeTrayIcon::setContextMenu(TrayMenu *menu)
{
    // Menus not made by the fake service become null here.
    contextMenu = qobject_cast<FakeTrayMenu *>(menu);
}

std::unique_ptr<TrayIcon> FakeTrayService::createIcon()
{
    // Without a notification area no icon is made and iconsMade stays put.
    if (!available)
        return nullptr;
    ++iconsMade;
    auto made = std::make_unique<FakeTrayIcon>();
    icon = made.get();
    return made;
}

std::unique_ptr<TrayMenu> FakeTrayService::createMenu()
{
    if (!menus)
        return nullptr;
    ++menusMade;
    auto made = std::make_unique<FakeTrayMenu>();
    // The refused list is copied at creation, so later changes to refusedItems affect only menus
    // made afterwards.
    made->refused = refusedItems;
    madeMenus.append(made.get());
    return made;
}

} // namespace pelnor::test
