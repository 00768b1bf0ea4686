/*
 * Reads and builds messages through GMime behind MimeMessage, whose Impl holds one reference to a
 * GMimeMessage. Parsing throws when GMime yields no message. The readers all walk the part tree
 * with walkParts, which numbers parts with dotted numbers from 1; an attached message's multipart
 * root shares the number of the message part around it. Building works in two stages. First every
 * header value is made through mimeheader, so a refused address fails before any part exists. Then
 * a multipart/mixed tree is assembled from textPart and filePart, and the headers are set raw on a
 * new message that takes that tree.
 */
#include "mail/mime/mime_message.h"

#include "mail/mime/gmime_ref.h"
#include "mail/mime/gmime_shim.h"
#include "mail/mime/gmime_streams.h"
#include "mail/mime/mime_charset.h"
#include "mail/mime/mime_header_format.h"

#include <cstring>
#include <vector>

namespace pelnor {

// A default-constructed MimeMessage has no Impl, and every reader below then returns an empty
// result.
struct MimeMessage::Impl {
    GRef<GMimeMessage> message;
};

MimeMessage::MimeMessage() = default;
MimeMessage::MimeMessage(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
MimeMessage::~MimeMessage() = default;
MimeMessage::MimeMessage(MimeMessage &&) noexcept = default;
MimeMessage &MimeMessage::operator=(MimeMessage &&) noexcept = default;

namespace {

// RFC 5322: at most 998 octets a line, line end excluded.
constexpr qsizetype kLongestLine = 998;

QString lowerUtf8(const char *text)
{
    // Lowercased; a null pointer gives an empty string.
    return text ? QString::fromUtf8(text).toLower() : QString();
}

std::optional<QString> optionalUtf8(const char *text)
{
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text);
}

// Parameter values come from GMime with RFC 2231 undone; encoded words that some mailers put
// inside quoted values are decoded here.
std::optional<QString> decodedParameter(const char *value)
{
    if (!value)
        return std::nullopt;
    // Values without "=?" skip the decoder. If decoding returns null, the value is used as it
    // came.
    if (!strstr(value, "=?"))
        return QString::fromUtf8(value);
    const GCharPtr decoded(g_mime_utils_header_decode_text(nullptr, value));
    return QString::fromUtf8(decoded ? decoded.get() : value);
}

GMimeObject *rootPart(const MimeMessage &message)
{
    if (!message.impl() || !message.impl()->message)
        return nullptr;
    return g_mime_message_get_mime_part(message.impl()->message.get());
}

// ---- walking the tree --------------------------------------------------------------------

struct PartNode {
    GMimeObject *object = nullptr;
    // Dotted number such as "2.1"; empty for the root.
    QString partId;
    int depth = 0;
    // The root multipart of an attached message: same number as the message part around it.
    bool sharesNumber = false;
};

QString childNumber(const QString &parent, int index)
{
    // The root's children are "1", "2", …; the children of "2" are "2.1", "2.2", and so on.
    return parent.isEmpty() ? QString::number(index) : parent + u'.' + QString::number(index);
}

// Visits the parts depth-first in document order; `visit` returns whether to enter the part.
// An explicit stack keeps deeply nested input from exhausting the call stack.
template <typename Visit>
void walkParts(GMimeObject *root, Visit visit)
{
    if (!root)
        return;
    std::vector<PartNode> stack{{root, QString(), 0, false}};
    while (!stack.empty()) {
        // The node is copied out before pop_back destroys the stack entry.
        const PartNode node = stack.back();
        stack.pop_back();
        if (!visit(node))
            continue;
        if (GMIME_IS_MULTIPART(node.object)) {
            GMimeMultipart *multipart = GMIME_MULTIPART(node.object);
            // Children are pushed last to first, so the first child is popped next and parts come
            // out in document order.
            for (int i = g_mime_multipart_get_count(multipart) - 1; i >= 0; --i) {
                stack.push_back({g_mime_multipart_get_part(multipart, i),
                                 childNumber(node.partId, i + 1), node.depth + 1, false});
            }
        } else if (GMIME_IS_MESSAGE_PART(node.object)) {
            GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(node.object));
            GMimeObject *innerRoot = inner ? g_mime_message_get_mime_part(inner) : nullptr;
            // A multipart root keeps the message part's number, so under message part 2 its
            // children are 2.1, 2.2. A single-part body is numbered 2.1 itself.
            if (innerRoot && GMIME_IS_MULTIPART(innerRoot))
                stack.push_back({innerRoot, node.partId, node.depth + 1, true});
            else if (innerRoot)
                stack.push_back({innerRoot, childNumber(node.partId, 1), node.depth + 1, false});
        }
    }
}

QString disposition(GMimeObject *object)
{
    return lowerUtf8(g_mime_object_get_disposition(object));
}

QString effectiveType(GMimeObject *object)
{
    const GCharPtr type(g_mime_content_type_get_mime_type(g_mime_object_get_content_type(object)));
    return lowerUtf8(type.get());
}

std::optional<QByteArray> rawHeader(GMimeObject *object, const char *name)
{
    GMimeHeader *header = g_mime_header_list_get_header(g_mime_object_get_header_list(object), name);
    if (!header)
        return std::nullopt;
    return gmime::unfoldedRawValue(header);
}

// The octets of a part's body as the message carries it, the transfer encoding included.
qint64 encodedBodySize(GMimeObject *object)
{
    if (GMIME_IS_PART(object)) {
        GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(object));
        GMimeStream *stream = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
        const gint64 length = stream ? g_mime_stream_length(stream) : -1;
        // For a leaf part this is the length of its content stream; an unknown length (-1) counts
        // as 0.
        return length > 0 ? length : 0;
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (!inner)
            return 0;
        // An attached message is written to a null stream only to count its bytes; write's return
        // value is the size.
        const GRef<GMimeStream> counter = GRef<GMimeStream>::adopt(g_mime_stream_null_new());
        const ssize_t written =
            g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, counter.get());
        return written > 0 ? written : 0;
    }
    return 0;
}

