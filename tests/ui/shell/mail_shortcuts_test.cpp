// The message shortcuts on a shown, active window: targets and reply targets, the composing
// rule, exact modifiers, text fields keeping their keys, and the clean-up after a deletion.

#include "l10n/l10n.h"
#include "support/by_key.h"
#include "support/event_loop.h"
#include "support/sample_data.h"
#include "support/sync_wait.h"
#include "ui/common/page_stack.h"
#include "ui/common/transient_bar.h"
#include "ui/compose/mail_editor.h"
#include "ui/shell/mail_shortcuts.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pelnor {
namespace {

using test::byKey;
using test::SampleData;
using test::settle;
using test::syncWait;
using test::waitUntil;

// Each hook appends a tag to calls instead of acting, for example "replyAll:42". openComposers
// reports the composers field, so a test can pretend a composer is open by setting it to 1.
class Shortcuts : public ::testing::Test
{
protected:
    Shortcuts()
    {
        L10n::use(QLocale(QLocale::English));
        PageStack::setAnimationsEnabled(false);
        // The services are given to the window before the shortcuts widget is built inside it.
        data.services.provideTo(&window);
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        field = new QLineEdit(page);
        body = new QTextBrowser(page);
        body->setPlainText(QStringLiteral("A message body"));
        column->addWidget(field);
        column->addWidget(body);
        MailShortcuts::Hooks hooks;
        hooks.search = [this](QWidget *) { calls.append(QStringLiteral("search")); };
        hooks.newMessage = [this](QWidget *) { calls.append(QStringLiteral("new")); };
        hooks.reply = [this](QWidget *, MessageRow row, bool all) {
            calls.append(QString::fromLatin1(all ? "replyAll:" : "reply:") + QString::number(row.id));
        };
        hooks.forward = [this](QWidget *, MessageRow row) {
            calls.append(QStringLiteral("forward:") + QString::number(row.id));
        };
        hooks.openComposers = [this] { return composers; };
        // The shortcuts widget wraps the page holding a line edit and a read-only text browser.
        shortcuts = new MailShortcuts(page, hooks, &window);
        auto *outer = new QVBoxLayout(&window);
        outer->addWidget(shortcuts);
        window.resize(600, 400);
        window.show();
        window.activateWindow();
        // Shortcuts need a shown, active window. The body browser gets focus so the keys are not
        // taken by an editable field.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        body->setFocus();
        // The sample INBOX must hold at least three rows, since tests use indexes 0 to 2.
        inbox = data.rowsIn(data.anna, QStringLiteral("INBOX"));
        EXPECT_GE(inbox.size(), 3);
    }
    ~Shortcuts() override { TransientBar::hideIn(&window); }

    // Keys go to the body unless a widget is given, and the event loop settles after each key so
    // the triggered work can start.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWidget *to = nullptr)
    {
        QTest::keyClick(to ? to : body, key, modifiers);
        settle();
    }
    // Rereads the row from the store; if the row is gone, value(0) gives a default row.
    qint64 folderOf(const MessageRow &row) { return data.reread({row}).value(0).folderId; }
    qint64 trash() { return data.folder(data.anna, QStringLiteral("Trash")).id; }
    void open(const MessageRow &row) { syncWait(data.mailbox.open(row)); }

