#pragma once
// The system half of the "start with the system" switch.

#include <QCoroTask>

namespace pelnor {

class AutostartController;

// Creates or removes the per-user start entry; true when the system took the change. Without a
// controller (none provided yet) there is nothing to change and the setting alone follows:
// start-up brings the entry in line with it.
QCoro::Task<bool> switchSystemAutostart(AutostartController *controller, bool on);

} // namespace pelnor