MimePartDescription describe(const PartNode &node)
{
    GMimeObject *object = node.object;
    MimePartDescription part;
    part.partId = node.partId;
    part.depth = node.depth;
    part.effectiveType = effectiveType(object);
    // effectiveType is whatever type GMime gives the object. mediaType is set only when the part
    // has its own Content-Type header.
    if (rawHeader(object, "Content-Type"))
        part.mediaType = part.effectiveType;
    part.disposition = disposition(object);
    // File name and name are decoded as text, while the size parameter is kept as it was written.
    part.fileName = decodedParameter(g_mime_object_get_content_disposition_parameter(object, "filename"));
    part.name = decodedParameter(g_mime_object_get_content_type_parameter(object, "name"));
    part.sizeText = optionalUtf8(g_mime_object_get_content_disposition_parameter(object, "size"));
    part.encodedSize = encodedBodySize(object);
    if (const std::optional<QByteArray> id = rawHeader(object, "Content-ID"))
        part.contentId = QString::fromUtf8(id->trimmed());
    part.charset = optionalUtf8(g_mime_object_get_content_type_parameter(object, "charset"));
    if (const std::optional<QByteArray> encoding = rawHeader(object, "Content-Transfer-Encoding"))
        part.transferEncoding = QString::fromUtf8(encoding->trimmed()).toLower();
    return part;
}

// The content id of an inline part: trimmed, one pair of angle brackets removed; nullopt when
// missing or empty.
std::optional<QString> inlineContentId(const MimePartDescription &part)
{
    if (!part.contentId)
        return std::nullopt;
    QString id = part.contentId->trimmed();
    if (id.isEmpty())
        return std::nullopt;
    // Only one pair is removed: "<<a>>" gives "<a>".
    if (id.startsWith(u'<') && id.endsWith(u'>') && id.size() >= 2)
        id = id.mid(1, id.size() - 2);
    return id;
}

