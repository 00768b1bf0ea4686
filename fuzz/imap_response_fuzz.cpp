// Fuzz target for the IMAP response parser: the bytes are read as a server's stream of
// responses, the way the connection reads them. Beyond not crashing, every response must be
// self-delimiting (the bytes it consumed parse to the same response on their own, and a cut
// inside them is "not yet", never another response), stay within the input limits, and the
// texts it carries must survive the decoders that the backend applies to them. The first byte
// chooses between the default limits and small ones, so that the limits are reached too.
#include "mail/imap/header_text.h"
#include "mail/imap/imap_response_parser.h"
#include "mail/imap/modified_utf7.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace pelnor;

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

void walk(const ImapBodyPart &part, const QByteArray &number, int depth)
{
    if (!number.isEmpty())
        (void)part.partAt(number);
    decodeHeaderText(part.parameter("name").value_or(QByteArray()));
    int i = 1;
    for (const ImapBodyPart &child : part.children) {
        if (depth < 8)
            walk(child, number.isEmpty() ? QByteArray::number(i) : number + '.' + QByteArray::number(i), depth + 1);
        ++i;
    }
}

void exercise(const ImapResponse &response)
{
    if (const auto *fetch = response.as<ImapFetchResponse>()) {
        if (fetch->envelope) {
            decodeHeaderText(fetch->envelope->subject.value_or(QByteArray()));
            parseMessageDate(fetch->envelope->date.value_or(QByteArray()));
            for (const ImapAddress &a : fetch->envelope->from)
                decodeHeaderText(a.name.value_or(QByteArray()));
        }
        if (fetch->bodyStructure) {
            walk(*fetch->bodyStructure, QByteArray(), 0);
            for (const ImapBodySection &s : fetch->sections)
                (void)fetch->bodyStructure->partAt(s.section);
        }
    } else if (const auto *list = response.as<ImapListResponse>()) {
        const QString name = decodeModifiedUtf7(list->mailbox);
        // What we decode we can encode again, and that decodes to the same name.
        check(decodeModifiedUtf7(encodeModifiedUtf7(name)) == name);
    } else if (const auto *vanished = response.as<ImapVanishedResponse>()) {
        (void)vanished->uids.count();
        (void)vanished->uids.lastNumber();
    }
}

// The reason given for an unreadable answer may differ with what follows the answer (the
// parser stops at another byte); which message it names may not.
bool sameResponse(ImapResponse a, ImapResponse b)
{
    for (ImapResponse *r : {&a, &b}) {
        if (auto *fetch = std::get_if<ImapFetchResponse>(&r->body); fetch && fetch->unreadable)
            fetch->unreadable = QString();
        if (auto *other = std::get_if<ImapOtherResponse>(&r->body); other && other->unreadable)
            other->unreadable = QString();
    }
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ImapInputLimits limits;
    if (size > 0 && (data[0] & 1)) {
        limits.line = 96;
        limits.literal = 64;
        limits.response = 512;
    }
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    qsizetype position = 0;
    int responses = 0;
    while (position < bytes.size() && responses < 64) {
        const QByteArrayView rest(bytes.constData() + position, bytes.size() - position);
        ImapResponseParser::Outcome outcome;
        try {
            outcome = ImapResponseParser::parse(rest, limits);
        } catch (const ImapParseError &) {
            return 0;
        } catch (const ImapInputLimitError &) {
            return 0;
        }
        if (!outcome.response) {
            // A literal that is not there yet must ask for more than there is.
            check(outcome.needed.lineEnd || outcome.needed.neededSize > rest.size());
            return 0;
        }
        check(outcome.consumed > 0 && outcome.consumed <= rest.size());
        check(outcome.consumed <= limits.response);
        const QByteArrayView own = rest.first(outcome.consumed);
        const auto again = ImapResponseParser::parse(own, limits);
        check(again.response && again.consumed == outcome.consumed
              && sameResponse(*again.response, *outcome.response));
        // One cut inside the response, chosen by the data itself.
        const qsizetype cut = qsizetype(static_cast<unsigned char>(own.back())) % outcome.consumed;
        try {
            check(!ImapResponseParser::parse(own.first(cut), limits).response);
        } catch (const ImapProtocolError &) {
            // An error or a limit in a prefix means the whole could not have parsed.
            check(false);
        }
        exercise(*outcome.response);
        position += outcome.consumed;
        ++responses;
    }
    return 0;
}
