// The body editor: the editor document survives a trip through the text document whatever it
// holds; offsets, replacing, formatting, undo; pasting outside input.

#include "compose/inline_image.h"
#include "support/drawn_fonts.h"
#include "support/event_loop.h"
#include "support/sync_wait.h"
#include "ui/compose/mail_editor.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextList>

#include <gtest/gtest.h>

#include <random>

namespace pelnor::test {

namespace {

// The using-declaration makes the protected insertFromMimeData public, so tests can paste without
// the clipboard.
class TestEditor : public MailEditor
{
public:
    using MailEditor::insertFromMimeData;
};

// Throws on a broken fixture, which gtest reports as a failure, instead of testing an empty
// document.
RichTextDocument parse(const char *json)
{
    std::optional<RichTextDocument> document = RichTextDocument::fromJsonText(QByteArray(json));
    if (!document)
        throw std::runtime_error(std::string("bad fixture: ") + json);
    return *document;
}

// Neighbours with equal attributes merged, empty texts dropped, a final line feed.
RichTextDocument normalized(const RichTextDocument &document)
{
    RichTextDocument out;
    for (const RichTextOp &op : document.ops) {
        if (op.isEmbed()) {
            out.ops.append(op);
            continue;
        }
        if (op.text().isEmpty())
            continue;
        // Only a text op can absorb the next one, so an embed in between stops the joining.
        if (!out.ops.isEmpty() && out.ops.last().isText()
            && out.ops.last().attributes() == op.attributes()) {
            // The attributes are equal here, so the joined op can take either one's.
            out.ops.last() = RichTextOp::ofText(out.ops.last().text() + op.text(), op.attributes());
            continue;
        }
        out.ops.append(op);
    }
    // An empty document becomes one "\n", and a document ending in an embed gets a "\n" after it.
    if (out.ops.isEmpty() || !out.ops.last().isText() || !out.ops.last().text().endsWith(u'\n'))
        out.ops.append(RichTextOp::ofText(QStringLiteral("\n")));
    return out;
}

// The JSON text is compared so a mismatch prints both documents readably.
std::string text(const RichTextDocument &document)
{
    return document.toJsonText().toStdString();
}

// A size×size image of one colour, encoded as PNG into memory.
QByteArray png(QColor color, int size = 8)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Scans every pixel of a grab for an exact match, so pixels blended or scaled to a nearby shade do
// not count.
bool showsColour(QWidget *widget, QColor colour)
{
    const QImage shot = widget->grab().toImage();
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixelColor(x, y) == colour)
                return true;
        }
    }
    return false;
}

} // namespace