// The decoded text of the first text/<subtype> part outside attachments and attached messages.
std::optional<QString> firstBody(GMimeObject *root, const char *subtype)
{
    std::optional<QString> found;
    walkParts(root, [&](const PartNode &node) {
        // Once a body is found, no further part is entered. Nodes already on the stack are still
        // popped, but each returns at once.
        if (found)
            return false;
        GMimeObject *object = node.object;
        if (disposition(object) == u"attachment")
            return false;
        GMimeContentType *type = g_mime_object_get_content_type(object);
        if (g_mime_content_type_is_type(type, "message", "*"))
            return false;
        if (GMIME_IS_PART(object) && g_mime_content_type_is_type(type, "text", subtype)) {
            // A part without content reads as empty text.
            const QByteArray bytes = gmime::decodedContent(GMIME_PART(object)).value_or(QByteArray());
            // A missing charset parameter gives an empty name, which decodeCharset answers with a
            // guess.
            found = decodeCharset(bytes, g_mime_content_type_get_parameter(type, "charset"));
            return false;
        }
        return true;
    });
    return found;
}

// ---- building ----------------------------------------------------------------------------

// UTF-8 with bare line feeds; rendering writes every line end as CR LF.
QByteArray contentLines(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    // Only CR LF pairs are changed; a lone CR stays in the text.
    bytes.replace("\r\n", "\n");
    return bytes;
}

bool fitsSevenBit(const QByteArray &lines)
{
    qsizetype lineLength = 0;
    for (char c : lines) {
        // A byte of 127 or more (DEL, or any UTF-8 byte of a non-ASCII character) rules out 7bit.
        // So does a line longer than kLongestLine.
        if (static_cast<unsigned char>(c) > 126)
            return false;
        // Each LF resets the count, so the check is per line.
        lineLength = c == '\n' ? 0 : lineLength + 1;
        if (lineLength > kLongestLine)
            return false;
    }
    return true;
}

GRef<GMimeObject> multipart(const char *subtype, const QString &boundary)
{
    GMimeMultipart *part = g_mime_multipart_new_with_subtype(subtype);
    g_mime_multipart_set_boundary(part, boundary.toUtf8().constData());
    return GRef<GMimeObject>::adopt(GMIME_OBJECT(part));
}

void add(const GRef<GMimeObject> &parent, const GRef<GMimeObject> &child)
{
    g_mime_multipart_add(GMIME_MULTIPART(parent.get()), child.get());
}

GRef<GMimeObject> textPart(const char *subtype, const QString &text, bool quotedPrintable)
{
    const QByteArray lines = contentLines(text);
    GMimeTextPart *part = g_mime_text_part_new_with_subtype(subtype);
    g_mime_text_part_set_charset(part, "utf-8");
    g_mime_part_set_content(GMIME_PART(part), gmime::contentOf(lines).get());
    // Quoted-printable when the caller asks for it or the lines do not fit 7bit; otherwise 7bit.
    g_mime_part_set_content_encoding(GMIME_PART(part),
                                     quotedPrintable || !fitsSevenBit(lines)
                                         ? GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE
                                         : GMIME_CONTENT_ENCODING_7BIT);
    return GRef<GMimeObject>::adopt(GMIME_OBJECT(part));
}

bool isToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        // A token refuses controls, space, DEL, non-ASCII bytes and the tspecials listed here.
        if (c <= ' ' || c >= 0x7F || QByteArrayView("()<>@,;:\\\"/[]?=").contains(c))
            return false;
    }
    return true;
}

// "type/subtype" from the attachment's MIME type text; application/octet-stream when unreadable.
QByteArray mediaTypeOf(const QString &mimeType)
{
    const QByteArray text = mimeType.toUtf8();
    const GRef<GMimeContentType> parsed =
        GRef<GMimeContentType>::adopt(g_mime_content_type_parse(nullptr, text.constData()));
    if (parsed) {
        const QByteArray type = QByteArray(g_mime_content_type_get_media_type(parsed.get())).toLower();
        const QByteArray subtype =
            QByteArray(g_mime_content_type_get_media_subtype(parsed.get())).toLower();
        // The text must itself begin with the parsed type and a slash, so only a type read from
        // the text is used. "IMAGE/PNG; x=1" gives image/png, while "png" has no slash and gives
        // application/octet-stream.
        if (isToken(type) && isToken(subtype) && text.trimmed().toLower().startsWith(type + '/'))
            return type + '/' + subtype;
    }
    return QByteArrayLiteral("application/octet-stream");
}

