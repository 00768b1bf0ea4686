#pragma once
// Steps one and two of the runner: the probe variable and the single-instance rule.

namespace pelnor {

class InstanceRule;

struct InstanceClaim {
    bool proceed = false; // false: another instance was asked to show itself; end with 0
    bool held = false;    // this process holds the rule and releases it at the end
};

// The probe variable lifts the rule (several instances side by side, for tests).
inline constexpr char kProbeVariable[] = "PELNOR_MAIL_PROBE";

InstanceClaim claimInstance(InstanceRule &rule);

} // namespace pelnor
