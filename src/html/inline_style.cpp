/*
 * Parses a style attribute into an ordered list of name and value entries, edits it in place and
 * writes it back. parse() splits the text with declarations() and turns each piece into an entry.
 * of() and writeTo() connect the list to an element, and the other members search the list
 * linearly. Names are lower-cased only in parse(), and the lookups compare exactly, so a
 * mixed-case name passed to them matches no parsed entry.
 */
#include "html/inline_style.h"

#include "html/html_node.h"

namespace pelnor {

namespace {

// Pieces of a declaration list, cut at ";" outside quotes and parentheses. A plain cut at every
// ";" would break "url(data:image/png;base64,...)" and quoted font names such as "a;b", and the
// broken halves would be written back as two wrong declarations.
std::vector<QStringView> declarations(QStringView text)
{
    std::vector<QStringView> pieces;
    int depth = 0;
    QChar quote;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            // Inside quotes a backslash skips the next character, so an escaped quote does not end
            // the string. Outside quotes a backslash has no effect.
            if (c == u'\\')
                ++i;
            else if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            // A stray ")" does not drive the depth below zero.
            if (depth > 0)
                --depth;
        } else if (c == u';' && depth == 0) {
            pieces.push_back(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // The last piece is always added. "color: red;" gives a trailing empty piece, and empty text
    // gives one empty piece; parse() drops both because they have no colon.
    pieces.push_back(text.mid(start));
    return pieces;
}

} // namespace

InlineStyle InlineStyle::parse(QStringView text)
{
    InlineStyle style;
    for (QStringView piece : declarations(text)) {
        // The first colon splits the piece, so any later colon stays in the value. A piece with no
        // colon, or one that starts with a colon, is dropped.
        const qsizetype colon = piece.indexOf(u':');
        if (colon < 1)
            continue;
        const QString name = piece.left(colon).trimmed().toString().toLower();
        // Only white space before the colon names no property; kept, it would be written back
        // as ": value".
        if (name.isEmpty())
            continue;
        const QString value = piece.mid(colon + 1).trimmed().toString();
        bool found = false;
        for (auto &e : style.m_entries) {
            if (e.name == name) {
                e.value = value;
                found = true;
                break;
            }
        }
        if (!found)
            style.m_entries.push_back({name, value});
    }
    return style;
}

InlineStyle InlineStyle::of(const HtmlNode &element)
{
    const auto text = element.attribute(u"style");
    return text ? parse(*text) : InlineStyle();
}

void InlineStyle::writeTo(HtmlNode &element) const
{
    if (m_entries.empty())
        element.removeAttribute(u"style");
    else
        element.setAttribute(QStringLiteral("style"), toString());
}

QString InlineStyle::toString() const
{
    QString text;
    for (const auto &e : m_entries) {
        if (!text.isEmpty())
            text += u"; ";
        text += e.name;
        text += u": ";
        text += e.value;
    }
    return text;
}

bool InlineStyle::contains(QStringView name) const
{
    for (const auto &e : m_entries) {
        if (e.name == name)
            return true;
    }
    return false;
}

std::optional<QString> InlineStyle::value(QStringView name) const
{
    for (const auto &e : m_entries) {
        if (e.name == name)
            return e.value;
    }
    return std::nullopt;
}

void InlineStyle::set(const QString &name, const QString &value)
{
    for (auto &e : m_entries) {
        if (e.name == name) {
            e.value = value;
            return;
        }
    }
    m_entries.push_back({name, value});
}

// Removing first and then appending puts the property after all others. This matters in CSS, where
// a later declaration overrides an earlier one for the same property, such as margin over
// margin-left.
void InlineStyle::moveToEnd(const QString &name, const QString &value)
{
    remove(name);
    m_entries.push_back({name, value});
}

bool InlineStyle::remove(QStringView name)
{
    const auto before = m_entries.size();
    std::erase_if(m_entries, [&](const Entry &e) { return e.name == name; });
    return m_entries.size() != before;
}

} // namespace pelnor