GRef<GMimeObject> filePart(const OutgoingAttachment &file, bool inlinePicture)
{
    const QByteArray mediaType = mediaTypeOf(file.mimeType);
    const qsizetype slash = mediaType.indexOf('/');
    // mediaTypeOf always returns type/subtype, so slash is never -1.
    GMimePart *part = g_mime_part_new_with_type(mediaType.left(slash).constData(),
                                                mediaType.mid(slash + 1).constData());
    GMimeObject *object = GMIME_OBJECT(part);
    // The part is owned at once, so every later path releases it.
    GRef<GMimeObject> owner = GRef<GMimeObject>::adopt(object);

    // The headers are written raw, so the name keeps the quoted or RFC 2231 form from
    // parameterTokens. "a.pdf" of 12 bytes gives attachment; filename="a.pdf"; size=12.
    gmime::setRawHeader(object, "Content-Type",
                        mimeheader::parameterisedValue("Content-Type", mediaType,
                                                       mimeheader::parameterTokens("name", file.name)));
    QList<QByteArray> dispositionParameters = mimeheader::parameterTokens("filename", file.name);
    dispositionParameters.append("size=" + QByteArray::number(file.bytes.size()));
    gmime::setRawHeader(object, "Content-Disposition",
                        mimeheader::parameterisedValue("Content-Disposition",
                                                       inlinePicture ? "inline" : "attachment",
                                                       dispositionParameters));
    // A Content-ID is written only for an inline picture with a non-empty id, in angle brackets.
    if (inlinePicture && file.contentId) {
        const QString id = mimeheader::withoutLineBreaks(*file.contentId);
        if (!id.isEmpty())
            gmime::setRawHeader(object, "Content-ID", '<' + id.toUtf8() + '>');
    }
    g_mime_part_set_content(part, gmime::contentOf(file.bytes).get());
    // File contents are always base64, whatever their type.
    g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
    return owner;
}

} // namespace

// ---- MimeMessage -------------------------------------------------------------------------

namespace {

void appendAddresses(InternetAddressList *list, QList<Address> &out, int depth = 0)
{
    // Group members are flattened into out. Groups nested more than four deep are skipped, which
    // bounds the recursion.
    if (!list || depth > 4)
        return;
    for (int i = 0; i < internet_address_list_length(list); ++i) {
        InternetAddress *address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            appendAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out,
                            depth + 1);
            continue;
        }
        if (!INTERNET_ADDRESS_IS_MAILBOX(address))
            continue;
        Address a;
        const char *name = internet_address_get_name(address);
        a.name = cleanPersonalName(QString::fromUtf8(name ? name : ""));
        const char *mailbox = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address));
        // A missing name or address becomes an empty string rather than leaving the entry out.
        a.address = QString::fromUtf8(mailbox ? mailbox : "");
        out.append(a);
    }
}

} // namespace

