/*
 * Reads a CSS selector list into HtmlSelector's alternatives and tests elements against them.
 * HtmlSelectorParser reads the text top-down with one cursor: parseList, then parseComplex, then
 * parseCompound, then parseAttribute and parseIdent. On the first error it throws
 * HtmlSelectorError with the cursor position. Matching runs right to left: matches tries each
 * alternative from its last compound, and matchesFrom moves to parents or earlier siblings for
 * each combinator, recursing with the compound to its left.
 */
#include "html/html_selector.h"

#include "html/html_node.h"
#include "html/text_scan.h"

namespace pelnor {

class HtmlSelectorParser
{
public:
    explicit HtmlSelectorParser(QStringView text) : m_text(text) {}

    // Alternatives are separated by commas. An empty text or a trailing comma fails in
    // parseCompound with "expected a selector".
    std::vector<HtmlSelector::Complex> parseList()
    {
        std::vector<HtmlSelector::Complex> list;
        for (;;) {
            skipSpaces();
            list.push_back(parseComplex());
            skipSpaces();
            if (atEnd())
                return list;
            if (peek() != u',')
                fail("unexpected character");
            ++m_pos;
        }
    }

private:
    using Combinator = HtmlSelector::Combinator;

    HtmlSelector::Complex parseComplex()
    {
        HtmlSelector::Complex complex;
        complex.compounds.push_back(parseCompound());
        for (;;) {
            const qsizetype before = m_pos;
            skipSpaces();
            // Without a combinator character, whitespace alone means descendant. For "a:hover",
            // ':' follows with no space and fails as an unexpected character.
            const bool spaced = m_pos > before;
            if (atEnd() || peek() == u',')
                return complex;
            Combinator combinator = Combinator::Descendant;
            if (peek() == u'>' || peek() == u'+' || peek() == u'~') {
                combinator = peek() == u'>' ? Combinator::Child
                           : peek() == u'+' ? Combinator::Adjacent
                                            : Combinator::Sibling;
                ++m_pos;
                skipSpaces();
            } else if (!spaced) {
                fail("unexpected character");
            }
            complex.combinators.push_back(combinator);
            complex.compounds.push_back(parseCompound());
        }
    }

    HtmlSelector::Compound parseCompound()
    {
        HtmlSelector::Compound compound;
        bool any = false;
        // The tag is kept as written; matchesCompound decides how case is compared.
        if (!atEnd() && peek() == u'*') {
            ++m_pos;
            any = true;
        } else if (!atEnd() && isIdentChar(peek())) {
            compound.tag = parseIdent();
            any = true;
        }
        while (!atEnd()) {
            const QChar c = peek();
            if (c == u'#' || c == u'.') {
                ++m_pos;
                HtmlSelector::AttributeTest test;
                // "#x" becomes an exact test on id, and ".x" becomes a word-in-list test on class.
                test.name = c == u'#' ? QStringLiteral("id") : QStringLiteral("class");
                test.op = c == u'#' ? HtmlSelector::AttributeTest::Op::Equals
                                    : HtmlSelector::AttributeTest::Op::Includes;
                test.value = parseIdent();
                compound.tests.push_back(std::move(test));
            } else if (c == u'[') {
                ++m_pos;
                compound.tests.push_back(parseAttribute());
            } else {
                break;
            }
            any = true;
        }
        // Needs at least a tag, '*', or one id, class or attribute part.
        if (!any)
            fail("expected a selector");
        return compound;
    }

    HtmlSelector::AttributeTest parseAttribute()
    {
        using Op = HtmlSelector::AttributeTest::Op;
        HtmlSelector::AttributeTest test;
        skipSpaces();
        // Attribute names are lowercased here; tag names are not.
        test.name = parseIdent().toLower();
        skipSpaces();
        if (atEnd())
            fail("unclosed attribute selector");
        // "[a]" keeps the default Exists operator.
        if (peek() == u']') {
            ++m_pos;
            return test;
        }
        const QChar c = peek();
        if (c == u'=') {
            test.op = Op::Equals;
            ++m_pos;
        } else {
            switch (c.unicode()) {
            case u'~': test.op = Op::Includes; break;
            case u'|': test.op = Op::DashMatch; break;
            case u'^': test.op = Op::Prefix; break;
            case u'$': test.op = Op::Suffix; break;
            case u'*': test.op = Op::Substring; break;
            default: fail("unknown attribute operator");
            }
            ++m_pos;
            if (atEnd() || peek() != u'=')
                fail("unknown attribute operator");
            ++m_pos;
        }
        skipSpaces();
        if (!atEnd() && (peek() == u'"' || peek() == u'\'')) {
            const QChar quote = peek();
            // A quoted value runs to the next quote of the same kind, with no escapes, so it can
            // hold spaces, ']' or ','.
            const qsizetype end = m_text.indexOf(quote, m_pos + 1);
            if (end < 0)
                fail("unclosed string");
            test.value = m_text.mid(m_pos + 1, end - m_pos - 1).toString();
            m_pos = end + 1;
        } else {
            // An unquoted value must be a non-empty name, so "[a=]" fails.
            test.value = parseIdent();
        }
        skipSpaces();
        // The flag is read only after whitespace or a quote: "[a=v i]" compares without case, but
        // "[a=vi]" reads the value "vi". 's' sets case-sensitive comparison.
        if (!atEnd() && (peek() == u'i' || peek() == u'I' || peek() == u's' || peek() == u'S')) {
            test.ignoreCase = peek() == u'i' || peek() == u'I';
            ++m_pos;
            skipSpaces();
        }
        if (atEnd() || peek() != u']')
            fail("unclosed attribute selector");
        ++m_pos;
        return test;
    }