TEST(MailEditorBridge, DocumentsComeBackAsTheyWent)
{
    // The cases include unknown attributes and embeds (font, size, video, formula) and odd values,
    // which must come back unchanged after normalizing.
    const char *cases[] = {
        R"([{"insert":"hello\n"}])",
        R"([{"insert":"a"},{"insert":"b","attributes":{"bold":true}},{"insert":"\n"}])",
        R"([{"insert":"i","attributes":{"italic":true}},{"insert":"u","attributes":{"underline":true}},)"
        R"({"insert":"s","attributes":{"strike":true}},{"insert":"c","attributes":{"code":true}},{"insert":"\n"}])",
        R"([{"insert":"red","attributes":{"color":"#c2362b"}},{"insert":" rgb","attributes":{"color":"rgb(1,2,3) "}},{"insert":"\n"}])",
        R"([{"insert":"site","attributes":{"link":"https://example.org/a?b=1"}},{"insert":"\n"}])",
        R"([{"insert":"all","attributes":{"link":"https://x.org","bold":true,"italic":true,"color":"#087266","underline":true}},{"insert":"\n"}])",
        R"([{"insert":"H1"},{"insert":"\n","attributes":{"header":1}},{"insert":"H2"},{"insert":"\n","attributes":{"header":2}},)"
        R"({"insert":"H3"},{"insert":"\n","attributes":{"header":3}},{"insert":"H5"},{"insert":"\n","attributes":{"header":5}}])",
        R"([{"insert":"bold head","attributes":{"bold":true}},{"insert":"\n","attributes":{"header":2}}])",
        R"([{"insert":"one"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"two"},{"insert":"\n","attributes":{"list":"ordered"}},)"
        R"({"insert":"dot"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"box"},{"insert":"\n","attributes":{"list":"checked"}}])",
        R"([{"insert":"deep"},{"insert":"\n","attributes":{"list":"bullet","indent":1}},{"insert":"mid"},{"insert":"\n","attributes":{"align":"center"}},)"
        R"({"insert":"r"},{"insert":"\n","attributes":{"align":"right"}},{"insert":"j"},{"insert":"\n","attributes":{"align":"justify","list":"ordered"}}])",
        R"([{"insert":"x = 1;"},{"insert":"\n","attributes":{"code-block":true}},{"insert":"quoted"},{"insert":"\n","attributes":{"blockquote":true}}])",
        R"([{"insert":{"image":"cid:a@pelnor"}},{"insert":"\n"},{"insert":{"image":"cid:a@pelnor"},"attributes":{"width":"40"}},{"insert":"after\n"}])",
        R"([{"insert":"v"},{"insert":{"video":"https://example.org/v"}},{"insert":{"formula":"e=mc^2"}},{"insert":"\n"}])",
        R"([{"insert":"odd","attributes":{"font":"serif","bold":"yes","size":{"pt":3}}},{"insert":"\n","attributes":{"direction":"rtl","header":"big"}}])",
        R"([{"insert":"❤️ 😀 𝄞 é\n"}])",
        R"([{"insert":"\n\n\n"}])",
        R"([{"insert":"a\nb","attributes":{"bold":true}},{"insert":"\n"}])",
    };
    for (const char *json : cases) {
        SCOPED_TRACE(json);
        const RichTextDocument document = parse(json);
        MailEditor editor;
        editor.load(document);
        EXPECT_EQ(text(editor.richDocument()), text(normalized(document)));
        // Loading never leaves an undo step.
        EXPECT_FALSE(editor.canUndo());
    }
}

TEST(MailEditorBridge, RandomDocumentsComeBackAsTheyWent)
{
    // A fixed seed makes every round reproducible, and the failing round's number is printed.
    std::mt19937 random(20261216);
    const QStringList texts = {QStringLiteral("a"), QStringLiteral("word "), QStringLiteral("😀"),
                               QStringLiteral("\n"), QStringLiteral("é\n"), QStringLiteral("x\ny")};
    const std::vector<Json> inlineSets = {
        Json::object(), Json{{"bold", true}}, Json{{"italic", true}, {"underline", true}},
        Json{{"color", "#1F5470"}}, Json{{"link", "https://example.org"}}, Json{{"code", true}},
        Json{{"strike", true}, {"custom", 7}}};
    const std::vector<Json> lineSets = {
        Json::object(), Json{{"header", 1}}, Json{{"header", 3}}, Json{{"header", 6}},
        Json{{"list", "ordered"}}, Json{{"list", "bullet"}}, Json{{"align", "center"}},
        Json{{"blockquote", true}}, Json{{"code-block", true}}, Json{{"list", "bullet"}, {"align", "right"}}};
    // One editor is reused for every round, so each load must replace what the last round left.
    MailEditor editor;
    for (int round = 0; round < 300; ++round) {
        RichTextDocument document;
        // Each document has 1 to 12 pieces before its closing line feed.
        const int count = 1 + int(random() % 12);
        for (int i = 0; i < count; ++i) {
            // One case in four is a line feed with line attributes; in case 1, one time in three
            // an image is inserted, otherwise it falls through to text like cases 2 and 3.
            switch (random() % 4) {
            case 0:
                document.insertText(QStringLiteral("\n"), lineSets[random() % lineSets.size()]);
                break;
            case 1:
                if (random() % 3 == 0) {
                    // Only three image sources occur, so the same source repeats within a
                    // document.
                    document.insertEmbed(Json{{"image", "cid:" + std::to_string(random() % 3)}});
                    break;
                }
                [[fallthrough]];
            default:
                document.insertText(texts[int(random() % texts.size())], inlineSets[random() % inlineSets.size()]);
                break;
            }
        }
        // The closing line feed makes every document end in a line feed carrying line attributes.
        document.insertText(QStringLiteral("\n"), lineSets[random() % lineSets.size()]);
        editor.load(document);
        ASSERT_EQ(text(editor.richDocument()), text(normalized(document))) << "round " << round;
    }
}

