#pragma once
// Whether this machine has a network at all, to tell being offline from a mail server that
// cannot be reached.

namespace pelnor {

// False only when the machine is known to have no network: the system reports it disconnected,
// or, where the system reports nothing, no interface is up with an address beyond this machine.
bool machineHasNetwork();

} // namespace pelnor