MimeHeaderSummary mimeHeaderSummary(const QByteArray &header)
{
    MimeHeaderSummary summary;
    gmime::ensureInitialised();
    // The header alone is a message without a body.
    QByteArray raw = header;
    // A header without its closing blank line gets one, so the parser sees the end of the headers
    // and an empty body.
    if (!raw.endsWith("\r\n\r\n") && !raw.endsWith("\n\n"))
        raw += "\r\n\r\n";
    const GRef<GMimeStream> stream = gmime::memoryStream(raw);
    const GRef<GMimeMessage> message = GRef<GMimeMessage>::adopt(gmime::parseMessage(stream.get()));
    if (!message)
        return summary;
    appendAddresses(g_mime_message_get_from(message.get()), summary.from);
    appendAddresses(g_mime_message_get_to(message.get()), summary.to);
    appendAddresses(g_mime_message_get_cc(message.get()), summary.cc);
    if (const char *subject = g_mime_message_get_subject(message.get()))
        summary.subject = QString::fromUtf8(subject);
    if (GDateTime *date = g_mime_message_get_date(message.get()))
        summary.date = qint64(g_date_time_to_unix(date)) * 1000;
    if (const char *id = g_mime_object_get_header(GMIME_OBJECT(message.get()), "Message-ID")) {
        const QString text = QString::fromUtf8(id).trimmed();
        if (!text.isEmpty())
            summary.messageId = text;
    }
    return summary;
}

MimeMessage MimeMessage::parse(const QByteArray &raw)
{
    gmime::ensureInitialised();
    const GRef<GMimeStream> stream = gmime::memoryStream(raw);
    GRef<GMimeMessage> parsed = GRef<GMimeMessage>::adopt(gmime::parseMessage(stream.get()));
    // An unreadable message throws MailException (server) rather than returning an empty
    // MimeMessage.
    if (!parsed)
        throw MailException(MailErrorKind::server, QStringLiteral("unreadable message"));
    auto impl = std::make_unique<Impl>();
    impl->message = std::move(parsed);
    return MimeMessage(std::move(impl));
}

QByteArray MimeMessage::render() const
{
    if (!m_impl || !m_impl->message)
        return QByteArray();
    return gmime::render(GMIME_OBJECT(m_impl->message.get()));
}

QList<std::pair<QByteArray, QByteArray>> MimeMessage::rawHeaders() const
{
    QList<std::pair<QByteArray, QByteArray>> result;
    if (!m_impl || !m_impl->message)
        return result;
    const auto collect = [&](GMimeObject *object) {
        GMimeHeaderList *headers = g_mime_object_get_header_list(object);
        for (int i = 0; i < g_mime_header_list_get_count(headers); ++i) {
            GMimeHeader *header = g_mime_header_list_get_header_at(headers, i);
            // Values are unfolded and trimmed but not decoded. Repeated headers are all kept, in
            // order.
            result.append({QByteArray(g_mime_header_get_name(header)),
                           gmime::unfoldedRawValue(header).trimmed()});
        }
    };
    // The message's own headers come first, then those of its root part, such as Content-Type.
    collect(GMIME_OBJECT(m_impl->message.get()));
    if (GMimeObject *root = rootPart(*this))
        collect(root);
    return result;
}

std::optional<QString> MimeMessage::header(const QByteArray &name) const
{
    if (!m_impl || !m_impl->message)
        return std::nullopt;
    // The message's headers are searched before the root part's, and the first match wins. The
    // value is GMime's decoded form, not the raw text.
    for (GMimeObject *object : {GMIME_OBJECT(m_impl->message.get()), rootPart(*this)}) {
        if (!object)
            continue;
        GMimeHeader *header =
            g_mime_header_list_get_header(g_mime_object_get_header_list(object), name.constData());
        if (header)
            return QString::fromUtf8(g_mime_header_get_value(header));
    }
    return std::nullopt;
}

