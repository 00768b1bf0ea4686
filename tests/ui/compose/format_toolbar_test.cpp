// The format toolbar of a real compose screen, driven as a user would: tools clicked, menu rows
// chosen, addresses typed into the link dialog, emoji picked from the panel.

#include "compose_ui_fixture.h"

#include "compose/mail_rich_text.h"
#include "l10n/l10n.h"
#include "ui/compose/emoji_panel.h"
#include "ui/compose/format_toolbar.h"
#include "ui/compose/link_dialog.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDialog>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QUrl>

#include <QPointer>

#include <algorithm>
#include <tuple>

namespace pelnor::test {

namespace {

// Records what would be opened for a scheme.
class UrlRecorder final : public QObject
{
    Q_OBJECT
public:
    // Each URL handed to open, in call order; staying empty means no link was passed to a
    // registered scheme handler.
    QList<QUrl> opened;
public Q_SLOTS:
    // Registered by name ("open") through QDesktopServices::setUrlHandler, so each URL the desktop
    // services would open for that scheme lands here.
    void open(const QUrl &url) { opened.append(url); }
};

// Builds a JSON object from name/value pairs; a repeated name keeps its last value because each
// pair is assigned through operator[]. Example: attrs({{"header", 2}}) gives {"header":2}.
Json attrs(std::initializer_list<std::pair<const char *, Json>> members)
{
    Json out = Json::object();
    for (const auto &[name, value] : members)
        out[name] = value;
    return out;
}

// The attributes of each line, in order.
QList<Json> lineStyles(const RichTextDocument &doc)
{
    // A line's style is the attributes of the op holding its line feed, so each '\n' inside a text
    // op adds one entry with that op's attributes and embeds add none. Example: "Title", then "\n"
    // with header 1, then "body\n" gives [{"header":1}, {}].
    QList<Json> lines;
    for (const RichTextOp &op : doc.ops) {
        if (op.isText())
            for (qsizetype i = 0; i < op.text().count(u'\n'); ++i)
                lines.append(op.attributes());
    }
    return lines;
}

// The attributes of the character at a position.
Json styleAt(const RichTextDocument &doc, int position)
{
    // Walks the ops keeping the offset of each op's first character: a text op spans its UTF-16
    // length and an embed spans 1. Example: with "one " and a bold "bold", position 6 falls in the
    // second op (4..7) and returns {"bold":true}.
    int at = 0;
    for (const RichTextOp &op : doc.ops) {
        const int size = op.isText() ? int(op.text().size()) : 1;
        // The test is strict, so a position equal to an op's end belongs to the next op.
        if (position < at + size)
            return op.attributes();
        at += size;
    }
    // Past the end an empty object comes back, so contains() checks read false instead of failing.
    return Json::object();
}

// Drives the compose screen through its toolbar buttons and dialogs; positions given to
// setSelection are start and end offsets in UTF-16 units, while format takes a start and a length.
class FormatToolbarTest : public ComposeUiTest
{
protected:
    // English is selected before every test because tooltips and menu labels are compared with
    // English strings; the German test switches after this runs.
    FormatToolbarTest() { L10n::use(QLocale(QLocale::English)); }

    // The task returned for the new draft is kept in m_task so it lives as long as the fixture;
    // settling after load and focus lets the toolbar reflect the loaded document before the first
    // check.
    void openWith(const RichTextDocument &doc)
    {
        m_task = launcher.open(service.newDraft(data.anna));
        screen = open(m_task);
        editor = screen->editor();
        editor->load(doc);
        editor->setFocus();
        settle();
    }
    // The text goes in as one unstyled insert.
    void openWithText(const QString &text)
    {
        RichTextDocument doc;
        doc.insertText(text);
        openWith(doc);
    }

