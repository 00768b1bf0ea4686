#pragma once
// One IMAP command as it goes on the wire: a verb followed by arguments, where every string is
// either quoted or sent as a synchronising literal, never pasted raw.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <chrono>
#include <functional>
#include <optional>

namespace pelnor {
struct ImapResponse;
}

namespace pelnor {

class ImapCommand
{
public:
    struct Piece {
        QByteArray text;    // written as is, with its leading blank
        bool literal = false; // `text` is the literal's data
    };

    explicit ImapCommand(QByteArray verb) : m_verb(std::move(verb)) {}

    // Atoms, sequence sets, item lists and other syntax the caller has built from known parts.
    ImapCommand &raw(QByteArrayView syntax);
    // A quoted string when every byte allows it (7-bit, no CR, LF or NUL), else a literal.
    ImapCommand &string(QByteArrayView bytes);
    ImapCommand &literal(QByteArray bytes);

    // The answer may take as long as it needs (FETCH, SEARCH, APPEND, IDLE).
    ImapCommand &withoutResponseLimit()
    {
        m_responseLimited = false;
        return *this;
    }
    // Writing the command has no limit (APPEND).
    ImapCommand &withoutWriteLimit()
    {
        m_writeLimited = false;
        return *this;
    }
    // Both writing and the answer within this time (LOGOUT).
    ImapCommand &withLimit(std::chrono::milliseconds limit)
    {
        m_limit = limit;
        return *this;
    }
    // The server ends the connection with BYE in answer (LOGOUT).
    ImapCommand &expectingBye()
    {
        m_expectsBye = true;
        return *this;
    }
    // Untagged responses go to `sink` as they arrive instead of into the result, so a long
    // answer is handled while the rest of it is still on the way. The sink runs inside the
    // connection's reading and must not issue commands.
    ImapCommand &withUntaggedSink(std::function<void(ImapResponse &&)> sink)
    {
        m_sink = std::move(sink);
        return *this;
    }
    // TLS is to start once the server has said OK (STARTTLS).
    ImapCommand &startingTls()
    {
        m_startsTls = true;
        return *this;
    }

    const QByteArray &verb() const { return m_verb; }
    const QList<Piece> &pieces() const { return m_pieces; }
    bool responseLimited() const { return m_responseLimited; }
    bool writeLimited() const { return m_writeLimited; }
    const std::optional<std::chrono::milliseconds> &limit() const { return m_limit; }
    bool expectsBye() const { return m_expectsBye; }
    bool startsTls() const { return m_startsTls; }
    const std::function<void(ImapResponse &&)> &untaggedSink() const { return m_sink; }

    // Whether `bytes` may be sent as a quoted string.
    static bool isQuotable(QByteArrayView bytes);
    static QByteArray quoted(QByteArrayView bytes);

private:
    QByteArray m_verb;
    QList<Piece> m_pieces;
    bool m_responseLimited = true;
    bool m_writeLimited = true;
    std::optional<std::chrono::milliseconds> m_limit;
    bool m_expectsBye = false;
    bool m_startsTls = false;
    std::function<void(ImapResponse &&)> m_sink;
};

} // namespace pelnor
