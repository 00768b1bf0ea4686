/*
 * Library entry that pelnor_mail finds by name after claiming the instance: it wraps the same rule
 * in a Linux platform and runs the remaining steps.
 */
#include "runner/runner_host.h"

#include "runner/linux_instance_rule.h"
#include "runner/linux_runner_platform.h"

extern "C" Q_DECL_EXPORT int pelnor_runner_host_main(int *argc, char **argv,
                                                     pelnor::LinuxInstanceRule *rule,
                                                     pelnor::InstanceClaim claim)
{
    pelnor::LinuxRunnerPlatform platform(*argc, argv, *rule);
    return pelnor::runClaimed(*argc, argv, platform, claim);
}