TEST(MailEditorBridge, StructureCharactersInLoadedTextBecomeReplacements)
{
    RichTextDocument document;
    // \r, U+2029, U+FDD0, U+FDD1 and U+FFFC each have a structural meaning inside QTextDocument
    // (block, frame and object markers), so loaded text must not carry them raw.
    document.insertText(QString::fromUtf16(u"a\rb\u2029c\uFDD0d\uFDD1e\uFFFCf\n"));
    MailEditor editor;
    editor.load(document);
    EXPECT_EQ(editor.plainText(), QString::fromUtf16(u"a\uFFFDb\uFFFDc\uFFFDd\uFFFDe\uFFFDf\n"));
    // Six letters, five replacements and the line feed make 12.
    EXPECT_EQ(editor.length(), 12);
}

TEST(MailEditorBridge, OffsetsCountPicturesAsOneAndSurrogatesAsTwo)
{
    MailEditor editor;
    // "ab😀\n" is 5 units, the picture is 1 and "c\n" is 2, so 8 in all; offset 7 is between "c"
    // and its line feed.
    editor.load(parse(R"([{"insert":"ab😀\n"},{"insert":{"image":"cid:p"}},{"insert":"c\n"}])"));
    EXPECT_EQ(editor.plainText(), QString::fromUtf16(u"ab😀\n\uFFFCc\n"));
    EXPECT_EQ(editor.length(), 8);
    // -1, -1 means no caret has been set since loading.
    EXPECT_EQ(editor.selection(), (MailEditor::Selection{-1, -1}));
    editor.setSelection(7, 7);
    editor.replace(7, 0, QStringLiteral("X"));
    EXPECT_EQ(editor.plainText(), QString::fromUtf16(u"ab😀\n\uFFFCcX\n"));
}

TEST(MailEditorEditing, ReplaceWithAndWithoutCaretEachOneUndoStep)
{
    MailEditor editor;
    editor.load(parse(R"([{"insert":"hello world\n"}])"));
    editor.setSelection(0, 0);
    // The fourth argument decides the caret: false leaves it at 0, while true puts it after the
    // inserted text, at 5 + 1 = 6.
    editor.replace(6, 5, QStringLiteral("there"), false);
    EXPECT_EQ(editor.plainText(), QStringLiteral("hello there\n"));
    EXPECT_EQ(editor.selection(), (MailEditor::Selection{0, 0}));
    editor.replace(5, 0, QStringLiteral(","), true);
    EXPECT_EQ(editor.plainText(), QStringLiteral("hello, there\n"));
    EXPECT_EQ(editor.selection(), (MailEditor::Selection{6, 6}));
    // An embed can be inserted like text, by passing its JSON instead of a string.
    editor.replace(0, 0, Json{{"image", "cid:x"}}, true);
    EXPECT_EQ(editor.richDocument().ops.first().imageSource(), QStringLiteral("cid:x"));

    // Each of the three replacements is its own undo step; after three undos the loaded text is
    // back and only redo remains.
    ASSERT_TRUE(editor.canUndo());
    editor.undo();
    EXPECT_EQ(editor.plainText(), QStringLiteral("hello, there\n"));
    editor.undo();
    EXPECT_EQ(editor.plainText(), QStringLiteral("hello there\n"));
    editor.undo();
    EXPECT_EQ(editor.plainText(), QStringLiteral("hello world\n"));
    EXPECT_FALSE(editor.canUndo());
    EXPECT_TRUE(editor.canRedo());
}

