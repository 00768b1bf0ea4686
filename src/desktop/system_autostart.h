#pragma once
// Start with the session in the form this platform knows: the Run registry entry on Windows, an
// XDG autostart entry elsewhere.

#include "desktop/autostart_controller.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace pelnor {

// The name the entry goes by, the program's absolute path and the arguments it gets at login.
std::unique_ptr<AutostartController> systemAutostart(QString appName, QString programPath,
                                                     QStringList arguments);

} // namespace pelnor
