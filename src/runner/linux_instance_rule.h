#pragma once
// The single-instance rule on Linux: a lock file "PelnorMail.SingleInstance" in the runtime
// folder; a later start says "activate" on the socket beside it. Qt Core only: the program takes
// the rule before it loads anything heavier.

#include "runner/runner_platform.h"

#include <QString>

#include <memory>

class QLockFile;

namespace pelnor {

class LinuxInstanceRule final : public InstanceRule {
public:
    LinuxInstanceRule();
    ~LinuxInstanceRule() override;

    bool envExists(const char *name) override;
    InstanceState acquireInstance() override;
    void activateRunningInstance() override;
    void releaseInstance() override;
    bool held() const { return bool(m_lock); }

    static QString lockPath();
    static QString socketPath();

private:
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace pelnor