QList<Address> MimeMessage::addresses(const QByteArray &name) const
{
    QList<Address> result;
    if (!m_impl || !m_impl->message)
        return result;
    GMimeHeader *header = g_mime_header_list_get_header(
        g_mime_object_get_header_list(GMIME_OBJECT(m_impl->message.get())), name.constData());
    if (!header)
        return result;
    // The raw unfolded text is parsed afresh, so groups come back as written.
    const QByteArray raw = gmime::unfoldedRawValue(header);
    const GRef<InternetAddressList> list =
        GRef<InternetAddressList>::adopt(internet_address_list_parse(nullptr, raw.constData()));
    if (!list)
        return result;
    const auto text = [](const char *value) { return value ? QString::fromUtf8(value) : QString(); };
    // The lambda takes itself as self so it can recurse into group members.
    const auto collect = [&](auto &self, InternetAddressList *addresses) -> void {
        for (int i = 0; i < internet_address_list_length(addresses); ++i) {
            InternetAddress *entry = internet_address_list_get_address(addresses, i);
            if (INTERNET_ADDRESS_IS_MAILBOX(entry)) {
                result.append(Address{text(internet_address_get_name(entry)),
                                      text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(entry)))});
            } else if (INTERNET_ADDRESS_IS_GROUP(entry)) {
                InternetAddressList *members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(entry));
                if (members && internet_address_list_length(members) > 0)
                    self(self, members);
                else
                    result.append(Address{QString(), text(internet_address_get_name(entry))});
            }
        }
    };
    collect(collect, list.get());
    return result;
}

QList<MimePartDescription> MimeMessage::parts() const
{
    QList<MimePartDescription> result;
    // Every node is described, including the shared root of an attached message.
    walkParts(rootPart(*this), [&](const PartNode &node) {
        result.append(describe(node));
        return true;
    });
    return result;
}

std::optional<QByteArray> MimeMessage::partContent(const QString &partId) const
{
    std::optional<QByteArray> content;
    bool done = false;
    walkParts(rootPart(*this), [&](const PartNode &node) {
        if (done)
            return false;
        // A shared root carries the number of the message part around it, so it is skipped and the
        // message part answers for that number.
        if (node.sharesNumber || node.partId != partId)
            return true;
        done = true;
        // A message part yields the whole attached message rendered, and a leaf yields its decoded
        // body. A multipart leaves content as nullopt.
        if (GMIME_IS_MESSAGE_PART(node.object)) {
            if (GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(node.object)))
                content = gmime::render(GMIME_OBJECT(inner));
        } else if (GMIME_IS_PART(node.object)) {
            content = gmime::decodedContent(GMIME_PART(node.object));
        }
        return false;
    });
    return content;
}

// ---- building ----------------------------------------------------------------------------

// A draft when extraHeaders is given; the one builder behind the public forms.
MimeMessage buildMessage(const OutgoingMessage &message, const MimeBuildSources &sources,
                         const QList<std::pair<QByteArray, QString>> *extraHeaders);

MimeMessage buildMimeMessage(const OutgoingMessage &message)
{
    return buildMessage(message, MimeBuildSources{}, nullptr);
}

MimeMessage buildMimeMessage(const OutgoingMessage &message, const MimeBuildSources &sources)
{
    return buildMessage(message, sources, nullptr);
}

MimeMessage buildDraftMimeMessage(const OutgoingMessage &message,
                                  const QList<std::pair<QByteArray, QString>> &extraHeaders,
                                  const MimeBuildSources &sources)
{
    return buildMessage(message, sources, &extraHeaders);
}

