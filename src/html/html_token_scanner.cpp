/*
 * Each next() call looks at the text at m_pos, picks the kind of token that starts there, moves
 * m_pos past it and returns the token's range. Tags are read by tag(), which also sets the
 * lower-cased name and counts attributes. comment() and bogusComment() find where comments end.
 * After certain start tags the caller takes over with rawText() or restAsText(), which move m_pos
 * past content the tag rules must not read. Input that ends inside a tag gives End, and so does
 * every later call.
 */
#include "html/html_token_scanner.h"

#include "html/text_scan.h"

namespace pelnor {

using textscan::isAsciiLetter;
using textscan::isHtmlSpace;
using textscan::matchesAt;

HtmlTokenScanner::Token HtmlTokenScanner::next()
{
    const qsizetype n = m_text.size();
    if (m_pos >= n)
        return {Kind::End, n, n};
    const qsizetype begin = m_pos;
    // Text runs to the next "<" even when that "<" proves to be text itself. So "1 < 2" gives two
    // text tokens: "1 " and "< 2".
    if (m_text[begin] != u'<' || begin + 1 >= n) {
        qsizetype end = m_text.indexOf(u'<', begin + 1);
        if (end < 0)
            end = n;
        m_pos = end;
        return {Kind::Text, begin, end};
    }
    const QChar c = m_text[begin + 1];
    if (isAsciiLetter(c))
        return tag(begin, false);
    if (c == u'/') {
        if (begin + 2 < n && isAsciiLetter(m_text[begin + 2]))
            return tag(begin, true);
        if (begin + 2 < n && m_text[begin + 2] == u'>') {
            m_pos = begin + 3;  // "</>" is dropped
            return {Kind::Comment, begin, m_pos};
        }
        if (begin + 2 >= n) {
            m_pos = n;
            return {Kind::Text, begin, n};
        }
        // "</" followed by anything other than a letter or ">" is read as a bogus comment up to
        // the next ">".
        return bogusComment(begin, begin + 2);
    }
    if (c == u'!') {
        if (matchesAt(m_text, begin + 2, QLatin1StringView("--")))
            return comment(begin);
        // The match is case-insensitive. The search for ">" starts after the nine characters of
        // "<!doctype".
        if (matchesAt(m_text, begin + 2, QLatin1StringView("doctype"))) {
            const qsizetype gt = m_text.indexOf(u'>', begin + 9);
            m_pos = gt < 0 ? n : gt + 1;
            return {Kind::Doctype, begin, m_pos};
        }
        // Only when foreign content is set. The Text token spans the markers too, from "<![CDATA["
        // through "]]>".
        if (m_foreign && m_text.mid(begin + 2).startsWith(u"[CDATA[")) {
            const qsizetype close = m_text.indexOf(u"]]>", begin + 9);
            m_pos = close < 0 ? n : close + 3;
            return {Kind::Text, begin, m_pos};
        }
        return bogusComment(begin, begin + 2);
    }
    if (c == u'?')
        return bogusComment(begin, begin + 1);
    // A "<" that starts no markup is text.
    qsizetype end = m_text.indexOf(u'<', begin + 1);
    if (end < 0)
        end = n;
    m_pos = end;
    return {Kind::Text, begin, end};
}

HtmlTokenScanner::Token HtmlTokenScanner::bogusComment(qsizetype begin, qsizetype from)
{
    const qsizetype gt = m_text.indexOf(u'>', from);
    m_pos = gt < 0 ? m_text.size() : gt + 1;
    return {Kind::Comment, begin, m_pos};
}

HtmlTokenScanner::Token HtmlTokenScanner::comment(qsizetype begin)
{
    const qsizetype n = m_text.size();
    qsizetype i = begin + 4;
    // "<!-->" and "<!--->" are complete, empty comments.
    if (i < n && m_text[i] == u'>') {
        m_pos = i + 1;
        return {Kind::Comment, begin, m_pos};
    }
    if (i + 1 < n && m_text[i] == u'-' && m_text[i + 1] == u'>') {
        m_pos = i + 2;
        return {Kind::Comment, begin, m_pos};
    }
    // The comment ends at "-->" or "--!>".
    for (;;) {
        // After a "--" that closes nothing, the search resumes one character later. So in "--->",
        // the "--" at the first dash is followed by "-", and the next one is followed by ">".
        const qsizetype dashes = m_text.indexOf(u"--", i);
        if (dashes < 0) {
            m_pos = n;
            return {Kind::Comment, begin, n};
        }
        qsizetype after = dashes + 2;
        if (after < n && m_text[after] == u'>') {
            m_pos = after + 1;
            return {Kind::Comment, begin, m_pos};
        }
        if (after + 1 < n && m_text[after] == u'!' && m_text[after + 1] == u'>') {
            m_pos = after + 2;
            return {Kind::Comment, begin, m_pos};
        }
        i = dashes + 1;
    }
}

HtmlTokenScanner::Token HtmlTokenScanner::tag(qsizetype begin, bool endTag)
{
    const qsizetype n = m_text.size();
    qsizetype i = begin + (endTag ? 2 : 1);
    m_name.clear();
    // Only ASCII letters are lower-cased. The name ends at white space, "/" or ">".
    while (i < n && !isHtmlSpace(m_text[i]) && m_text[i] != u'/' && m_text[i] != u'>') {
        m_name.append(QChar(textscan::asciiLower(m_text[i].unicode())));
        ++i;
    }
    Token token{endTag ? Kind::EndTag : Kind::StartTag, begin, n};
    // Attributes, as the tokenizer's attribute states read them; the tag ends at the first ">"
    // outside a quoted value. Input that ends inside a tag yields no tag.
    for (;;) {
        // A "/" not followed by ">" is skipped like white space, so "<a/b>" has one attribute, b.
        while (i < n && (isHtmlSpace(m_text[i]) || m_text[i] == u'/')) {
            if (m_text[i] == u'/' && i + 1 < n && m_text[i + 1] == u'>') {
                token.selfClosing = true;
                m_pos = token.end = i + 2;
                return token;
            }
            ++i;
        }
        if (i >= n)
            break;
        if (m_text[i] == u'>') {
            m_pos = token.end = i + 1;
            return token;
        }
        // Attribute name: a leading "=" belongs to the name.
        ++token.attributeCount;
        ++i;
        while (i < n && !isHtmlSpace(m_text[i]) && m_text[i] != u'/' && m_text[i] != u'>'
               && m_text[i] != u'=')
            ++i;
        while (i < n && isHtmlSpace(m_text[i]))
            ++i;
        // No "=" after the name means a valueless attribute, and the loop goes on to the next one.
        if (i >= n || m_text[i] != u'=')
            continue;
        ++i;
        while (i < n && isHtmlSpace(m_text[i]))
            ++i;
        if (i >= n)
            break;
        const QChar q = m_text[i];
        // A ">" inside quotes does not end the tag, so "<a title='x>y'>" ends after the second
        // quote. An unclosed quote runs to the end of input and yields End.
        if (q == u'"' || q == u'\'') {
            const qsizetype close = m_text.indexOf(q, i + 1);
            if (close < 0)
                break;
            i = close + 1;
        } else if (q == u'>') {
            continue;
        } else {
            // An unquoted value runs to white space or ">", taking "/" with it. So "<a href=x/>"
            // has the value "x/" and is not self-closing.
            while (i < n && !isHtmlSpace(m_text[i]) && m_text[i] != u'>')
                ++i;
        }
    }
    m_pos = n;
    return {Kind::End, n, n};
}

// The end tag counts only when "</" plus the name, in any case, is followed by white space, "/",
// ">" or the end of input, so "</scriptx" is passed over. m_pos stops at the end tag, so the next
// call to next() returns that tag.
HtmlTokenScanner::Token HtmlTokenScanner::rawText(QStringView lowerName)
{
    const qsizetype n = m_text.size();
    const qsizetype begin = m_pos;
    const QString closer = QStringLiteral("</") + lowerName.toString();
    qsizetype i = begin;
    for (;;) {
        const qsizetype at = m_text.indexOf(closer, i, Qt::CaseInsensitive);
        if (at < 0) {
            m_pos = n;
            return {Kind::Text, begin, n};
        }
        const qsizetype after = at + closer.size();
        if (after >= n || isHtmlSpace(m_text[after]) || m_text[after] == u'/' || m_text[after] == u'>') {
            m_pos = at;
            return {Kind::Text, begin, at};
        }
        i = at + 1;
    }
}

HtmlTokenScanner::Token HtmlTokenScanner::restAsText()
{
    const qsizetype begin = m_pos;
    m_pos = m_text.size();
    return {Kind::Text, begin, m_pos};
}

} // namespace pelnor