    SampleData data;
    QWidget window;
    QLineEdit *field;
    QTextBrowser *body;
    MailShortcuts *shortcuts;
    QList<MessageRow> inbox;
    QStringList calls;
    int composers = 0;
};

TEST_F(Shortcuts, SelectionComesFirstForActionsAndTheOpenMessageForReplies)
{
    // Two selected rows plus a different open message: actions target the selection (two rows),
    // while reply, reply all and forward use the open message.
    data.selection.toggle(inbox[0]);
    data.selection.toggle(inbox[1]);
    open(inbox[2]);
    EXPECT_EQ(shortcuts->targets().size(), 2);
    press(Qt::Key_R, Qt::ControlModifier);
    press(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    const QString open = QString::number(inbox[2].id);
    EXPECT_EQ(calls, (QStringList{"reply:" + open, "replyAll:" + open, "forward:" + open}));

    // Delete moves both selected rows to Trash, then clears the selection but leaves the open
    // message open.
    press(Qt::Key_Delete);
    waitUntil([&] { return folderOf(inbox[0]) == trash() && folderOf(inbox[1]) == trash(); });
    EXPECT_FALSE(data.selection.active());
    ASSERT_TRUE(data.mailbox.openRow());
    EXPECT_EQ(data.mailbox.openRow()->id, inbox[2].id);
}

TEST_F(Shortcuts, TheOpenMessageAloneIsDeletedAndClosed)
{
    open(inbox[0]);
    // The keypad Delete counts as Delete. With nothing selected the open message is the target,
    // and it closes once trashed.
    press(Qt::Key_Delete, Qt::KeypadModifier);
    waitUntil([&] { return folderOf(inbox[0]) == trash(); });
    waitUntil([&] { return !data.mailbox.openRow(); });
}

TEST_F(Shortcuts, RepliesNeedOneTargetAndOtherModifiersTriggerNothing)
{
    // Two selected rows and no open message: a reply or forward needs exactly one target, so none
    // runs.
    data.selection.toggle(inbox[0]);
    data.selection.toggle(inbox[1]);
    press(Qt::Key_R, Qt::ControlModifier);
    press(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(calls.isEmpty());

    // Shift+Delete, Ctrl+Alt+F and Ctrl+Shift+Q carry modifiers no shortcut uses, so nothing
    // happens and the row keeps its folder and flags.
    press(Qt::Key_Delete, Qt::ShiftModifier);
    press(Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    press(Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(folderOf(inbox[0]), inbox[0].folderId);
    EXPECT_EQ(data.reread({inbox[0]}).value(0).flags, inbox[0].flags);

    // Search needs no target and fires with the exact Ctrl+F.
    press(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(calls, QStringList{"search"});
}

TEST_F(Shortcuts, WhileComposingOnlySearchAndNewMessageAct)
{
    // With one composer reported open, only the search and new-message keys act; the rest leave
    // calls empty and the whole row unchanged.
    composers = 1;
    open(inbox[2]);
    data.selection.toggle(inbox[0]);
    for (const auto &[key, modifiers] : std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>>{
             {Qt::Key_Delete, Qt::NoModifier},
             {Qt::Key_Q, Qt::ControlModifier},
             {Qt::Key_U, Qt::ControlModifier},
             {Qt::Key_R, Qt::ControlModifier},
             {Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier},
             {Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier},
         })
        press(key, modifiers);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(data.reread({inbox[0]}).value(0), inbox[0]);
    press(Qt::Key_N, Qt::ControlModifier);
    press(Qt::Key_N, Qt::ControlModifier);
    press(Qt::Key_F, Qt::ControlModifier);
    // Each Ctrl+N opens a new message, so two presses give two calls.
    EXPECT_EQ(calls, (QStringList{"new", "new", "search"}));
}

TEST_F(Shortcuts, MarkingSetsTheExplicitState)
{
    data.selection.toggle(inbox[0]);
    // Ctrl+Q sets seen and Ctrl+U clears it; each sets the state, it does not toggle it.
    press(Qt::Key_Q, Qt::ControlModifier);
    waitUntil([&] { return data.reread({inbox[0]}).value(0).flags.contains(MailFlag::seen); });
    press(Qt::Key_U, Qt::ControlModifier);
    waitUntil([&] { return !data.reread({inbox[0]}).value(0).flags.contains(MailFlag::seen); });
}

TEST_F(Shortcuts, ATextFieldKeepsItsKeys)
{
    data.selection.toggle(inbox[0]);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("abc"));
    field->setCursorPosition(0);
    // With the cursor at 0, Delete removes the "a" from "abc" inside the field instead of trashing
    // the selected row.
    press(Qt::Key_Delete, Qt::NoModifier, field);
    EXPECT_EQ(field->text(), "bc");
    // Ctrl+A stays the field's own key, so the selection survives and the row stays put.
    press(Qt::Key_A, Qt::ControlModifier, field);
    settle();
    EXPECT_EQ(folderOf(inbox[0]), inbox[0].folderId);
    EXPECT_TRUE(data.selection.active());
}

TEST_F(Shortcuts, TheMessageEditorKeepsItsFormattingKeys)
{
    // The editor is added to the same page the shortcuts watch, beside the field and body.
    auto *editor = new MailEditor(field->parentWidget());
    field->parentWidget()->layout()->addWidget(editor);
    editor->show();
    data.selection.toggle(inbox[0]);
    // The row is marked seen first, so a wrongly caught Ctrl+U later would show as a cleared flag.
    press(Qt::Key_Q, Qt::ControlModifier);
    waitUntil([&] { return data.reread({inbox[0]}).value(0).flags.contains(MailFlag::seen); });

    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("word"));
    editor->setSelection(0, 4);
    press(Qt::Key_U, Qt::ControlModifier, editor);
    press(Qt::Key_B, Qt::ControlModifier, editor);
    press(Qt::Key_I, Qt::ControlModifier, editor);
    const Json style = editor->selectionStyle();
    EXPECT_EQ(style.value("underline", false), true);
    EXPECT_EQ(style.value("bold", false), true);
    EXPECT_EQ(style.value("italic", false), true);
    // The mark-unread shortcut did not take the key.
    settle(data.temp.store());
    EXPECT_TRUE(data.reread({inbox[0]}).value(0).flags.contains(MailFlag::seen));

    // Outside the editor Ctrl+U still marks unread.
    press(Qt::Key_U, Qt::ControlModifier);
    waitUntil([&] { return !data.reread({inbox[0]}).value(0).flags.contains(MailFlag::seen); });
}

TEST_F(Shortcuts, ACancelledTrashDeletionKeepsSelectionAndOpenMessage)
{
    // The sample data has rows already in Trash. Deleting there asks for confirmation in a dialog
    // named "confirm.dialog".
    const QList<MessageRow> trashed = data.rowsIn(data.anna, QStringLiteral("Trash"));
    ASSERT_FALSE(trashed.isEmpty());
    open(trashed[0]);
    data.selection.toggle(trashed[0]);
    press(Qt::Key_Delete);
    QDialog *dialog = nullptr;
    waitUntil([&] {
        for (QDialog *d : window.findChildren<QDialog *>(QStringLiteral("confirm.dialog")))
            if (d->isVisible())
                dialog = d;
        return dialog != nullptr;
    });
    ASSERT_NE(dialog, nullptr);
    // After Cancel the selection and open message remain and the row still exists: the reread
    // finds one row.
    QTest::mouseClick(byKey<QPushButton>(dialog, QStringLiteral("confirm.cancel")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(data.selection.active());
    EXPECT_TRUE(data.mailbox.openRow());
    EXPECT_EQ(data.reread({trashed[0]}).size(), 1);
}

} // namespace
} // namespace pelnor