MimeMessage buildMessage(const OutgoingMessage &message, const MimeBuildSources &sources,
                         const QList<std::pair<QByteArray, QString>> *extraHeaders)
{
    gmime::ensureInitialised();
    // sources can fix the ids and the time; otherwise ids are random and the time is the current
    // time.
    const auto newId = [&] { return sources.randomId ? sources.randomId() : mimeheader::randomMimeId(); };
    const bool draft = extraHeaders != nullptr;

    // Every header value first, so that a bad address fails before anything is built.
    QList<std::pair<QByteArray, QByteArray>> headers;
    // From always refuses a bad address, drafts included. To, Cc and Bcc keep such entries as text
    // only when draft is set.
    headers.append({"From", mimeheader::addressListValue("From", {message.from})});
    const std::pair<const char *, const QList<Address> *> lists[] = {
        {"To", &message.to}, {"Cc", &message.cc}, {"Bcc", &message.bcc}};
    for (const auto &[name, addresses] : lists) {
        if (!addresses->isEmpty())
            headers.append({name, mimeheader::addressListValue(name, *addresses, draft)});
    }
    const QDateTime now = sources.now ? sources.now() : QDateTime::currentDateTime();
    headers.append({"Date", mimeheader::rfc5322Date(now)});
    const QString &sender = message.from.address;
    const QString domain = sender.mid(sender.lastIndexOf(u'@') + 1);
    headers.append({"Message-Id", '<' + newId().toUtf8() + '@' + domain.toUtf8() + '>'});
    headers.append({"Subject", mimeheader::unstructuredValue("Subject", message.subject)});
    // In-Reply-To and References are written only when text remains after removing line breaks and
    // trimming.
    if (message.inReplyTo && !mimeheader::withoutLineBreaks(*message.inReplyTo).trimmed().isEmpty())
        headers.append({"In-Reply-To", mimeheader::wordsValue("In-Reply-To", *message.inReplyTo)});
    const QString references = message.references.join(u' ');
    if (!mimeheader::withoutLineBreaks(references).trimmed().isEmpty())
        headers.append({"References", mimeheader::wordsValue("References", references)});
    if (draft) {
        for (const auto &[name, value] : *extraHeaders)
            headers.append({name, mimeheader::unstructuredValue(name, value)});
    }

    const bool htmlPresent = message.html && !message.html->isEmpty();
    // Inline pictures are used only with an HTML body; without one they are left out.
    const bool inlinePresent = htmlPresent && !message.inlineParts.isEmpty();

    // The tree is mixed[plain] or mixed[alternative[plain, html]], with related[html, pictures…]
    // in place of html when there are pictures. Attachments follow as further children of mixed.
    const GRef<GMimeObject> root = multipart("mixed", newId());
    if (!htmlPresent) {
        // A plain-only body may stay 7bit. Both bodies of an alternative are always
        // quoted-printable.
        add(root, textPart("plain", message.text, false));
    } else {
        const GRef<GMimeObject> alternative = multipart("alternative", newId());
        add(alternative, textPart("plain", message.text, true));
        const GRef<GMimeObject> html = textPart("html", *message.html, true);
        if (inlinePresent) {
            const GRef<GMimeObject> related = multipart("related", newId());
            add(related, html);
            for (const OutgoingAttachment &picture : message.inlineParts)
                add(related, filePart(picture, true));
            add(alternative, related);
        } else {
            add(alternative, html);
        }
        add(root, alternative);
    }
    for (const OutgoingAttachment &attachment : message.attachments)
        add(root, filePart(attachment, false));

    GRef<GMimeMessage> built = GRef<GMimeMessage>::adopt(g_mime_message_new(FALSE));
    for (const auto &[name, value] : headers)
        gmime::setRawHeader(GMIME_OBJECT(built.get()), name.constData(), value);
    g_mime_message_set_mime_part(built.get(), root.get());

    auto impl = std::make_unique<MimeMessage::Impl>();
    impl->message = std::move(built);
    return MimeMessage(std::move(impl));
}

// ---- reading -----------------------------------------------------------------------------

MessageContent mimeContent(const MimeMessage &message)
{
    MessageContent content;
    GMimeObject *root = rootPart(message);
    walkParts(root, [&](const PartNode &node) {
        // The shared root is not described, but returning true still enters it, so its parts are
        // visited.
        if (node.sharesNumber)
            return true;
        const QString kind = disposition(node.object);
        if (kind == u"inline") {
            const MimePartDescription part = describe(node);
            const std::optional<QString> id = inlineContentId(part);
            if (id && part.effectiveType.startsWith(u"image/"))
                content.inlineParts.append(describeMimePart(part, id));
        } else if (kind == u"attachment") {
            content.attachments.append(describeMimePart(describe(node)));
        }
        return true;
    });
    // Each body is the first text part of its subtype outside attachments and attached messages,
    // so either may be nullopt.
    content.text = firstBody(root, "plain");
    content.html = firstBody(root, "html");
    return content;
}

QByteArray decodeTransferEncoding(const QByteArray &bytes, const QByteArray &encodingName)
{
    return gmime::decodeTransferEncoding(bytes, encodingName);
}

} // namespace pelnor
