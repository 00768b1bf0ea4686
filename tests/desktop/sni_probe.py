#!/usr/bin/python3
"""Looks at the program's tray icon as a desktop's tray does, over the session bus.

sni_probe.py state          -> JSON: the item's service, tooltip, pictures and menu labels
sni_probe.py activate       -> a left click on the icon
sni_probe.py click LABEL    -> chooses the menu item with that label
"""
import json
import sys

import dbus

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"
BADGE = bytes([0xFF, 0xE5, 0x48, 0x3B])

bus = dbus.SessionBus()


def item():
    watcher = bus.get_object(WATCHER, "/StatusNotifierWatcher")
    calls = watcher.GetCalls(dbus_interface="org.freedesktop.DBus.Mock")
    names = [str(c[2][0]) for c in calls if str(c[1]) == "RegisterStatusNotifierItem"]
    if not names:
        return None, None
    name = names[-1]
    # The item names either its service or, on the same connection, its object path.
    service, path = (name, "/StatusNotifierItem") if not name.startswith("/") else (None, name)
    return service, path


def props(service, path):
    obj = bus.get_object(service, path)
    return obj.GetAll(ITEM, dbus_interface="org.freedesktop.DBus.Properties")


def menu_items(service, menu_path):
    menu = bus.get_object(service, menu_path)
    _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)
    items = []
    for child in layout[2]:
        ident, properties = int(child[0]), child[1]
        if str(properties.get("type", "")) == "separator":
            items.append((ident, "-"))
        elif properties.get("visible", True):
            items.append((ident, str(properties.get("label", ""))))
    return items


def main():
    service, path = item()
    if service is None:
        print(json.dumps({"registered": False}))
        return
    p = props(service, path)
    if sys.argv[1] == "state":
        tip = p["ToolTip"]
        pictures = [[int(w), int(h), BADGE in bytes(data)] for w, h, data in p["IconPixmap"]]
        labels = [label for _, label in menu_items(service, str(p["Menu"]))]
        print(json.dumps({"registered": True, "service": service,
                          "tooltip": [str(tip[2]), str(tip[3])],
                          "pictures": pictures, "menu": labels}))
    elif sys.argv[1] == "activate":
        bus.get_object(service, path).Activate(0, 0, dbus_interface=ITEM)
        print(json.dumps({"done": True}))
    elif sys.argv[1] == "click":
        menu = bus.get_object(service, str(p["Menu"]))
        for ident, label in menu_items(service, str(p["Menu"])):
            if label == sys.argv[2]:
                menu.Event(ident, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                           dbus_interface=MENU)
                print(json.dumps({"done": True}))
                return
        print(json.dumps({"done": False}))


main()
