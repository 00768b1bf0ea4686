/*
 * Hides the GMime calls the MIME layer needs behind plain functions: one-time library start-up,
 * parsing a whole message from a stream, and writing or reading a header's raw text. The parser
 * lives only for the parse; the caller owns the returned message.
 */
#include "mail/mime/gmime_shim.h"

#include <mutex>

namespace pelnor::gmime {

void ensureInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

GMimeMessage *parseMessage(GMimeStream *stream)
{
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
    GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    return message;
}

void setRawHeader(GMimeObject *object, const char *name, const QByteArray &rawValue)
{
    GMimeHeaderList *headers = g_mime_object_get_header_list(object);
    GMimeHeader *header = g_mime_header_list_get_header(headers, name);
    if (!header) {
        g_mime_object_append_header(object, name, "", nullptr);
        // Appending adds the header at the end of the list, so the last entry is the one just
        // made.
        header = g_mime_header_list_get_header_at(headers, g_mime_header_list_get_count(headers) - 1);
    }
    // The value is given without its leading space or final line end; both are added so the text
    // has the form of a parsed header line.
    const QByteArray raw = ' ' + rawValue + '\n';
    g_mime_header_set_raw_value(header, raw.constData());
}

QByteArray unfoldedRawValue(GMimeHeader *header)
{
    QByteArray raw = header ? QByteArray(g_mime_header_get_raw_value(header)) : QByteArray();
    // Dropping CR and LF undoes folding: "a\n b" becomes "a b", because the fold's space stays.
    raw.replace('\r', "").replace('\n', "");
    return raw;
}

} // namespace pelnor::gmime
