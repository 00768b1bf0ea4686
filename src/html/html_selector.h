#pragma once
// A CSS selector list for queries on an HtmlDocument: type and universal selectors, #id, .class,
// attribute selectors ([a], [a=v], [a~=v], [a|=v], [a^=v], [a$=v], [a*=v], each with an optional
// " i" for a value compared without case), and the combinators descendant, ">", "+" and "~".
// Pseudo-classes are not supported. Type and attribute names match without regard to case on
// HTML elements, as in browsers.
//
// Parse once and reuse: a selector is immutable and can be shared between threads.

#include <QString>
#include <QStringView>

#include <stdexcept>
#include <vector>

namespace pelnor {

class HtmlNode;

class HtmlSelectorError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

class HtmlSelector
{
public:
    // Throws HtmlSelectorError for a selector this class cannot read.
    explicit HtmlSelector(QStringView selector);

    bool matches(const HtmlNode &element) const;
    const QString &text() const { return m_text; }

private:
    struct AttributeTest
    {
        enum class Op { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Substring };
        QString name;
        Op op = Op::Exists;
        QString value;
        bool ignoreCase = false;
    };
    struct Compound
    {
        QString tag;  // empty: any element
        std::vector<AttributeTest> tests;
    };
    enum class Combinator { Descendant, Child, Adjacent, Sibling };
    struct Complex
    {
        std::vector<Compound> compounds;         // left to right
        std::vector<Combinator> combinators;     // combinators[i] joins compounds[i] and [i + 1]
    };

    static bool matchesCompound(const Compound &compound, const HtmlNode &element);
    static bool matchesFrom(const Complex &complex, int index, const HtmlNode &element);

    QString m_text;
    std::vector<Complex> m_alternatives;

    friend class HtmlSelectorParser;
};

} // namespace pelnor
