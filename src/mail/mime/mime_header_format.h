#pragma once
// Header values of built messages, written by hand where their exact form matters: encoded words,
// quoted names, file-name parameters, dates and ids. Values come out folded for GMime's raw
// header form ("\n " between lines); nothing taken from a message can start a new header line.

#include "mail/models.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace pelnor::mimeheader {

// Lines are broken before a token that would pass this length, where there is a space to break at.
inline constexpr int kFoldWidth = 78;

// Builds a folded header value from tokens; the space between two tokens is where a line may break,
// and unfolding gives back the tokens joined with single spaces.
class HeaderFolder
{
public:
    explicit HeaderFolder(const QByteArray &headerName);

    void add(const QByteArray &token);
    void addAll(const QList<QByteArray> &tokens);
    // The value after the colon, without its leading space and final line end.
    const QByteArray &value() const { return m_value; }

private:
    QByteArray m_value;
    qsizetype m_lineLength;
    bool m_empty = true;
};

// Every character is between space and tilde.
bool isPrintableAscii(const QString &text);

// RFC 2047 "Q" encoded words in UTF-8, short enough to fold between them; safe in a phrase.
QList<QByteArray> qEncodedWords(const QString &text);

// Whether an address header can hold the address: not empty, and without white space, control
// characters or the specials that would end or split it.
bool isWritableAddress(const QString &address);

// The value of an address header: each address bare, as a quoted name, or with an encoded name,
// joined with ", ". Throws MailException (server) for an address a header cannot hold, unless
// keepText is set: then such an entry is written as an empty group named by its text
// ("John Smith":;), which reads back as that text.
QByteArray addressListValue(const QByteArray &headerName, const QList<Address> &addresses,
                            bool keepText = false);

// An unstructured value such as Subject: as it stands when printable ASCII, else encoded words.
QByteArray unstructuredValue(const QByteArray &headerName, const QString &text);

// Removes CR, LF and NUL: for ids (Content-ID, In-Reply-To, References), which must not be
// encoded, so that cid: links and threading keep working.
QString withoutLineBreaks(const QString &text);

// A value of space-separated words (ids) folded between words.
QByteArray wordsValue(const QByteArray &headerName, const QString &text);

// A parameter as tokens: name="value" for printable ASCII, else RFC 2231 (UTF-8) in as many
// continuation segments as it needs.
QList<QByteArray> parameterTokens(const QByteArray &name, const QString &value);

// "head; param; param" folded, for Content-Type and Content-Disposition. The parameters are
// finished tokens (from parameterTokens or plain "size=12").
QByteArray parameterisedValue(const QByteArray &headerName, const QByteArray &head,
                              const QList<QByteArray> &parameters);

// "Tue, 05 Mar 2024 09:07:03 +0300": English names, the time and offset of the given moment.
QByteArray rfc5322Date(const QDateTime &moment);

// 18 characters from the 64-character alphabet of digits, "_", lower case, "-" and upper case,
// drawn from the system's secure random source.
QString randomMimeId();

} // namespace pelnor::mimeheader
