#pragma once
// Small character tests and ASCII case-insensitive searches shared by the linear HTML and CSS
// scanners. Markup keywords are ASCII, so case is folded for ASCII letters only.

#include <QChar>
#include <QLatin1StringView>
#include <QStringView>

namespace pelnor::textscan {

// White space as Unicode defines it (what "\s" means in the mail passes).
inline bool isSpace(QChar c)
{
    return c.isSpace();
}

// White space as the HTML tokenizer and the URL parser define it.
inline bool isHtmlSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\f' || u == '\r';
}

// A word character of "\b": ASCII letters, digits and the underscore.
inline bool isWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

inline bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

inline bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

inline bool isAsciiUpper(QChar c)
{
    return c.unicode() >= 'A' && c.unicode() <= 'Z';
}

inline char16_t asciiLower(char16_t u)
{
    return (u >= 'A' && u <= 'Z') ? char16_t(u + 32) : u;
}

// True when `text` holds `lowerLiteral` at `pos`, ASCII letters compared without case.
inline bool matchesAt(QStringView text, qsizetype pos, QLatin1StringView lowerLiteral)
{
    if (pos < 0 || pos + lowerLiteral.size() > text.size())
        return false;
    for (qsizetype i = 0; i < lowerLiteral.size(); ++i) {
        if (asciiLower(text[pos + i].unicode()) != char16_t(uchar(lowerLiteral[i].toLatin1())))
            return false;
    }
    return true;
}

// First position at or after `from` where `lowerLiteral` occurs (ASCII case-insensitive), or -1.
inline qsizetype findAt(QStringView text, QLatin1StringView lowerLiteral, qsizetype from)
{
    if (lowerLiteral.isEmpty())
        return from <= text.size() ? from : -1;
    const char16_t first = char16_t(uchar(lowerLiteral[0].toLatin1()));
    const char16_t firstUpper = (first >= 'a' && first <= 'z') ? char16_t(first - 32) : first;
    const qsizetype last = text.size() - lowerLiteral.size();
    for (qsizetype i = qMax<qsizetype>(from, 0); i <= last; ++i) {
        const char16_t u = text[i].unicode();
        if ((u == first || u == firstUpper) && matchesAt(text, i, lowerLiteral))
            return i;
    }
    return -1;
}

// Index of the first character at or after `pos` that is not Unicode white space.
inline qsizetype skipSpaces(QStringView text, qsizetype pos)
{
    while (pos < text.size() && isSpace(text[pos]))
        ++pos;
    return pos;
}

inline bool at(QStringView text, qsizetype pos, char16_t c)
{
    return pos >= 0 && pos < text.size() && text[pos].unicode() == c;
}

} // namespace pelnor::textscan
