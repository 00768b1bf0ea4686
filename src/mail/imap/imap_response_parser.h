#pragma once
// Reads one IMAP server response from the start of a byte buffer into an ImapResponse.

#include "mail/imap/imap_response.h"
#include "mail/imap/imap_tokenizer.h"

#include <QByteArrayView>

#include <optional>

namespace pelnor {

class ImapResponseParser
{
public:
    struct Outcome {
        std::optional<ImapResponse> response; // absent when the bytes end too early
        qsizetype consumed = 0;               // bytes of the response, line end included
        ImapNeedMoreData needed;              // when there is no response yet
    };

    // Never reads beyond `bytes`; throws ImapParseError when the bytes are not a response and
    // ImapInputLimitError when the response passes a limit (also before it is complete). A FETCH
    // response that cannot be read is no error: it comes back marked `unreadable`.
    static Outcome parse(QByteArrayView bytes,
                         const ImapInputLimits &limits = ImapInputLimits());

    // The pieces, for tests and for callers that hold such data alone.
    static ImapEnvelope parseEnvelope(ImapTokenizer &t);
    static ImapBodyPart parseBodyStructure(ImapTokenizer &t, int depth = 0);
};

} // namespace pelnor
