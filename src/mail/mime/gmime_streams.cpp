/*
 * Moves bytes between QByteArray and GMime. It builds memory streams and data wrappers from a byte
 * array, renders an object to CR LF text, reads a part's decoded content, and removes a transfer
 * encoding given by name. Each temporary stream is held in a GRef, so it is released when the
 * function returns.
 */
#include "mail/mime/gmime_streams.h"

namespace pelnor::gmime {

namespace {

QByteArray bytesOf(GMimeStream *memory)
{
    GByteArray *array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory));
    // The memory stream owns this array; the QByteArray constructor copies the bytes, so the
    // result outlives the stream.
    return QByteArray(reinterpret_cast<const char *>(array->data), qsizetype(array->len));
}

struct FormatOptions {
    GMimeFormatOptions *options = g_mime_format_options_new();
    // DOS newline format makes every written line end CR LF.
    FormatOptions() { g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS); }
    ~FormatOptions() { g_mime_format_options_free(options); }
    FormatOptions(const FormatOptions &) = delete;
    FormatOptions &operator=(const FormatOptions &) = delete;
};

} // namespace

GRef<GMimeStream> memoryStream(const QByteArray &bytes)
{
    ensureInitialised();
    return GRef<GMimeStream>::adopt(g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size())));
}

GRef<GMimeDataWrapper> contentOf(const QByteArray &bytes)
{
    const GRef<GMimeStream> stream = memoryStream(bytes);
    // DEFAULT marks the stream as not encoded, so the part's own transfer encoding is applied only
    // when it is written out.
    return GRef<GMimeDataWrapper>::adopt(
        g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
}

QByteArray render(GMimeObject *object)
{
    const FormatOptions format;
    const GRef<GMimeStream> out = GRef<GMimeStream>::adopt(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(object, format.options, out.get());
    g_mime_stream_flush(out.get());
    return bytesOf(out.get());
}

std::optional<QByteArray> decodedContent(GMimePart *part)
{
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    if (!content)
        return std::nullopt;
    const GRef<GMimeStream> out = GRef<GMimeStream>::adopt(g_mime_stream_mem_new());
    // Writing the wrapper out removes the encoding its stream was stored with.
    g_mime_data_wrapper_write_to_stream(content, out.get());
    g_mime_stream_flush(out.get());
    return bytesOf(out.get());
}

QByteArray decodeTransferEncoding(const QByteArray &bytes, const QByteArray &encodingName)
{
    ensureInitialised();
    const GMimeContentEncoding encoding =
        g_mime_content_encoding_from_string(encodingName.trimmed().constData());
    switch (encoding) {
    case GMIME_CONTENT_ENCODING_BASE64:
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
    case GMIME_CONTENT_ENCODING_UUENCODE:
        break;
    default:
        // Identity encodings such as 7bit, 8bit or binary, and any unknown name, come back
        // unchanged.
        return bytes;
    }
    GMimeEncoding state;
    g_mime_encoding_init_decode(&state, encoding);
    // The buffer holds GMime's bound for the decoded length plus a margin of 16. Truncating to the
    // count that flush returns keeps only the written bytes.
    QByteArray out(qsizetype(g_mime_encoding_outlen(&state, size_t(bytes.size()))) + 16, Qt::Uninitialized);
    const size_t written = g_mime_encoding_flush(&state, bytes.constData(), size_t(bytes.size()), out.data());
    out.truncate(qsizetype(written));
    return out;
}

} // namespace pelnor::gmime
