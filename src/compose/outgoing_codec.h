#pragma once
// The outbox form of an outgoing message: the JSON object under "message" of a queued send,
// and the rendered MIME bytes that are sent and filed in Sent.

#include "common/json.h"
#include "mail/models.h"

#include <QByteArray>

#include <stdexcept>

namespace pelnor {

// A stored outgoing message that cannot be read back.
class OutgoingDecodeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A key that is missing where it is required, or holds a value of another type.
class OutgoingTypeError : public OutgoingDecodeError
{
public:
    using OutgoingDecodeError::OutgoingDecodeError;
};

// A part's "data" that is not valid Base64.
class OutgoingFormatError : public OutgoingDecodeError
{
public:
    using OutgoingDecodeError::OutgoingDecodeError;
};

// Keys in the stored order; "inline" only when there are inline parts.
Json encodeOutgoing(const OutgoingMessage &message);

// Throws OutgoingTypeError or OutgoingFormatError on a payload that does not have the form.
OutgoingMessage decodeOutgoing(const Json &object);

// The whole MIME message with a Date of now. Throws what building the message throws.
QByteArray renderOutgoing(const OutgoingMessage &message);

} // namespace pelnor
