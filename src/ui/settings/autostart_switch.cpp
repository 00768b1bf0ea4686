#include "ui/settings/autostart_switch.h"

namespace pelnor {

QCoro::Task<bool> switchSystemAutostart(AutostartController *controller, bool on)
{
    Q_UNUSED(on);
    co_return controller == nullptr;
}

} // namespace pelnor