    QString parseIdent()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && isIdentChar(peek()))
            ++m_pos;
        // Every caller needs a non-empty name, so an empty one fails here.
        if (m_pos == start)
            fail("expected a name");
        return m_text.mid(start, m_pos - start).toString();
    }

    static bool isIdentChar(QChar c)
    {
        // Any character at or above 0x80 counts as a name character, so names in other scripts
        // need no escapes.
        return textscan::isWordChar(c) || c == u'-' || c.unicode() >= 0x80;
    }

    void skipSpaces()
    {
        while (!atEnd() && textscan::isHtmlSpace(peek()))
            ++m_pos;
    }

    bool atEnd() const { return m_pos >= m_text.size(); }
    // Has no bounds check; every caller tests atEnd first.
    QChar peek() const { return m_text[m_pos]; }

    [[noreturn]] void fail(const char *what) const
    {
        throw HtmlSelectorError(QStringLiteral("Bad selector \"%1\": %2 at %3")
                                    .arg(m_text.toString(), QLatin1String(what))
                                    .arg(m_pos)
                                    .toStdString());
    }

    QStringView m_text;
    qsizetype m_pos = 0;
};

// Keeps its own copy of the text for text(); a parse error throws out of the constructor.
HtmlSelector::HtmlSelector(QStringView selector)
    : m_text(selector.toString()), m_alternatives(HtmlSelectorParser(selector).parseList())
{
}

bool HtmlSelector::matches(const HtmlNode &element) const
{
    // Text and other non-element nodes never match.
    if (!element.isElement())
        return false;
    for (const auto &complex : m_alternatives) {
        if (matchesFrom(complex, int(complex.compounds.size()) - 1, element))
            return true;
    }
    return false;
}

namespace {

// Splits the list on HTML whitespace and compares whole words, so "a  b" includes "b" but not "a
// b". An empty word never matches.
bool includesWord(const QString &list, const QString &word, Qt::CaseSensitivity cs)
{
    if (word.isEmpty())
        return false;
    qsizetype i = 0;
    const qsizetype n = list.size();
    while (i < n) {
        while (i < n && textscan::isHtmlSpace(list[i]))
            ++i;
        const qsizetype start = i;
        while (i < n && !textscan::isHtmlSpace(list[i]))
            ++i;
        if (i > start && QStringView(list).mid(start, i - start).compare(word, cs) == 0)
            return true;
    }
    return false;
}

} // namespace

bool HtmlSelector::matchesCompound(const Compound &compound, const HtmlNode &element)
{
    if (!compound.tag.isEmpty()) {
        // Tag names compare without case only on HTML elements; SVG and MathML names must match
        // exactly.
        const bool html = element.elementNamespace() == HtmlNode::Namespace::Html;
        if (element.tagName().compare(compound.tag, html ? Qt::CaseInsensitive : Qt::CaseSensitive) != 0)
            return false;
    }
    using Op = AttributeTest::Op;
    for (const auto &test : compound.tests) {
        const auto value = element.attribute(test.name);
        // A missing attribute fails every test, Exists included.
        if (!value)
            return false;
        const Qt::CaseSensitivity cs = test.ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive;
        switch (test.op) {
        case Op::Exists:
            break;
        case Op::Equals:
            if (value->compare(test.value, cs) != 0)
                return false;
            break;
        case Op::Includes:
            if (!includesWord(*value, test.value, cs))
                return false;
            break;
        case Op::DashMatch:
            // Matches the value itself or the value followed by '-': [lang|=en] matches "en" and
            // "en-US" but not "english".
            if (value->compare(test.value, cs) != 0
                && !value->startsWith(test.value + u'-', cs))
                return false;
            break;
        case Op::Prefix:
            // An empty value never matches for ^=, $= and *=.
            if (test.value.isEmpty() || !value->startsWith(test.value, cs))
                return false;
            break;
        case Op::Suffix:
            if (test.value.isEmpty() || !value->endsWith(test.value, cs))
                return false;
            break;
        case Op::Substring:
            if (test.value.isEmpty() || !value->contains(test.value, cs))
                return false;
            break;
        }
    }
    return true;
}

// Tests compound `index` against the element, then follows the combinator to its left. Descendant
// and Sibling try every ancestor or earlier sibling in turn, so "div p" on a p checks each
// ancestor for div until one matches.
bool HtmlSelector::matchesFrom(const Complex &complex, int index, const HtmlNode &element)
{
    if (!matchesCompound(complex.compounds[index], element))
        return false;
    if (index == 0)
        return true;
    // Skips text and other non-element siblings; gives null when no earlier element exists.
    auto previousElement = [](const HtmlNode *n) {
        for (n = n->previousSibling(); n && !n->isElement(); n = n->previousSibling()) {
        }
        return n;
    };
    switch (complex.combinators[index - 1]) {
    case Combinator::Child: {
        const HtmlNode *parent = element.parentElement();
        return parent && matchesFrom(complex, index - 1, *parent);
    }
    case Combinator::Descendant:
        for (const HtmlNode *a = element.parentElement(); a; a = a->parentElement()) {
            if (matchesFrom(complex, index - 1, *a))
                return true;
        }
        return false;
    case Combinator::Adjacent: {
        const HtmlNode *previous = previousElement(&element);
        return previous && matchesFrom(complex, index - 1, *previous);
    }
    case Combinator::Sibling:
        for (const HtmlNode *p = previousElement(&element); p; p = previousElement(p)) {
            if (matchesFrom(complex, index - 1, *p))
                return true;
        }
        return false;
    }
    return false;
}

} // namespace pelnor
