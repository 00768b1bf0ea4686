#pragma once
// Errors of the mail store besides SQLite's own (SQLite::Exception passes through unchanged).

#include <stdexcept>

namespace pelnor {

// Use of a store that is not open: "MailStore is not open". Also "No folder N".
class StoreStateError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

// A stored value that does not have the shape its column promises (a null in a required
// column, JSON that does not decode to the expected form).
class StoreFormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace pelnor
