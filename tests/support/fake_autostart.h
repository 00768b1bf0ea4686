#pragma once
// Start with the system kept in memory, with switches for the failures of a real entry.

#include "desktop/autostart_controller.h"

namespace pelnor::test {

class FakeAutostart final : public AutostartController
{
public:
    QCoro::Task<bool> isEnabled() override
    {
        ++reads;
        if (failReads)
            throw AutostartException("the autostart entry cannot be read");
        co_return enabled;
    }

    QCoro::Task<void> setEnabled(bool on) override
    {
        ++writes;
        if (failWrites)
            throw AutostartException("the autostart entry cannot be written");
        enabled = on;
        co_return;
    }

    bool enabled = false;
    bool failReads = false;
    bool failWrites = false;
    int reads = 0;
    int writes = 0;
};

} // namespace pelnor::test
