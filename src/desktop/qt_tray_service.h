#pragma once

#include "desktop/tray_service.h"

namespace pelnor {

// The tray over QSystemTrayIcon and QMenu. Gives no icon when the system reports no tray
// (on X11 neither a StatusNotifier watcher nor an XEmbed tray; always on the offscreen platform).
class QtTrayService final : public TrayService
{
public:
    std::unique_ptr<TrayIcon> createIcon() override;
    std::unique_ptr<TrayMenu> createMenu() override;
};

} // namespace pelnor