    // Every tool is found by the key "compose.format." followed by its name; the ordering test
    // strips the same prefix.
    QAbstractButton *tool(const QString &name)
    {
        return byKey<QAbstractButton>(screen, QStringLiteral("compose.format.") + name);
    }
    // The checked state is how the toolbar shows whether the style under the caret or selection is
    // set.
    bool active(const char *name) { return tool(QString::fromLatin1(name))->isChecked(); }
    // Settling first lets the button's enabled state catch up with the last edit; the ASSERT
    // returns only from this helper, so the calling test carries on after a disabled button is
    // reported.
    void press(const char *name)
    {
        settle();
        QAbstractButton *button = tool(QString::fromLatin1(name));
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    // Opens a menu and chooses one of its rows.
    void choose(const char *face, const QString &row)
    {
        press(face);
        auto *item = byKey<QAbstractButton>(screen, QStringLiteral("compose.format.") + row);
        ASSERT_TRUE(item->isVisible()) << row.toStdString();
        QPointer<QWidget> menu = item->window();
        QTest::mouseClick(item, Qt::LeftButton);
        settle();
        EXPECT_TRUE(!menu || !menu->isVisible());
    }

    QDialog *linkDialog()
    {
        // Only a visible dialog counts, so a closed dialog that still exists as a child reads as
        // no dialog.
        for (QDialog *dialog : window.findChildren<QDialog *>(QStringLiteral("compose.format.linkDialog"))) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }
    // Only valid while a link dialog is shown, because linkDialog() is otherwise null.
    QLineEdit *linkField() { return byKey<QLineEdit>(linkDialog(), QStringLiteral("compose.format.linkUrl")); }
    // The dialog may appear only after the click returns, hence the wait before it is looked up.
    QDialog *openLink()
    {
        press("link");
        waitUntil([this] { return linkDialog() != nullptr; });
        return linkDialog();
    }
    // Apply, Cancel and Remove all close the dialog, so each click waits until no visible link
    // dialog remains.
    void clickInDialog(const char *key)
    {
        QTest::mouseClick(byKey<QAbstractButton>(linkDialog(), QString::fromLatin1(key)), Qt::LeftButton);
        waitUntil([this] { return linkDialog() == nullptr; });
        settle();
    }

    ComposeScreen *screen = nullptr;
    MailEditor *editor = nullptr;
    QCoro::Task<void> m_task;
};

// Checks the order, sizes and tooltips of the toolbar items, then that a narrow screen scrolls the
// row instead of growing its height.
TEST_F(FormatToolbarTest, TheRowHoldsTheToolsInOrderAndScrollsWhenNarrow)
{
    openWithText(QStringLiteral("text"));
    auto *bar = byKey<FormatToolbar>(screen, QStringLiteral("compose.format"));
    EXPECT_EQ(bar->height(), FormatToolbar::kHeight);
    EXPECT_EQ(bar->accessibleName(), QStringLiteral("Formatting"));
    // Between the subject and the editor.
    EXPECT_LT(byKey(screen, QStringLiteral("compose.subject"))->mapTo(screen, QPoint()).y(),
              bar->mapTo(screen, QPoint()).y());
    EXPECT_LT(bar->mapTo(screen, QPoint()).y(), editor->mapTo(screen, QPoint()).y());

    QList<QWidget *> items;
    // Direct children of the scrolled content only, so parts inside a tool are not counted as
    // items.
    for (QWidget *child : bar->widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        items.append(child);
    // Sorted by x so the list follows the on-screen order and not the order in which children were
    // found.
    std::sort(items.begin(), items.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
    QStringList keys;
    // Separators all carry the name "gap", which is why it appears four times in the expected
    // list.
    for (QWidget *item : items)
        keys.append(item->objectName().remove(QStringLiteral("compose.format.")));
    EXPECT_EQ(keys, (QStringList{"undo", "redo", "gap", "textStyle", "bold", "italic", "underline", "strike",
                                 "color", "gap", "bulletList", "numberList", "align", "quote", "code", "codeBlock",
                                 "gap", "link", "image", "emoji", "gap", "clear"}));
    for (QWidget *item : items) {
        // Separators are 1×20; every other item is a 36×36 button with a tooltip.
        if (item->objectName().endsWith(QLatin1String("gap"))) {
            EXPECT_EQ(item->size(), QSize(1, 20));
        } else {
            EXPECT_EQ(item->size(), QSize(36, 36)) << item->objectName().toStdString();
            EXPECT_FALSE(item->toolTip().isEmpty()) << item->objectName().toStdString();
        }
    }
    EXPECT_EQ(tool(QStringLiteral("bold"))->toolTip(), QStringLiteral("Bold (Ctrl+B)"));
    EXPECT_EQ(tool(QStringLiteral("codeBlock"))->toolTip(), QStringLiteral("Code block"));

    // A maximum of 0 means the whole row fits at the starting width; at 420 the height must stay
    // kHeight while the scroll range grows.
    EXPECT_EQ(bar->horizontalScrollBar()->maximum(), 0);
    // Window, stack and screen are all resized so the screen is 420 wide once events settle.
    window.resize(420, 600);
    stack->resize(420, 600);
    screen->resize(420, 600);
    settle();
    EXPECT_EQ(bar->height(), FormatToolbar::kHeight);
    EXPECT_GT(bar->horizontalScrollBar()->maximum(), 0);
    // Scrolling the last tool, "clear", into view must move the bar away from its start.
    bar->ensureWidgetVisible(tool(QStringLiteral("clear")));
    EXPECT_GT(bar->horizontalScrollBar()->value(), 0);
}

TEST_F(FormatToolbarTest, BoldFollowsTheCaretAndTheSelection)
{
    // Offsets: "one " is 0..3, the bold "bold" is 4..7 and " word\n" is 8..13, so a caret at 6
    // sits inside the bold run.
    RichTextDocument doc;
    doc.insertText(QStringLiteral("one "));
    doc.insertText(QStringLiteral("bold"), attrs({{"bold", true}}));
    doc.insertText(QStringLiteral(" word\n"));
    openWith(doc);

    editor->setSelection(6, 6);
    EXPECT_TRUE(active("bold"));
    // With a caret, Bold only changes what is typed next: X typed at 6 is plain, while "ld" moves
    // to 7..8 and stays bold.
    press("bold");
    EXPECT_FALSE(active("bold"));
    QTest::keyClicks(editor, QStringLiteral("X"));
    RichTextDocument now = editor->richDocument();
    EXPECT_EQ(editor->plainText(), QStringLiteral("one boXld word\n"));
    EXPECT_FALSE(styleAt(now, 6).contains("bold"));
    EXPECT_TRUE(styleAt(now, 7).contains("bold"));

    // A selection inside one bold run is bold; pressing Bold unbolds it.
    editor->setSelection(7, 9);
    EXPECT_TRUE(active("bold"));
    press("bold");
    EXPECT_FALSE(styleAt(editor->richDocument(), 7).contains("bold"));
    // A partly bold selection is not; pressing Bold makes all of it bold.
    editor->setSelection(0, 6);
    EXPECT_FALSE(active("bold"));
    press("bold");
    now = editor->richDocument();
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(styleAt(now, i).contains("bold")) << i;
    EXPECT_TRUE(active("bold"));
}

TEST_F(FormatToolbarTest, ToggleToolsSetAndRemoveTheirAttribute)
{
    // The value is what each tool writes; a line tool writes it on the line's line feed and an
    // inline tool on the selected characters.
    struct Case {
        const char *tool;
        const char *name;
        Json value;
        bool line;
    };
    // Both list tools write the same "list" attribute and differ only in its value.
    const Case cases[] = {
        {"italic", "italic", true, false},      {"underline", "underline", true, false},
        {"strike", "strike", true, false},      {"code", "code", true, false},
        {"quote", "blockquote", true, true},    {"codeBlock", "code-block", true, true},
        {"bulletList", "list", "bullet", true}, {"numberList", "list", "ordered", true},
    };
    // The selection 2..5 covers "rst" on the first line, so character 3 must change, character 1
    // must not, and the second line must stay untouched.
    openWithText(QStringLiteral("first line\nsecond\n"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool);
        editor->setSelection(2, 5);
        // Each case starts unset because the case before pressed its tool twice.
        EXPECT_FALSE(active(c.tool));
        press(c.tool);
        const RichTextDocument on = editor->richDocument();
        const Json holds = c.line ? lineStyles(on)[0] : styleAt(on, 3);
        EXPECT_EQ(holds.value(c.name, Json()), c.value);
        EXPECT_TRUE(active(c.tool));
        if (c.line)
            EXPECT_FALSE(lineStyles(on)[1].contains(c.name));
        else
            EXPECT_FALSE(styleAt(on, 1).contains(c.name));
        press(c.tool);
        EXPECT_FALSE(active(c.tool));
        const RichTextDocument off = editor->richDocument();
        EXPECT_FALSE((c.line ? lineStyles(off)[0] : styleAt(off, 3)).contains(c.name));
    }

    // From numbered to bulleted changes the list's kind.
    editor->setSelection(0, 0);
    press("numberList");
    press("bulletList");
    EXPECT_EQ(lineStyles(editor->richDocument())[0].value("list", Json()), Json("bullet"));
    EXPECT_TRUE(active("bulletList"));
    EXPECT_FALSE(active("numberList"));
}

TEST_F(FormatToolbarTest, TheStyleMenuSetsAndRemovesHeadings)
{
    // The header sits on the line feed after "Title", so a caret at 2 is on a heading line and the
    // style face reads checked.
    RichTextDocument doc;
    doc.insertText(QStringLiteral("Title"));
    doc.insertText(QStringLiteral("\n"), attrs({{"header", 1}}));
    doc.insertText(QStringLiteral("body\n"));
    openWith(doc);
    editor->setSelection(2, 2);
    EXPECT_TRUE(active("textStyle"));

    press("textStyle");
    QStringList labels;
    QList<QFont> fonts;
    // Rows are keyed textStyle.0 to textStyle.3; 0 is normal text and 1 to 3 are headings drawn
    // bold at 22, 19 and 16 points.
    for (int level = 0; level < 4; ++level) {
        auto *row = byKey<QAbstractButton>(screen, QStringLiteral("compose.format.textStyle.%1").arg(level));
        labels.append(row->text());
        fonts.append(row->font());
    }
    EXPECT_EQ(labels, (QStringList{"Normal text", "Large heading", "Heading", "Small heading"}));
    EXPECT_NE(fonts[0].weight(), QFont::Bold);
    EXPECT_EQ((QList<qreal>{fonts[1].pointSizeF(), fonts[2].pointSizeF(), fonts[3].pointSizeF()}),
              (QList<qreal>{22, 19, 16}));
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(fonts[i].weight(), QFont::Bold);
    // Escape closes the menu so the next choose() can open it afresh.
    QTest::keyClick(byKey(screen, QStringLiteral("compose.format.textStyle.menu")), Qt::Key_Escape);
    settle();

    choose("textStyle", QStringLiteral("textStyle.2"));
    EXPECT_EQ(lineStyles(editor->richDocument())[0], attrs({{"header", 2}}));
    EXPECT_TRUE(active("textStyle"));
    // Normal text removes the header attribute entirely, leaving an empty object rather than a
    // level of 0.
    choose("textStyle", QStringLiteral("textStyle.0"));
    EXPECT_EQ(lineStyles(editor->richDocument())[0], Json::object());
    EXPECT_FALSE(active("textStyle"));
    EXPECT_TRUE(editor->hasFocus());
}

TEST_F(FormatToolbarTest, TheAlignmentMenuAndItsFace)
{
    // The centre value is on the line feed, so a caret at 1 is on a centred line and the face icon
    // shows it.
    RichTextDocument doc;
    doc.insertText(QStringLiteral("centred"));
    doc.insertText(QStringLiteral("\n"), attrs({{"align", "center"}}));
    openWith(doc);
    editor->setSelection(1, 1);
    auto faceIcon = [this] { return tool(QStringLiteral("align"))->property("iconName").toString(); };
    EXPECT_EQ(faceIcon(), QStringLiteral("format_align_center"));

    // Left is the default: it is stored as no attribute at all and yields no text-align in the
    // HTML.
    choose("align", QStringLiteral("align.left"));
    EXPECT_EQ(lineStyles(editor->richDocument())[0], Json::object());
    EXPECT_FALSE(MailRichText::toHtml(editor->richDocument()).contains(QLatin1String("text-align")));
    EXPECT_EQ(faceIcon(), QStringLiteral("format_align_left"));

    // Each row, the align value it writes, and the icon the face then shows; the last row brings
    // the line back to centre.
    const std::tuple<const char *, const char *, const char *> others[] = {
        {"align.right", "right", "format_align_right"},
        {"align.justify", "justify", "format_align_justify"},
        {"align.center", "center", "format_align_center"}};
    for (const auto &[row, value, icon] : others) {
        choose("align", QString::fromLatin1(row));
        EXPECT_EQ(lineStyles(editor->richDocument())[0], attrs({{"align", value}})) << row;
        EXPECT_EQ(faceIcon(), QString::fromLatin1(icon));
    }
    // The alignment face only changes its icon; it reads unchecked even with centre set.
    EXPECT_FALSE(tool(QStringLiteral("align"))->isChecked());
}

TEST_F(FormatToolbarTest, TheColourMenuSetsItsTextsInOrder)
{
    openWithText(QStringLiteral("paint me\n"));
    // The colour rows, top to bottom, below the "Default colour" row; each row's text is its hex
    // value.
    const QStringList expected = {"#182B3A", "#4B5E6B", "#C2362B", "#A3400A",
                                  "#087266", "#1F5470", "#2B8193", "#6A4FD0"};
    press("color");
    auto *menu = byKey(screen, QStringLiteral("compose.format.color.menu"));
    QList<QAbstractButton *> rows = menu->findChildren<QAbstractButton *>();
    // Sorted by y so the texts follow the order shown in the menu.
    std::sort(rows.begin(), rows.end(), [](auto *a, auto *b) { return a->y() < b->y(); });
    QStringList texts;
    for (QAbstractButton *row : rows)
        texts.append(row->text());
    EXPECT_EQ(texts, QStringList{"Default colour"} + expected);
    // Held in a QPointer so the closing check works whether Escape hides or deletes the menu.
    QPointer<QWidget> shown = menu;
    QTest::keyClick(menu, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(!shown || !shown->isVisible());

    // 0..5 selects "paint"; each colour replaces the one before it, and "me" at 6 never gets one.
    for (const QString &colour : expected) {
        editor->setSelection(0, 5);
        choose("color", QStringLiteral("color.") + colour);
        EXPECT_EQ(styleAt(editor->richDocument(), 2).value("color", Json()), Json(toStd(colour)));
        EXPECT_FALSE(styleAt(editor->richDocument(), 6).contains("color"));
    }
    editor->setSelection(0, 5);
    // The default row removes the colour attribute instead of writing a value, and the face goes
    // unchecked.
    choose("color", QStringLiteral("color.default"));
    EXPECT_FALSE(styleAt(editor->richDocument(), 2).contains("color"));
    EXPECT_FALSE(active("color"));
}

TEST_F(FormatToolbarTest, LinkOnPlainTextShowsTheDefaultAndChangesNothingUnchanged)
{
    openWithText(QStringLiteral("plain words\n"));
    editor->setSelection(0, 5);
    const RichTextDocument before = editor->richDocument();
    QDialog *dialog = openLink();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Link"));
    EXPECT_EQ(linkField()->text(), QStringLiteral("https://"));
    EXPECT_TRUE(linkField()->hasFocus());
    EXPECT_FALSE(hasKey(dialog, QStringLiteral("compose.format.linkRemove")));
    // Applying the untouched default must leave the document as it was and add no undo step.
    clickInDialog("compose.format.linkApply");
    EXPECT_EQ(editor->richDocument(), before);
    EXPECT_FALSE(editor->canUndo());

    // The selection is unchanged, so the dialog opens over the same words; Cancel drops the typed
    // address.
    openLink();
    QTest::keyClicks(linkField(), QStringLiteral("https://x.example"));
    clickInDialog("compose.format.linkCancel");
    EXPECT_EQ(editor->richDocument(), before);
}

TEST_F(FormatToolbarTest, LinkWithoutSelectionInsertsTheAddressAsItsText)
{
    // A caret at 4 is just after "see ", with nothing selected.
    openWithText(QStringLiteral("see \n"));
    editor->setSelection(4, 4);
    openLink();
    // Typed over the preselected default, with blanks around it; Enter confirms.
    QTest::keyClicks(linkField(), QStringLiteral("  https://pelnor.example/a  "));
    QTest::keyClick(linkField(), Qt::Key_Return);
    waitUntil([this] { return linkDialog() == nullptr; });
    settle();
    // The trimmed address is 24 characters, so it fills 4..27 and the caret ends at 28, right
    // after it.
    const QString address = QStringLiteral("https://pelnor.example/a");
    EXPECT_EQ(editor->plainText(), QStringLiteral("see ") + address + QStringLiteral("\n"));
    EXPECT_EQ(editor->selection(), (MailEditor::Selection{int(4 + address.size()), int(4 + address.size())}));
    const RichTextDocument now = editor->richDocument();
    EXPECT_FALSE(styleAt(now, 3).contains("link"));
    for (int i = 4; i < 4 + address.size(); ++i)
        ASSERT_EQ(styleAt(now, i).value("link", Json()), Json(toStd(address))) << i;
    // The Link face reads checked with the caret at the end of the inserted link.
    EXPECT_TRUE(active("link"));
    // One step takes it back.
    press("undo");
    EXPECT_EQ(editor->plainText(), QStringLiteral("see \n"));
}

TEST_F(FormatToolbarTest, AnExistingLinkIsShownChangedAndRemoved)
{
    // Offsets: "go " is 0..2, the linked "there" is 3..7 and " now\n" follows, so a caret at 4 is
    // inside the link.
    RichTextDocument doc;
    doc.insertText(QStringLiteral("go "));
    doc.insertText(QStringLiteral("there"), attrs({{"link", "https://old.example"}}));
    doc.insertText(QStringLiteral(" now\n"));
    openWith(doc);
    editor->setSelection(4, 4);
    EXPECT_TRUE(active("link"));

    editor->setSelection(3, 8);
    QDialog *dialog = openLink();
    EXPECT_EQ(linkField()->text(), QStringLiteral("https://old.example"));
    EXPECT_TRUE(byKey(dialog, QStringLiteral("compose.format.linkRemove"))->isVisible());
    // The stored link ends up exactly the new address, so the typed text replaced the shown one.
    QTest::keyClicks(linkField(), QStringLiteral("https://new.example"));
    clickInDialog("compose.format.linkApply");
    EXPECT_EQ(styleAt(editor->richDocument(), 5).value("link", Json()), Json("https://new.example"));

    openLink();
    clickInDialog("compose.format.linkRemove");
    EXPECT_FALSE(styleAt(editor->richDocument(), 5).contains("link"));
    EXPECT_FALSE(active("link"));

    // An emptied field removes it too; nothing but the link changes.
    editor->format(3, 5, QStringLiteral("link"), "https://again.example");
    editor->setSelection(3, 8);
    openLink();
    linkField()->clear();
    clickInDialog("compose.format.linkApply");
    EXPECT_EQ(editor->plainText(), QStringLiteral("go there now\n"));
    // A single op means the whole text merged back into one unstyled run, so emptying the field
    // removed only the link.
    EXPECT_EQ(editor->richDocument().ops.size(), 1);
}

TEST_F(FormatToolbarTest, TheLinkDialogsButtonsFitANarrowWindow)
{
    // German is chosen after the fixture's English, so the dialog's buttons carry longer labels.
    L10n::use(QLocale(QLocale::German));
    RichTextDocument doc;
    doc.insertText(QStringLiteral("go "));
    doc.insertText(QStringLiteral("there"), attrs({{"link", "https://old.example"}}));
    doc.insertText(QStringLiteral(" now\n"));
    openWith(doc);
    // Wide, "Remove link" leads the row; narrow, it takes a line above Cancel and Insert.
    for (const auto &[width, ownLine] : {std::pair{1000, false}, {280, true}}) {
        window.resize(width, 700);
        settle();
        editor->setSelection(3, 8);
        QDialog *dialog = openLink();
        ASSERT_TRUE(dialog) << width;
        settle();
        EXPECT_LE(dialog->width(), window.width()) << width;
        auto *remove = byKey<QPushButton>(dialog, QStringLiteral("compose.format.linkRemove"));
        auto *cancel = byKey<QPushButton>(dialog, QStringLiteral("compose.format.linkCancel"));
        for (QPushButton *button : {remove, cancel, byKey<QPushButton>(dialog, QStringLiteral("compose.format.linkApply"))}) {
            // No button may be narrower than its size hint or stick out of the dialog at either
            // width.
            EXPECT_GE(button->width(), button->sizeHint().width()) << width << button->objectName().toStdString();
            EXPECT_TRUE(dialog->rect().contains(button->geometry())) << width << button->objectName().toStdString();
        }
        EXPECT_EQ(remove->geometry().bottom() < cancel->y(), ownLine) << width;
        clickInDialog("compose.format.linkCancel");
    }
}

TEST_F(FormatToolbarTest, TheEditorNeverFollowsALink)
{
    UrlRecorder recorder;
    // Both schemes are routed to the recorder, so any attempt to open a link is recorded here
    // instead of being carried out.
    for (const char *scheme : {"javascript", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
    RichTextDocument doc;
    doc.insertText(QStringLiteral("click "));
    doc.insertText(QStringLiteral("here"), attrs({{"link", "javascript:alert(1)"}}));
    doc.insertText(QStringLiteral(" and "));
    doc.insertText(QStringLiteral("there"), attrs({{"link", "https://pelnor.example"}}));
    doc.insertText(QStringLiteral("\n"));
    openWith(doc);
    const RichTextDocument before = editor->richDocument();
    // Offset 8 is inside "here" (6..9) and 16 is inside "there" (15..19); each is clicked once
    // plainly and once with Ctrl held.
    for (int position : {8, 16}) {
        QTextCursor at(editor->document());
        at.setPosition(position);
        const QPoint point = editor->cursorRect(at).center();
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, point);
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, Qt::ControlModifier, point);
        settle();
    }
    EXPECT_TRUE(recorder.opened.isEmpty());
    EXPECT_EQ(editor->richDocument(), before);
    // What the recipient gets carries no script link.
    EXPECT_FALSE(MailRichText::toHtml(before).contains(QLatin1String("javascript")));
    // The handlers are removed so later tests in the same process do not send URLs to this
    // recorder.
    for (const char *scheme : {"javascript", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

TEST_F(FormatToolbarTest, UndoAndRedoFollowTheEditor)
{
    // A freshly loaded document has nothing to undo or redo, and both buttons are disabled.
    openWithText(QStringLiteral("start\n"));
    EXPECT_FALSE(tool(QStringLiteral("undo"))->isEnabled());
    EXPECT_FALSE(tool(QStringLiteral("redo"))->isEnabled());
    editor->setSelection(5, 5);
    QTest::keyClicks(editor, QStringLiteral("!"));
    // Typing enables Undo; undoing it enables Redo, and both buttons follow the editor's stacks.
    EXPECT_TRUE(tool(QStringLiteral("undo"))->isEnabled());
    EXPECT_FALSE(tool(QStringLiteral("redo"))->isEnabled());
    press("undo");
    EXPECT_EQ(editor->plainText(), QStringLiteral("start\n"));
    EXPECT_FALSE(tool(QStringLiteral("undo"))->isEnabled());
    EXPECT_TRUE(tool(QStringLiteral("redo"))->isEnabled());
    press("redo");
    EXPECT_EQ(editor->plainText(), QStringLiteral("start!\n"));
    // Focus goes back to the editor after a toolbar press.
    EXPECT_TRUE(editor->hasFocus());
}

TEST_F(FormatToolbarTest, ClearFormattingRemovesInlineAndLineAttributes)
{
    // Offsets: line one "bold item" is 0..9 with its line feed at 9, line two "Head line" is
    // 10..19, and "kept\n" is 20..24.
    RichTextDocument doc;
    doc.insertText(QStringLiteral("bold item"), attrs({{"bold", true}}));
    doc.insertText(QStringLiteral("\n"), attrs({{"list", "bullet"}}));
    doc.insertText(QStringLiteral("Head "), attrs({{"color", "#C2362B"}, {"link", "https://pelnor.example"}}));
    doc.insertText(QStringLiteral("line"));
    doc.insertText(QStringLiteral("\n"), attrs({{"header", 1}, {"align", "center"}}));
    doc.insertText(QStringLiteral("kept"), attrs({{"italic", true}}));
    doc.insertText(QStringLiteral("\n"), attrs({{"blockquote", true}}));
    openWith(doc);
    // 0..15 ends inside line two, yet that line's header and alignment are cleared too, as well as
    // the colour and link on "Head ".
    editor->setSelection(0, 15);
    press("clear");
    const RichTextDocument now = editor->richDocument();
    EXPECT_EQ(lineStyles(now).mid(0, 2), (QList<Json>{Json::object(), Json::object()}));
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(styleAt(now, i), Json::object()) << i;
    // The third line is outside the selection.
    EXPECT_EQ(lineStyles(now)[2], attrs({{"blockquote", true}}));
    EXPECT_EQ(styleAt(now, 20), attrs({{"italic", true}}));
    // One click, one step back.
    press("undo");
    // All of that clearing is one undo step, which brings back the loaded document exactly.
    EXPECT_EQ(editor->richDocument(), doc);
}

TEST_F(FormatToolbarTest, ClearAtTheCaretEndsThePendingStyle)
{
    openWithText(QStringLiteral("ab\n"));
    // A caret at 2 is after "ab"; Bold and Italic there are pending styles for the next typing.
    editor->setSelection(2, 2);
    press("bold");
    press("italic");
    EXPECT_TRUE(active("bold"));
    press("clear");
    EXPECT_FALSE(active("bold"));
    EXPECT_FALSE(active("italic"));
    QTest::keyClicks(editor, QStringLiteral("c"));
    // The typed "c" carries no style and merges with the rest into a single op.
    EXPECT_EQ(editor->richDocument().ops.size(), 1);
}

TEST_F(FormatToolbarTest, EmojiFromThePanelGoIntoTheBody)
{
    openWithText(QStringLiteral("hi there\n"));
    editor->setSelection(2, 2);
    press("emoji");
    // The emoji panel opens as an overlay in the window, so it is waited for and searched from the
    // window, not the screen.
    waitUntil([this] { return hasKey(&window, QStringLiteral("compose.emoji.overlay")); });
    auto *tabs = byKey<QTabBar>(&window, QStringLiteral("compose.emoji.tabs"));
    // The heart is looked for on the tab at index 2; each emoji button's key is "compose.emoji."
    // followed by the emoji itself.
    tabs->setCurrentIndex(2);
    settle();
    // The heart is two UTF-16 units, so the caret moves from 2 to 4.
    const QString heart = QString::fromUtf16(u"\u2764\uFE0F");
    QTest::mouseClick(byKey(&window, QStringLiteral("compose.emoji.") + heart), Qt::LeftButton);
    EXPECT_EQ(editor->plainText(), QStringLiteral("hi") + heart + QStringLiteral(" there\n"));
    EXPECT_EQ(editor->selection(), (MailEditor::Selection{4, 4}));

    // Two more without reopening, in order.
    const QString orange = QString::fromUtf16(u"\U0001F9E1");
    const QString yellow = QString::fromUtf16(u"\U0001F49B");
    // The panel stays open after a pick, and each new emoji goes at the caret left by the one
    // before.
    QTest::mouseClick(byKey(&window, QStringLiteral("compose.emoji.") + orange), Qt::LeftButton);
    QTest::mouseClick(byKey(&window, QStringLiteral("compose.emoji.") + yellow), Qt::LeftButton);
    EXPECT_EQ(editor->plainText(), QStringLiteral("hi") + heart + orange + yellow + QStringLiteral(" there\n"));
    EXPECT_TRUE(hasKey(&window, QStringLiteral("compose.emoji.overlay")));

    // A selected word is replaced.
    const int there = int(editor->plainText().indexOf(QStringLiteral("there")));
    editor->setSelection(there, there + 5);
    tabs->setCurrentIndex(0);
    settle();
    const QString grin = QString::fromUtf16(u"\U0001F600");
    QTest::mouseClick(byKey(&window, QStringLiteral("compose.emoji.") + grin), Qt::LeftButton);
    EXPECT_EQ(editor->plainText(), QStringLiteral("hi") + heart + orange + yellow + QStringLiteral(" ") + grin
                                       + QStringLiteral("\n"));

    QTest::keyClick(byKey(&window, QStringLiteral("compose.emoji.overlay")), Qt::Key_Escape);
    waitUntil([this] { return !hasKey(&window, QStringLiteral("compose.emoji.overlay")); });
}

TEST_F(FormatToolbarTest, AFormattedMessageReachesTheDraftAsHtml)
{
    // Offsets: "friend" is 6..11, lines "one", "two" and "three" span 13..26, and "Topic" starts
    // at 27.
    openWithText(QStringLiteral("Hello friend\none\ntwo\nthree\nTopic\nplain\n"));
    editor->setSelection(6, 12);
    press("bold");
    choose("color", QStringLiteral("color.#C2362B"));
    openLink();
    QTest::keyClicks(linkField(), QStringLiteral("https://pelnor.example/"));
    clickInDialog("compose.format.linkApply");
    // 13..26 covers all three short lines, which each become numbered items.
    editor->setSelection(13, 26);
    press("numberList");
    editor->setSelection(27, 27);
    choose("textStyle", QStringLiteral("textStyle.2"));
    // Clear on "one" removes its item; undo then redo must apply that clear again, so the HTML
    // shows "one" as a plain paragraph.
    editor->setSelection(13, 16);
    press("clear");
    press("undo");
    press("redo");
    screen->syncDraft();
    ASSERT_TRUE(screen->draft()->html.has_value());
    const QString html = *screen->draft()->html;
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"https://pelnor.example/\"><span style=\"color:#C2362B\">"
                                             "<strong>friend</strong></span></a>")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<p style=\"margin:0\">one</p><ol><li>two</li><li>three</li></ol>")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("<h2 style=\"margin:0.4em 0\">Topic</h2>"))) << html.toStdString();
}

} // namespace
} // namespace pelnor::test

#include "format_toolbar_test.moc"
