#include "ui/settings/autostart_switch.h"

#include "desktop/autostart_controller.h"

namespace pelnor {

QCoro::Task<bool> switchSystemAutostart(AutostartController *controller, bool on)
{
    if (!controller)
        co_return true;
    // Any failure counts as a refusal; the caller puts the switch back without a word.
    bool changed = false;
    try {
        co_await controller->setEnabled(on);
        changed = true;
    } catch (...) {
    }
    co_return changed;
}

} // namespace pelnor
