// The editor document's readers of outside input: the draft marker decoder and the HTML to
// document conversion. The first byte chooses what the rest is: HTML, the payload of a draft
// marker behind some HTML, or delta JSON text. Besides memory errors, it stops when a document
// does not come back whole from its draft HTML, when the converted HTML does not end with a line
// feed, when the mail HTML written for a document holds more than the fixed markup, or when a
// document loaded into the compose editor does not read back as it went in.

#include "compose/mail_rich_text.h"
#include "html/html_document.h"
#include "ui/compose/mail_editor.h"

#include <QApplication>
#include <QByteArray>
#include <QSet>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace pelnor;

namespace {

void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "%s\n%s\n", what, detail.toUtf8().constData());
    std::abort();
}

// toHtml writes only its own elements and attributes; every value in them is checked or escaped.
void checkMailHtml(const RichTextDocument &document)
{
    const QString html = MailRichText::toHtml(document);
    std::unique_ptr<HtmlDocument> parsed;
    try {
        parsed = HtmlDocument::parse(html);
    } catch (const HtmlParseError &) {
        fail("mail HTML does not parse", html);
    }
    static const QSet<QString> kTags = {
        "html", "head", "body", "div", "p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li",
        "blockquote", "pre", "code", "s", "u", "em", "strong", "span", "a", "img", "br"};
    static const QSet<QString> kAttributes = {"style", "href", "src", "alt"};
    for (HtmlNode *node = parsed->root(); node; node = node->nextInOrder()) {
        if (node->type() == HtmlNode::Type::Comment)
            fail("mail HTML holds a comment", html);
        if (!node->isElement())
            continue;
        if (node->elementNamespace() != HtmlNode::Namespace::Html || !kTags.contains(node->tagName()))
            fail("mail HTML holds a foreign element", html);
        for (const HtmlAttribute &attribute : node->attributes()) {
            if (!kAttributes.contains(attribute.name))
                fail("mail HTML holds a foreign attribute", html);
            QString value;
            for (const QChar c : attribute.value) {
                if (c.unicode() > 0x20)
                    value += c.toLower();
            }
            if (attribute.name == u"href"
                && (value.startsWith(u"javascript:") || value.startsWith(u"vbscript:")
                    || value.startsWith(u"data:")))
                fail("mail HTML holds a script link", html);
            if (attribute.name == u"style"
                && (value.contains(u"url(") || value.contains(u"expression(") || value.contains(u'"')))
                fail("mail HTML holds an unsafe style", html);
        }
    }
}

bool endsWithLineFeed(const RichTextDocument &document)
{
    return !document.ops.isEmpty() && document.ops.last().isText()
           && document.ops.last().text().endsWith(u'\n');
}

// What the editor is to give back: equal neighbours merged, empty texts gone, and the characters
// a text document would take for a line or an object replaced.
RichTextDocument shown(const RichTextDocument &document)
{
    RichTextDocument out;
    for (const RichTextOp &op : document.ops) {
        if (op.isEmbed()) {
            out.ops.append(op);
            continue;
        }
        QString text = op.text();
        for (QChar &c : text) {
            const char16_t u = c.unicode();
            if (u == u'\r' || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1 || u == 0xFFFC)
                c = QChar(0xFFFD);
        }
        if (text.isEmpty())
            continue;
        if (!out.ops.isEmpty() && out.ops.last().isText() && out.ops.last().attributes() == op.attributes()) {
            out.ops.last() = RichTextOp::ofText(out.ops.last().text() + text, op.attributes());
            continue;
        }
        out.ops.append(RichTextOp::ofText(text, op.attributes()));
    }
    return out;
}

MailEditor &editor()
{
    static MailEditor *editor = new MailEditor;
    return *editor;
}

void checkEditor(const RichTextDocument &document)
{
    if (!endsWithLineFeed(document))
        return; // the bridge's promise holds for documents that end their last line
    editor().load(document);
    const RichTextDocument back = editor().richDocument();
    if (back != shown(document))
        fail("the editor does not give the document back",
             QString::fromUtf8(document.toJsonText() + "\n" + back.toJsonText()));
}

void exercise(const RichTextDocument &document)
{
    checkEditor(document);
    checkMailHtml(document);
    const QString draft = MailRichText::draftHtml(document);
    if (MailRichText::fromHtml(draft) != document)
        fail("the draft HTML does not give the document back", draft);
    if (MailRichText::stripDraftData(draft) != MailRichText::toHtml(document))
        fail("stripping the marker leaves more than the mail HTML", draft);
    (void)MailRichText::toPlain(document);
    (void)MailRichText::hasFormatting(document);
    (void)MailRichText::imageSources(document);
}

} // namespace

// Qt's font caches live for the whole run in thread storage, which the leak check does not see
// as reachable; they are filled whenever an input brings a new script or style.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libQt6Gui.so\n";
}

// The editor is a widget: one application for the whole run, on no screen.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(*argc, *argv);
    RichTextDocument warmUp;
    warmUp.insertText(QStringLiteral("warm"), Json{{"bold", true}});
    warmUp.insertText(QStringLiteral("\n"));
    editor().load(warmUp);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0: {
        const QString html = QString::fromUtf8(rest);
        const RichTextDocument document = MailRichText::fromHtml(html);
        if (!html.contains(u"<!--pelnor-delta:") && !endsWithLineFeed(document))
            fail("converted HTML does not end with a line feed", html);
        exercise(document);
        break;
    }
    case 1: {
        const QString html = QStringLiteral("<p>x</p><!--pelnor-delta:")
                             + QString::fromLatin1(rest.toBase64()) + QStringLiteral("-->");
        exercise(MailRichText::fromHtml(html));
        break;
    }
    default:
        if (const std::optional<RichTextDocument> document = RichTextDocument::fromJsonText(rest))
            exercise(*document);
        break;
    }
    return 0;
}
