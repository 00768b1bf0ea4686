/*
 * Decides whether this start goes on and whether it holds the single-instance rule; otherwise a
 * running holder is asked to show itself.
 */
#include "runner/instance_claim.h"

#include "runner/runner_platform.h"

namespace pelnor {

InstanceClaim claimInstance(InstanceRule &rule)
{
    if (rule.envExists(kProbeVariable))
        return {true, false};
    switch (rule.acquireInstance()) {
    case InstanceState::Acquired:
        return {true, true};
    case InstanceState::AlreadyRunning:
        rule.activateRunningInstance();
        return {false, false};
    // A rule that cannot be set up still lets the program run, only unheld.
    case InstanceState::Unavailable:
        break;
    }
    return {true, false};
}

} // namespace pelnor