TEST(MailEditorEditing, FormattingRangesLinesAndThePendingStyle)
{
    MailEditor editor;
    // The editor is shown so it can take focus for the key clicks below.
    editor.show();
    editor.load(parse(R"([{"insert":"one two\nthree\n"}])"));
    editor.format(4, 3, QStringLiteral("bold"), true);
    // The range 5..8 spans the first line feed and reaches into "three", so both lines get the
    // header.
    editor.format(5, 4, QStringLiteral("header"), 2);
    EXPECT_EQ(text(editor.richDocument()),
              R"([{"insert":"one "},{"insert":"two","attributes":{"bold":true}},{"insert":"\n","attributes":{"header":2}},)"
              R"({"insert":"three"},{"insert":"\n","attributes":{"header":2}}])");
    // A null value removes the attribute across the whole range.
    editor.format(0, 13, QStringLiteral("header"), Json());
    editor.format(0, 7, QStringLiteral("bold"), Json());
    EXPECT_EQ(text(editor.richDocument()), R"([{"insert":"one two\nthree\n"}])");

    // A toggle at the caret changes only what is typed next.
    editor.setFocus();
    editor.setSelection(3, 3);
    // A zero length at the caret leaves the document unchanged and styles only the next typed
    // text.
    editor.format(3, 0, QStringLiteral("italic"), true);
    EXPECT_EQ(text(editor.richDocument()), R"([{"insert":"one two\nthree\n"}])");
    QTest::keyClicks(&editor, QStringLiteral("X"));
    EXPECT_EQ(text(editor.richDocument()),
              R"([{"insert":"one"},{"insert":"X","attributes":{"italic":true}},{"insert":" two\nthree\n"}])");

    // Ctrl+B on a selection.
    editor.setSelection(9, 14);
    QTest::keyClick(&editor, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(editor.richDocument().ops.at(3).attributes(), (Json{{"bold", true}}));
}

// Every line carries its direction, from its attribute or its first letter, and a line whose text
// changes follows it; the directions found are never written back as attributes.
TEST(MailEditorEditing, EachLineCarriesItsDirectionAndFollowsWhatIsTyped)
{
    MailEditor editor;
    editor.show();
    const char *json = R"([{"insert":"Hello\n1. שלום\nabc"},{"insert":"\n","attributes":{"direction":"rtl"}},)"
                       R"({"insert":"\n"}])";
    editor.load(parse(json));
    const auto direction = [&](int line) { return editor.document()->findBlockByNumber(line).blockFormat().layoutDirection(); };
    EXPECT_EQ(direction(0), Qt::LeftToRight);
    EXPECT_EQ(direction(1), Qt::RightToLeft); // digits have no direction of their own
    EXPECT_EQ(direction(2), Qt::RightToLeft); // the attribute wins
    EXPECT_EQ(direction(3), Qt::LeftToRight);
    // Reading the document back gives the input unchanged, so the computed directions were not
    // added as attributes.
    EXPECT_EQ(text(editor.richDocument()), text(parse(json)));

    // Typed into the empty line: Arabic turns it, and one undo takes text and direction back.
    editor.setFocus();
    const int empty = editor.document()->findBlockByNumber(3).position();
    editor.setSelection(empty, empty);
    // The whole word arrives in one key event, one edit, which is why one undo removes it.
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("مرحبا"));
    QApplication::sendEvent(&editor, &typed);
    EXPECT_EQ(direction(3), Qt::RightToLeft);
    editor.undo();
    EXPECT_EQ(editor.document()->findBlockByNumber(3).text(), QString());
    EXPECT_EQ(direction(3), Qt::LeftToRight);
    // The Hebrew line rewritten in Latin letters turns too.
    const QTextBlock hebrew = editor.document()->findBlockByNumber(1);
    // The length excludes the block's separator, so only the line's text is replaced.
    editor.replace(hebrew.position(), hebrew.length() - 1, QStringLiteral("Shalom"), true);
    EXPECT_EQ(direction(1), Qt::LeftToRight);
    EXPECT_EQ(text(editor.richDocument()), text(parse(R"([{"insert":"Hello\nShalom\nabc"},)"
                                                      R"({"insert":"\n","attributes":{"direction":"rtl"}},{"insert":"\n"}])")));
}

