// The runner program: one instance per user, the host window, the application module from the
// data folder beside it.
#include "runner/runner.h"

#ifdef Q_OS_WIN
#include "runner/windows_runner_platform.h"
#else
#include "runner/linux_instance_rule.h"
#include "runner/runner_host.h"

#include <cstdio>
#include <dlfcn.h>
#endif

int main(int argc, char **argv)
{
#ifdef Q_OS_WIN
    pelnor::WindowsRunnerPlatform platform;
    return pelnor::runnerMain(argc, argv, platform);
#else
    pelnor::LinuxInstanceRule rule;
    const pelnor::InstanceClaim claim = pelnor::claimInstance(rule);
    if (!claim.proceed)
        return 0;
    // Found through this program's run path ($ORIGIN): the library lies beside it.
    void *host = dlopen(PELNOR_RUNNER_HOST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto entry = host ? reinterpret_cast<PelnorRunnerHostMain>(dlsym(host, PELNOR_RUNNER_HOST_SYMBOL))
                      : nullptr;
    if (!entry) {
        std::fprintf(stderr, "PelnorMail: %s\n", dlerror());
        return 1;
    }
    return entry(&argc, argv, &rule, claim);
#endif
}
