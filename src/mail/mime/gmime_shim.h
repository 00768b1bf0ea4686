#pragma once
// The only place that includes GMime directly for the rest of the MIME layer: the release check and
// the few calls whose form has changed between GMime releases.

#include <gmime/gmime.h>

#include <QByteArray>

#if !GMIME_CHECK_VERSION(3, 2, 0)
#error "GMime 3.2 or later is needed"
#endif

namespace pelnor::gmime {

// g_mime_init once per process; safe to call from any thread, any number of times.
void ensureInitialised();

// Parses a whole message from the stream; nullptr when no message can be read from it.
GMimeMessage *parseMessage(GMimeStream *stream);

// Sets a header (replacing the first of that name, else appending it) whose value is written
// exactly as given: the text after the colon, folded with "\n ", without the final line end.
// GMime reads it back into its own view of the object as it reads a parsed header.
void setRawHeader(GMimeObject *object, const char *name, const QByteArray &rawValue);

// The value of a header as written, folding removed; empty when the header is missing.
QByteArray unfoldedRawValue(GMimeHeader *header);

} // namespace pelnor::gmime