// A letter outside the Basic Multilingual Plane decides a line's direction like any other.
TEST(MailEditorEditing, ALetterBeyondTheBasicPlaneTurnsItsLine)
{
    MailEditor editor;
    editor.load(parse(R"([{"insert":"\ud83a\udd00 abc\n\ud801\udc00 abc\n"}])")); // Adlam, then Deseret
    EXPECT_EQ(editor.document()->findBlockByNumber(0).blockFormat().layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(editor.document()->findBlockByNumber(1).blockFormat().layoutDirection(), Qt::LeftToRight);
}

TEST(MailEditorEditing, EnterOnAnEmptyListItemEndsTheList)
{
    MailEditor editor;
    editor.show();
    // The caret at 5 is on the second, empty bullet line.
    editor.load(parse(R"([{"insert":"item"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"\n","attributes":{"list":"bullet"}}])"));
    editor.setFocus();
    editor.setSelection(5, 5);
    // Enter there ends the list by removing that line's list attribute, adding no line.
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_EQ(text(editor.richDocument()),
              R"([{"insert":"item"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"\n"}])");
    // Enter in a filled item makes another item; typing fills it.
    editor.setSelection(4, 4);
    QTest::keyClick(&editor, Qt::Key_Return);
    QTest::keyClicks(&editor, QStringLiteral("next"));
    EXPECT_EQ(text(editor.richDocument()),
              R"([{"insert":"item"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"next"},)"
              R"({"insert":"\n","attributes":{"list":"bullet"}},{"insert":"\n"}])");
}

TEST(MailEditorEditing, CtrlEnterIsLeftToThePage)
{
    MailEditor editor;
    editor.show();
    editor.load(parse(R"([{"insert":"text\n"}])"));
    editor.setFocus();
    // Ctrl with Return and with keypad Enter must both leave the text unchanged.
    QTest::keyClick(&editor, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(&editor, Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_EQ(editor.plainText(), QStringLiteral("text\n"));
}

TEST(MailEditorEditing, ChangesAreSignalledButNotLoadingOrCaretMoves)
{
    MailEditor editor;
    int changes = 0;
    QObject::connect(&editor, &MailEditor::changed, [&changes] { ++changes; });
    // Loading and moving the selection emit no changed signal; a format call emits at least one.
    editor.load(parse(R"([{"insert":"abc\n"}])"));
    editor.setSelection(1, 2);
    EXPECT_EQ(changes, 0);
    editor.format(0, 1, QStringLiteral("bold"), true);
    EXPECT_GT(changes, 0);
}

TEST(MailEditorEditing, EmojiLoadedOrTypedDrawInColourAndTheirFontIsNoEdit)
{
    MailEditor editor;
    editor.resize(400, 200);
    editor.show(); // a hidden editor lays nothing out
    int changes = 0;
    QObject::connect(&editor, &MailEditor::changed, [&changes] { ++changes; });
    // "hi 😀 ©" and then "™️" typed at the end: the face and the trade mark in colour, the
    // copyright sign without U+FE0F as text.
    editor.load(parse("[{\"insert\":\"hi \xF0\x9F\x98\x80 \xC2\xA9\\n\"}]"));
    settle();
    EXPECT_EQ(changes, 0);
    editor.setSelection(7, 7);
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf16(u"\u2122\uFE0F"));
    // The trade mark and U+FE0F arrive in one key event, and exactly one changed signal follows.
    QApplication::sendEvent(&editor, &typed);
    settle();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(editor.plainText(), QString::fromUtf16(u"hi \U0001F600 \u00A9\u2122\uFE0F\n"));
    EXPECT_TRUE(drawnAsEmoji(editor.document(), 3, 2));
    EXPECT_TRUE(drawnAsEmoji(editor.document(), 7, 1));
    EXPECT_FALSE(drawnAsEmoji(editor.document(), 6, 1));
    // The colour font is for drawing only: the text carries no font of its own.
    EXPECT_EQ(editor.richDocument(),
              parse("[{\"insert\":\"hi \xF0\x9F\x98\x80 \xC2\xA9\xE2\x84\xA2\xEF\xB8\x8F\\n\"}]"));
}

// --- pasting -------------------------------------------------------------------

class MailEditorPaste : public ::testing::Test
{
protected:
    // Each paste test starts with an empty document and the caret at 0.
    MailEditorPaste()
    {
        editor.load(RichTextDocument());
        editor.setSelection(0, 0);
    }

    // Takes ownership of data and frees it only after the paste and the settle.
    void paste(QMimeData *data)
    {
        std::unique_ptr<QMimeData> owned(data);
        editor.insertFromMimeData(owned.get());
        settle();
    }

    TestEditor editor;
};

TEST_F(MailEditorPaste, EachKindOfClipboardContent)
{
    int hookCalls = 0;
    auto withPicture = [] {
        auto *data = new QMimeData;
        data->setImageData(QImage(4, 4, QImage::Format_RGB32));
        return data;
    };
    {
        SCOPED_TRACE("HTML with a picture pastes the HTML");
        // The hook gets the picture's bytes and returns the source the picture is inserted under.
        editor.setPictureHook([&hookCalls](QByteArray) -> QCoro::Task<std::optional<QString>> {
            ++hookCalls;
            co_return QStringLiteral("cid:pasted");
        });
        QMimeData *data = withPicture();
        data->setHtml(QStringLiteral("<p>Hi <b>there</b></p>"));
        // When the data holds both HTML and a picture, the HTML is pasted and the hook is never
        // called.
        paste(data);
        EXPECT_EQ(text(editor.richDocument()),
                  R"([{"insert":"Hi "},{"insert":"there","attributes":{"bold":true}},{"insert":"\n"}])");
        EXPECT_EQ(hookCalls, 0);
    }
    {
        SCOPED_TRACE("a picture alone goes through the hook, where the paste happened");
        editor.load(RichTextDocument());
        editor.setSelection(0, 0);
        paste(withPicture());
        // The hook is a coroutine, so the embed can appear only after the paste returns.
        waitUntil([&] { return editor.richDocument().ops.first().isEmbed(); });
        EXPECT_EQ(hookCalls, 1);
        EXPECT_EQ(editor.richDocument().ops.first().imageSource(), QStringLiteral("cid:pasted"));
    }
    {
        SCOPED_TRACE("without a hook a picture pastes nothing");
        // An empty hook removes the previous one, and a lone picture then adds nothing.
        editor.setPictureHook({});
        editor.load(RichTextDocument());
        paste(withPicture());
        EXPECT_EQ(editor.plainText(), QStringLiteral("\n"));
    }
    {
        SCOPED_TRACE("Markdown");
        editor.load(RichTextDocument());
        editor.setSelection(0, 0);
        auto *data = new QMimeData;
        // Markdown data is parsed, so **strong** becomes bold text.
        data->setData(QStringLiteral("text/markdown"), "some **strong** words");
        paste(data);
        EXPECT_EQ(text(editor.richDocument()),
                  R"([{"insert":"some "},{"insert":"strong","attributes":{"bold":true}},{"insert":" words\n"}])");
    }
    {
        SCOPED_TRACE("plain text");
        editor.load(RichTextDocument());
        editor.setSelection(0, 0);
        auto *data = new QMimeData;
        data->setText(QStringLiteral("line one\nline two"));
        paste(data);
        EXPECT_EQ(text(editor.richDocument()), R"([{"insert":"line one\nline two\n"}])");
    }
    {
        SCOPED_TRACE("files are never pasted as their paths");
        editor.load(RichTextDocument());
        // File URLs together with a text path paste neither the file nor its path.
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/report.pdf"))});
        data->setText(QStringLiteral("/tmp/report.pdf"));
        paste(data);
        EXPECT_EQ(editor.plainText(), QStringLiteral("\n"));
    }
}

TEST_F(MailEditorPaste, ScriptsHandlersAndScriptLinksLeaveOnlyText)
{
    auto *data = new QMimeData;
    // The script element, the onclick handler and the javascript: link are dropped, while the text
    // inside them stays.
    data->setHtml(QStringLiteral("<script>alert(1)</script><p onclick=\"steal()\">Hi "
                                 "<a href=\"javascript:alert(2)\">there</a></p>"));
    paste(data);
    const RichTextDocument document = editor.richDocument();
    EXPECT_EQ(editor.plainText(), QStringLiteral("Hi there\n"));
    // No op may hold a link attribute at all, not even an empty one.
    for (const RichTextOp &op : document.ops)
        EXPECT_EQ(op.attribute("link"), nullptr);
}

TEST_F(MailEditorPaste, RemotePicturesAreNeverFetched)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    int connections = 0;
    // Every connection is counted and dropped at once.
    QObject::connect(&listener, &QTcpServer::newConnection, [&] {
        ++connections;
        delete listener.nextPendingConnection();
    });
    // The image URL points at this local listener, so any fetch would show up as a connection.
    const QString url = QStringLiteral("http://127.0.0.1:%1/pixel.png").arg(listener.serverPort());
    auto *data = new QMimeData;
    data->setHtml(QStringLiteral("<p>look <img src=\"%1\"></p>").arg(url));
    paste(data);
    // Showing and grabbing make the editor lay out and paint the pasted content.
    editor.resize(400, 300);
    editor.show();
    editor.grab();
    // A connection, were one made, would be accepted within this time.
    runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(connections, 0);
}

TEST_F(MailEditorPaste, HtmlTooDeepToParsePastesAsText)
{
    QString html;
    // The HTML is 10000 nested divs; the paste falls back to the text flavour, and no markup may
    // appear in the body.
    for (int i = 0; i < 10000; ++i)
        html += QStringLiteral("<div>");
    html += QStringLiteral("deep");
    auto *data = new QMimeData;
    data->setHtml(html);
    data->setText(QStringLiteral("deep"));
    paste(data);
    EXPECT_TRUE(editor.plainText().contains(QStringLiteral("deep")));
    EXPECT_FALSE(editor.plainText().contains(u'<'));
}

TEST_F(MailEditorPaste, TheMenuOffersPasteOnce)
{
    std::unique_ptr<QMenu> menu(editor.makeContextMenu());
    int pastes = 0;
    // An action counts once if it has the standard object name, a label starting with "Paste" once
    // '&' is removed, or the editor's own paste key; exactly one must match.
    for (QAction *action : menu->actions()) {
        QString label = action->text();
        label.remove(u'&');
        if (action->objectName() == QLatin1String("edit-paste") || label.startsWith(QStringLiteral("Paste"))
            || action->objectName() == QLatin1String("compose.body.paste"))
            ++pastes;
    }
    EXPECT_EQ(pastes, 1);
}

// Pictures come only from the screen's map: an absolute path with an "@2x" twin beside it is
// drawn as a broken picture even where Qt would look for the twin (run again at scale 2).
// An embed that is no picture is drawn as a box that takes room in its line.
TEST(MailEditorPictures, AnEmbedThatIsNoPictureTakesTheRoomOfItsBox)
{
    MailEditor editor;
    editor.resize(400, 300);
    editor.show();
    // The video embed is no picture; the caret after it must sit at least 14 pixels right of the
    // caret before it.
    editor.load(parse(R"([{"insert":{"video":"https://example.org/v"}},{"insert":"\n"}])"));
    QTextCursor cursor(editor.document());
    const int before = editor.cursorRect(cursor).x();
    cursor.setPosition(1);
    EXPECT_GE(editor.cursorRect(cursor).x() - before, 14);
}

TEST(MailEditorPictures, LocalFilesAreNeverRead)
{
    // Without the marker variable, the test runs itself again in a child process at scale 2, with
    // the marker set so the child does not start another; it then runs here at the normal scale
    // too.
    if (qEnvironmentVariableIsEmpty("PELNOR_EDITOR_SCALED")) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        environment.insert(QStringLiteral("PELNOR_EDITOR_SCALED"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=MailEditorPictures.LocalFilesAreNeverRead")});
        // The child gets two minutes, and its output is printed if it fails.
        ASSERT_TRUE(child.waitForFinished(120000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    }
    QTemporaryDir dir;
    const QColor red(255, 0, 0);
    const QString path = dir.filePath(QStringLiteral("pic.png"));
    QFile(path).open(QIODevice::WriteOnly);
    // The same red PNG is written at the path and at its @2x twin.
    for (const QString &name : {QStringLiteral("pic.png"), QStringLiteral("pic@2x.png")}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png(red, 64));
    }
    TestEditor editor;
    editor.load(RichTextDocument());
    editor.setSelection(0, 0);
    auto *data = new QMimeData;
    data->setHtml(QStringLiteral("<p><img src=\"%1\"><img src=\"file://%1\"></p>").arg(path));
    editor.insertFromMimeData(data);
    delete data;
    editor.resize(400, 300);
    editor.show();
    // No red pixel anywhere means neither image reference drew the file.
    EXPECT_FALSE(showsColour(&editor, red));

    // A picture of the map is drawn.
    QHash<QString, InlineImage> pictures;
    pictures.insert(QStringLiteral("cid:known"),
                    InlineImage{QStringLiteral("known"), QStringLiteral("k.png"), QStringLiteral("image/png"),
                                png(red, 64)});
    editor.setPictures(&pictures);
    // An embed whose source is in the map is drawn, so red now shows.
    editor.replace(0, 0, Json{{"image", "cid:known"}});
    EXPECT_TRUE(showsColour(&editor, red));
}

} // namespace pelnor::test
