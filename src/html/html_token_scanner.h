#pragma once
// A light, linear HTML tokenizer that finds tags, comments and text without building a tree:
// tag names, attribute counts and where each token starts and ends, following the HTML5
// tokenizer's rules for quotes, comments and bogus markup. Its users decide what the tags mean
// (the parse guard counts nesting; the text conversion keeps the words).

#include <QString>
#include <QStringView>

namespace pelnor {

class HtmlTokenScanner
{
public:
    enum class Kind { Text, StartTag, EndTag, Comment, Doctype, End };

    struct Token
    {
        Kind kind = Kind::End;
        qsizetype begin = 0;  // the token's source text is [begin, end)
        qsizetype end = 0;
        bool selfClosing = false;
        int attributeCount = 0;
    };

    explicit HtmlTokenScanner(QStringView html) : m_text(html) {}

    // The next token. The name of the last tag, lower-cased, is in name().
    Token next();
    const QString &name() const { return m_name; }

    // After the start tag of a raw-text element: the text up to the end tag "</" + lowerName
    // (or to the end of the input), which the next call to next() then returns.
    Token rawText(QStringView lowerName);
    // Everything that is left, as text (after a plaintext start tag).
    Token restAsText();

    // In SVG and MathML, "<![CDATA[" opens a section that runs to "]]>".
    void setForeignContent(bool foreign) { m_foreign = foreign; }

private:
    Token tag(qsizetype begin, bool endTag);
    Token bogusComment(qsizetype begin, qsizetype from);
    Token comment(qsizetype begin);

    QStringView m_text;
    qsizetype m_pos = 0;
    QString m_name;
    bool m_foreign = false;
};

} // namespace pelnor
