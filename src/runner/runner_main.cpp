// The runner program: one instance per user, the host window, the application module from the
// data folder beside it.
#include "runner/runner.h"

#ifdef Q_OS_WIN
#include "runner/windows_runner_platform.h"
#else
#include "runner/linux_runner_platform.h"
#endif

int main(int argc, char **argv)
{
#ifdef Q_OS_WIN
    pelnor::WindowsRunnerPlatform platform;
#else
    pelnor::LinuxRunnerPlatform platform(argc, argv);
#endif
    return pelnor::runnerMain(argc, argv, platform);
}
