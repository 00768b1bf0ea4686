#pragma once
// Starting the program with the user's session, as the settings screen switches it.

#include <QCoroTask>

#include <stdexcept>

namespace pelnor {

// The entry could not be read or written; nothing half-written is left behind.
class AutostartException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class AutostartController
{
public:
    virtual ~AutostartController() = default;
    // Whether the session starts exactly this program (its current path) at login. Throws
    // AutostartException when the entry cannot be read.
    virtual QCoro::Task<bool> isEnabled() = 0;
    // Throws AutostartException when the entry cannot be written or removed.
    virtual QCoro::Task<void> setEnabled(bool enabled) = 0;
};

} // namespace pelnor
