#pragma once
// On Linux the program is two pieces: pelnor_mail itself (Qt Core only) takes the single-instance
// rule, and only when it goes on does it load libpelnor_runner.so beside it, which brings the
// widgets and runs the rest. So a second start that only activates the first stays light.

#include "runner/runner.h"

namespace pelnor {
class LinuxInstanceRule;
}

#define PELNOR_RUNNER_HOST_LIBRARY "libpelnor_runner.so"
#define PELNOR_RUNNER_HOST_SYMBOL "pelnor_runner_host_main"

// argc and argv as main got them; the rule as claimInstance left it.
using PelnorRunnerHostMain = int (*)(int *argc, char **argv, pelnor::LinuxInstanceRule *rule,
                                     pelnor::InstanceClaim claim);
