/*
 * Builds an IMAP command piece by piece. Raw syntax is added after a blank to the last text piece.
 * A string becomes a quoted string when every byte allows it, and otherwise a literal held as its
 * own piece, which the connection sends only after a continuation request.
 */
#include "mail/imap/imap_command.h"

namespace pelnor {

bool ImapCommand::isQuotable(QByteArrayView bytes)
{
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0 || u == '\r' || u == '\n' || u >= 0x80)
            return false;
    }
    return true;
}

QByteArray ImapCommand::quoted(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + 2);
    out += '"';
    for (char c : bytes) {
        // string() calls this only after isQuotable has ruled out CR, LF, NUL and 8-bit bytes, so
        // quote and backslash are the only bytes left to escape.
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

ImapCommand &ImapCommand::raw(QByteArrayView syntax)
{
    // Consecutive text is merged into one piece, so text and literal pieces alternate; after a
    // literal, a new text piece starts.
    if (!m_pieces.isEmpty() && !m_pieces.last().literal) {
        m_pieces.last().text += ' ';
        m_pieces.last().text += syntax;
    } else {
        m_pieces.append({' ' + syntax.toByteArray(), false});
    }
    return *this;
}

ImapCommand &ImapCommand::string(QByteArrayView bytes)
{
    if (isQuotable(bytes))
        return raw(quoted(bytes));
    return literal(bytes.toByteArray());
}

ImapCommand &ImapCommand::literal(QByteArray bytes)
{
    // The "{n}" announcement follows a blank like any other argument.
    raw(QByteArrayView());
    m_pieces.append({std::move(bytes), true});
    return *this;
}

} // namespace pelnor
