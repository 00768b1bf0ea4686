// The common widgets driven as a user would: the page stack and its back requests, the header
// geometry, transient bars, confirmations, form fields and wrapping rows.

#include "l10n/l10n.h"
#include "l10n/ui_texts.h"
#include "support/by_key.h"
#include "support/sync_wait.h"
#include "ui/common/app_header.h"
#include "ui/common/dialogs.h"
#include "ui/common/elided_label.h"
#include "ui/common/flow_layout.h"
#include "ui/common/full_page.h"
#include "ui/common/header_mascot.h"
#include "ui/common/icon_button.h"
#include "ui/common/page_stack.h"
#include "ui/common/password_field.h"
#include "ui/common/switch_row.h"
#include "ui/common/transient_bar.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>

namespace pelnor {
namespace {

using test::byKey;
using test::syncWait;

// Each test gets a fresh 800 by 600 window, English texts to match the expected strings, and page
// animations turned off.
class Widgets : public ::testing::Test
{
protected:
    Widgets()
    {
        L10n::use(QLocale(QLocale::English));
        PageStack::setAnimationsEnabled(false);
        window.resize(800, 600);
    }

    void showWindow()
    {
        window.show();
        // A failed assertion here returns only from this helper, and the calling test goes on.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Runs the event loop until the condition holds (or a generous guard ends it).
    static bool until(const std::function<bool()> &condition)
    {
        // At most 2000 waits of 5 ms, about ten seconds; the condition is checked once more
        // afterwards so a late success still counts.
        for (int i = 0; i < 2000 && !condition(); ++i)
            QTest::qWait(5);
        return condition();
    }

    // Widgets created with the window as parent are destroyed along with the fixture.
    QWidget window;
};

struct Awaited {
    // Empty while the push is pending; set once it completes, even to an invalid QVariant, which
    // lets a test tell "not done" apart from "done with nothing".
    std::optional<QVariant> result;
};

// The push happens before this call returns, as the depth check right after the two calls shows;
// the result arrives when the page leaves the stack.
QCoro::Task<void> awaitPush(PageStack &stack, QWidget *page, Awaited &into)
{
    into.result = co_await stack.push(page);
}

TEST_F(Widgets, PushCompletesWithThePoppedResult)
{
    auto *stack = new PageStack(&window);
    stack->resize(800, 600);
    stack->setRoot(new QLabel(QStringLiteral("home")));
    showWindow();
    Awaited first;
    Awaited second;
    auto pushing = awaitPush(*stack, new QLabel(QStringLiteral("one")), first);
    auto pushingMore = awaitPush(*stack, new QLabel(QStringLiteral("two")), second);
    // Three means the root plus both pushed pages.
    EXPECT_EQ(stack->depth(), 3);
    stack->pop(QStringLiteral("from two"));
    // Completion reaches the awaiting coroutine through the event loop, not inside pop(), hence
    // the wait.
    ASSERT_TRUE(until([&] { return second.result.has_value(); }));
    EXPECT_EQ(second.result, QVariant(QStringLiteral("from two")));
    EXPECT_FALSE(first.result.has_value());
    stack->pop(42);
    ASSERT_TRUE(until([&] { return first.result.has_value(); }));
    EXPECT_EQ(first.result, QVariant(42));
    // The root is never popped.
    stack->pop();
    EXPECT_EQ(stack->depth(), 1);

    // A stack that goes completes what still waits, with nothing.
    Awaited orphan;
    auto pending = awaitPush(*stack, new QLabel(QStringLiteral("three")), orphan);
    // Deleting the stack while a push still waits completes that push with an invalid QVariant.
    delete stack;
    ASSERT_TRUE(until([&] { return orphan.result.has_value(); }));
    EXPECT_FALSE(orphan.result->isValid());
}

TEST_F(Widgets, ACoveredPageIsStillHeldAndClosesFromBeneathTheCover)
{
    auto *stack = new PageStack(&window);
    stack->resize(800, 600);
    auto *home = new QLabel(QStringLiteral("home"));
    stack->setRoot(home);
    showWindow();
    // Held through a QPointer so the test can see the page being deleted after it closes.
    QPointer<QLabel> covered = new QLabel(QStringLiteral("covered"));
    auto *cover = new QLabel(QStringLiteral("cover"));
    Awaited below;
    Awaited above;
    auto pushing = awaitPush(*stack, covered, below);
    auto pushingMore = awaitPush(*stack, cover, above);
    // holds() is true for every page on the stack, whether it is on top, covered or the root.
    EXPECT_TRUE(stack->holds(covered));
    EXPECT_TRUE(PageStack::isOpen(covered));
    EXPECT_TRUE(stack->holds(home));

    // Closed under the cover: its push completes, the cover keeps showing.
    stack->close(covered, QStringLiteral("done"));
    EXPECT_FALSE(PageStack::isOpen(covered));
    ASSERT_TRUE(until([&] { return below.result.has_value(); }));
    EXPECT_EQ(below.result, QVariant(QStringLiteral("done")));
    EXPECT_FALSE(above.result.has_value());
    EXPECT_EQ(stack->depth(), 2);
    EXPECT_EQ(stack->top(), cover);
    EXPECT_TRUE(cover->isVisible());
    // The closed page is deleted later, from the event loop, not during close().
    ASSERT_TRUE(until([&] { return covered.isNull(); }));

    // The root never closes; the top closes as a pop does.
    stack->close(home);
    EXPECT_EQ(stack->depth(), 2);
    stack->close(cover, 7);
    ASSERT_TRUE(until([&] { return above.result.has_value(); }));
    EXPECT_EQ(above.result, QVariant(7));
    EXPECT_EQ(stack->top(), home);
    EXPECT_TRUE(home->isVisible());
    // A page on no stack may always act.
    QLabel loose;
    EXPECT_TRUE(PageStack::isOpen(&loose));
}

TEST_F(Widgets, BackRequestsReachTheTopPage)
{
    auto *stack = new PageStack(&window);
    stack->resize(800, 600);
    stack->setRoot(new QLabel(QStringLiteral("home")));
    showWindow();
    auto *page = new QLineEdit;
    Awaited done;
    auto pushing = awaitPush(*stack, page, done);
    int taken = 0;
    // Returning true takes the request: the first call makes taken 1 and returns true, the second
    // makes it 2 and returns false, so the stack pops.
    stack->setBackHandler(page, [&taken] { return ++taken == 1; });
    page->setFocus();
    ASSERT_TRUE(until([&] { return page->hasFocus(); }));

    // The page takes the first request; the second pops it.
    QTest::keyClick(page, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(stack->depth(), 2);
    QTest::keyClick(page, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(stack->depth(), 1);
    ASSERT_TRUE(until([&] { return done.result.has_value(); }));

    // The Back key, the mouse's back button and Escape.
    for (int way = 0; way < 3; ++way) {
        auto *next = new QPushButton(QStringLiteral("next"));
        Awaited popped;
        auto again = awaitPush(*stack, next, popped);
        next->setFocus();
        ASSERT_TRUE(until([&] { return next->hasFocus(); }));
        if (way == 0)
            QTest::keyClick(next, Qt::Key_Back);
        else if (way == 1)
            QTest::mouseClick(next, Qt::BackButton);
        else
            QTest::keyClick(next, Qt::Key_Escape);
        // The depth falls at once while the result comes later, so only the result is waited for.
        EXPECT_EQ(stack->depth(), 1) << way;
        EXPECT_TRUE(until([&] { return popped.result.has_value(); })) << way;
    }
}

TEST_F(Widgets, FullPageBackButtonPopsAndHeaderFollowsWidth)
{
    auto *stack = new PageStack(&window);
    stack->setRoot(new QLabel(QStringLiteral("home")));
    // Inside a layout the stack follows the window's size, which the compact header check depends
    // on.
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(stack);
    showWindow();
    auto *page = new FullPage;
    Awaited done;
    auto pushing = awaitPush(*stack, page, done);
    QApplication::processEvents();
    EXPECT_FALSE(page->header()->isCompact());
    EXPECT_EQ(page->columnWidget()->width(), FullPage::kColumnWidth);
    const QWidget *canvas = page->columnWidget()->parentWidget();
    // The fixed-width column is centred on its parent, give or take one pixel for odd widths.
    EXPECT_NEAR(page->columnWidget()->geometry().center().x(), canvas->width() / 2, 1);
    EXPECT_LE(page->columnWidget()->y(), 16);
    // The header is not compact at 800 wide and becomes compact at 599.
    window.resize(599, 600);
    ASSERT_TRUE(until([&] { return page->header()->isCompact(); }));
    QTest::mouseClick(byKey<IconButton>(page, QStringLiteral("page.back")), Qt::LeftButton);
    EXPECT_TRUE(until([&] { return done.result.has_value(); }));
    EXPECT_EQ(stack->depth(), 1);
}

TEST_F(Widgets, HeaderGeometry)
{
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *header = new AppHeader;
    column->addWidget(header);
    column->addStretch(1);
    showWindow();
    QApplication::processEvents();
    // Full header: 72 high, a 44-wide mascot at x 16, and the brand at 16 + 44 + 12 = 72.
    EXPECT_EQ(header->height(), 72);
    EXPECT_TRUE(header->tagline()->isVisible());
    EXPECT_EQ(header->tagline()->text(), QStringLiteral("Mail without ads"));
    EXPECT_EQ(header->mascot()->width(), 44);
    EXPECT_EQ(header->mascot()->x(), 16);
    EXPECT_EQ(header->brand()->x(), 16 + 44 + 12);
    EXPECT_EQ(header->brand()->accessibleName(), QStringLiteral("PelnorMail"));
    // The tagline sits 4 below the logo.
    EXPECT_EQ(header->tagline()->y(),
              byKey(header, QStringLiteral("header.logo"))->geometry().bottom() + 1 + 4);

    header->setCompact(true);
    auto *menu = new IconButton(IconName::menu, QStringLiteral("Menu"), Qt::white);
    header->setLeading(menu);
    QApplication::processEvents();
    // Compact header: 56 high with no tagline, the leading button at x 4, the mascot 4 past it and
    // 36 wide, and a logo 22 high.
    EXPECT_EQ(header->height(), 56);
    EXPECT_FALSE(header->tagline()->isVisible());
    EXPECT_EQ(menu->x(), 4);
    EXPECT_EQ(header->mascot()->x(), 4 + menu->width() + 4);
    EXPECT_EQ(header->mascot()->width(), 36);
    EXPECT_EQ(byKey(header, QStringLiteral("header.logo"))->height(), 22);
}

TEST_F(Widgets, TransientBarReplacesAndRunsItsAction)
{
    showWindow();
    auto *child = new QWidget(&window);
    // Shown from a child, the bar is still parented to the window, as checked below; without a
    // duration it stays for 4000 ms.
    TransientBar *first = TransientBar::show(child, QStringLiteral("first"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->durationMs(), 4000);
    EXPECT_EQ(first->parentWidget(), &window);
    int runs = 0;
    // A second bar takes over as current right away; the first one leaves only after the event
    // loop runs, hence the wait for a single bar.
    TransientBar *second = TransientBar::show(
        &window, QStringLiteral("second"), TransientAction{QStringLiteral("Undo"), [&runs] { ++runs; }}, 5000);
    EXPECT_EQ(TransientBar::current(&window), second);
    ASSERT_TRUE(until([&] { return window.findChildren<TransientBar *>().size() == 1; }));
    EXPECT_EQ(byKey<TransientBar>(&window, QStringLiteral("transientBar"))->text(), QStringLiteral("second"));
    // The action runs once, and it also closes the bar, so no bar is current afterwards.
    QTest::mouseClick(byKey<QPushButton>(&window, QStringLiteral("transientBar.action")), Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(TransientBar::current(&window), nullptr);
    // A bar closes by itself.
    TransientBar::show(&window, QStringLiteral("short"), std::nullopt, 30);
    ASSERT_TRUE(until([&] { return window.findChildren<TransientBar *>().isEmpty(); }));
}

TEST_F(Widgets, TransientBarFollowsALanguageSwitchWhileItShows)
{
    showWindow();
    // A function, not a string, so the bar and its button can fetch the text again after a
    // language switch.
    const auto undo = [] { return L10n::current().text(texts::undo); };
    TransientBar *bar = TransientBar::show(&window, undo, TransientAction{undo, [] {}});
    ASSERT_NE(bar, nullptr);
    auto *action = byKey<QPushButton>(&window, QStringLiteral("transientBar.action"));
    EXPECT_EQ(bar->text(), QStringLiteral("Undo"));
    L10n::use(QLocale(QLocale::German));
    // The new text shows up only after the event loop has run.
    ASSERT_TRUE(until([&] { return bar->text() == QStringLiteral("Rückgängig"); }));
    EXPECT_EQ(action->text(), QStringLiteral("Rückgängig"));
    // A text without translation stays as given.
    TransientBar *fixed = TransientBar::show(&window, QStringLiteral("report.pdf"));
    L10n::use(QLocale(QLocale::English));
    QApplication::processEvents();
    EXPECT_EQ(fixed->text(), QStringLiteral("report.pdf"));
    // Removes the remaining bar so it does not outlive the test.
    TransientBar::hideIn(&window);
}

TEST_F(Widgets, TransientBarFloatsAboveTheButtonsItMustNotHide)
{
    // A bottom row of buttons that the bar's message is about, and a hidden one that is not.
    auto *buttons = new QWidget(&window);
    buttons->setGeometry(0, 520, 800, 80);
    // Widgets with this property are ones the bar is placed above; the hidden one shows that only
    // visible widgets count.
    buttons->setProperty("keepClearOfBars", true);
    auto *gone = new QWidget(&window);
    gone->setGeometry(0, 200, 800, 80);
    gone->setProperty("keepClearOfBars", true);
    gone->hide();
    showWindow();
    TransientBar *bar = TransientBar::show(&window, QStringLiteral("The file is too large"));
    ASSERT_NE(bar, nullptr);
    // The bar ends above the row's first line, and it is not placed above the hidden widget
    // either.
    EXPECT_LE(bar->geometry().bottom(), buttons->geometry().top() - 1);
    EXPECT_GT(bar->geometry().top(), gone->geometry().bottom());
    // Without such a row it keeps its place at the bottom edge.
    delete buttons;
    // The resize lets the bar place itself again now that the row is gone; a bottom past 560 in a
    // 601-high window means it is back at the bottom edge.
    window.resize(800, 601);
    ASSERT_TRUE(until([&] { return bar->geometry().bottom() > 560; }));
    TransientBar::hideIn(&window);
}

struct Answer {
    std::optional<bool> value;
};

// The accept button is found under the key passed here, "test.confirm"; destructive marks it as
// the danger variant.
QCoro::Task<void> ask(QWidget *context, Answer &answer, bool destructive)
{
    answer.value = co_await confirm(context, QStringLiteral("Title"), QStringLiteral("Text"),
                                    QStringLiteral("Do it"), QStringLiteral("test.confirm"), destructive);
}

TEST_F(Widgets, ConfirmButtonsStackWhenTheDialogIsTooNarrowForThemSideBySide)
{
    showWindow();
    Answer answer;
    auto asking = ask(&window, answer, true);
    QDialog *dialog = byKey<QDialog>(&window, QStringLiteral("confirm.dialog"));
    auto *cancel = byKey<QPushButton>(dialog, QStringLiteral("confirm.cancel"));
    auto *accept = byKey<QPushButton>(dialog, QStringLiteral("test.confirm"));
    auto *row = byKey<QWidget>(dialog, QStringLiteral("dialog.buttons"));
    // The row's width with the buttons side by side: both preferred widths plus an 8-pixel gap.
    const int together = cancel->sizeHint().width() + 8 + accept->sizeHint().width();
    // The narrowest width the dialog allows is less than the two buttons side by side.
    EXPECT_LT(dialog->minimumSizeHint().width(), together);
    // The test expects stacking below together + 48, so together + 200 lays the buttons side by
    // side and together − 20 stacks them.
    for (const int width : {together + 200, together - 20}) {
        // The height comes from heightForWidth, so a stacked row has room for both buttons.
        dialog->resize(width, dialog->heightForWidth(width));
        QApplication::processEvents();
        const bool stacked = width < together + 48;
        EXPECT_EQ(accept->y() > cancel->geometry().bottom(), stacked) << width;
        // At the right edge either way, the confirm button last.
        EXPECT_EQ(accept->geometry().right(), row->width() - 1) << width;
        EXPECT_TRUE(row->rect().contains(cancel->geometry()) && row->rect().contains(accept->geometry())) << width;
    }
    // Escape answers the dialog, so the coroutine ends before the test does.
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return answer.value.has_value(); }));
}

TEST_F(Widgets, ConfirmAnswers)
{
    showWindow();
    {
        Answer answer;
        auto asking = ask(&window, answer, true);
        QDialog *dialog = byKey<QDialog>(&window, QStringLiteral("confirm.dialog"));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(byKey<QPushButton>(dialog, QStringLiteral("test.confirm"))->property("variant"),
                  QVariant(QStringLiteral("danger")));
        QTest::keyClick(dialog, Qt::Key_Escape);
        ASSERT_TRUE(until([&] { return answer.value.has_value(); }));
        EXPECT_FALSE(*answer.value);
    }
    {
        Answer answer;
        auto asking = ask(&window, answer, false);
        QDialog *dialog = byKey<QDialog>(&window, QStringLiteral("confirm.dialog"));
        QTest::mouseClick(byKey<QPushButton>(dialog, QStringLiteral("confirm.cancel")), Qt::LeftButton);
        ASSERT_TRUE(until([&] { return answer.value.has_value(); }));
        EXPECT_FALSE(*answer.value);
    }
    {
        Answer answer;
        auto asking = ask(&window, answer, false);
        QDialog *dialog = byKey<QDialog>(&window, QStringLiteral("confirm.dialog"));
        QTest::mouseClick(byKey<QPushButton>(dialog, QStringLiteral("test.confirm")), Qt::LeftButton);
        ASSERT_TRUE(until([&] { return answer.value.has_value(); }));
        EXPECT_TRUE(*answer.value);
    }
    // Enter answers with the button it lands on: the confirm button from the start, a button
    // reached with the keyboard once it has the focus.
    const struct {
        bool destructive;
        bool toCancel;
        Qt::Key key;
        bool answer;
    } keys[] = {
        {true, false, Qt::Key_Return, true},
        {false, false, Qt::Key_Enter, true},
        {true, true, Qt::Key_Return, false},
    };
    for (const auto &step : keys) {
        Answer answer;
        auto asking = ask(&window, answer, step.destructive);
        QDialog *dialog = byKey<QDialog>(&window, QStringLiteral("confirm.dialog"));
        auto *confirmButton = byKey<QPushButton>(dialog, QStringLiteral("test.confirm"));
        EXPECT_TRUE(confirmButton->isDefault());
        EXPECT_EQ(dialog->focusWidget(), confirmButton);
        if (step.toCancel)
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        if (step.toCancel)
            EXPECT_EQ(dialog->focusWidget(), byKey<QPushButton>(dialog, QStringLiteral("confirm.cancel")));
        // Sent to whichever button has the focus, so Enter answers with that button.
        QTest::keyClick(dialog->focusWidget(), step.key);
        ASSERT_TRUE(until([&] { return answer.value.has_value(); })) << step.key;
        EXPECT_EQ(*answer.value, step.answer) << step.key;
    }
    {
        // The screen goes while its dialog is open: the answer is no.
        auto *screen = new QWidget;
        screen->show();
        Answer answer;
        auto asking = ask(screen, answer, true);
        delete screen;
        ASSERT_TRUE(until([&] { return answer.value.has_value(); }));
        EXPECT_FALSE(*answer.value);
    }
}

TEST_F(Widgets, EscapeClosesWhatIsOpenOverThePageBeforeThePage)
{
    auto *stack = new PageStack(&window);
    stack->resize(800, 600);
    stack->setRoot(new QLabel(QStringLiteral("home")));
    showWindow();
    auto *page = new QWidget;
    auto *field = new QLineEdit(page);
    Awaited done;
    auto pushing = awaitPush(*stack, page, done);
    field->setFocus();

    // A dialog of the page answers no and the page stays.
    Answer answer;
    auto asking = ask(field, answer, false);
    // The dialog is looked up under the window, though its context was the field inside the pushed
    // page.
    QDialog *dialog = byKey<QDialog>(&window, QStringLiteral("confirm.dialog"));
    // Escape answers the dialog with no and does not reach the stack, so the page stays at depth
    // 2.
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(until([&] { return answer.value.has_value(); }));
    EXPECT_FALSE(*answer.value);
    EXPECT_EQ(stack->depth(), 2);

    // A menu closes alone.
    auto *menu = new QMenu(page);
    menu->addAction(QStringLiteral("One"));
    menu->popup(page->mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(until([&] { return menu->isVisible(); }));
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(until([&] { return !menu->isVisible(); }));
    EXPECT_EQ(stack->depth(), 2);

    // Escape with a modifier is not a back request; a bare one from the field is.
    QTest::keyClick(field, Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(stack->depth(), 2);
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_TRUE(until([&] { return done.result.has_value(); }));
    // The root stays.
    QTest::keyClick(stack, Qt::Key_Escape);
    EXPECT_EQ(stack->depth(), 1);
}

TEST_F(Widgets, ValidationOnlyWhenAsked)
{
    auto *column = new QVBoxLayout(&window);
    auto *name = new FormField(QStringLiteral("Name"));
    // A validator returns the error sentence, or nullopt when the value is acceptable.
    name->setValidator([](const QString &value) -> std::optional<QString> {
        if (value.trimmed().isEmpty())
            return QStringLiteral("Type a name.");
        return std::nullopt;
    });
    auto *password = new PasswordField(QStringLiteral("Password"));
    password->setValidator([](const QString &value) -> std::optional<QString> {
        if (value.size() < 3)
            return QStringLiteral("Too short.");
        return std::nullopt;
    });
    column->addWidget(name);
    column->addWidget(password);
    ValidationGroup group;
    group.add(name);
    group.add(password);
    showWindow();
    // Typing alone never validates, so the name field has no error yet.
    QTest::keyClicks(password->edit(), QStringLiteral("ab"));
    EXPECT_TRUE(name->error().isEmpty());
    // validate() runs every member and fails if any one does; both errors appear, which shows it
    // does not stop at the first failure.
    EXPECT_FALSE(group.validate());
    EXPECT_EQ(name->error(), QStringLiteral("Type a name."));
    EXPECT_EQ(password->error(), QStringLiteral("Too short."));
    // Typing clears the field's own sentence and keeps what was typed.
    QTest::keyClicks(name->edit(), QStringLiteral("Ann"));
    EXPECT_TRUE(name->error().isEmpty());
    EXPECT_EQ(password->text(), QStringLiteral("ab"));

    // Hidden echo and the sensitive-data hint apply until the eye action is triggered; triggering
    // it shows the text and switches the tooltip.
    EXPECT_EQ(password->edit()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(password->edit()->inputMethodHints() & Qt::ImhSensitiveData);
    EXPECT_EQ(password->eyeAction()->toolTip(), QStringLiteral("Show password"));
    password->eyeAction()->trigger();
    EXPECT_EQ(password->edit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(password->eyeAction()->toolTip(), QStringLiteral("Hide password"));
}

TEST_F(Widgets, SwitchRowFlipsFromAnywhere)
{
    auto *column = new QVBoxLayout(&window);
    auto *row = new SwitchRow(QStringLiteral("Notifications"), QStringLiteral("When new mail arrives"));
    column->addWidget(row);
    showWindow();
    int flips = 0;
    QObject::connect(row, &SwitchRow::toggled, [&flips] { ++flips; });
    // A click at x 10, on the row's own area, toggles it just as clicking the switch does; each
    // click emits toggled once, two in all.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, row->height() / 2));
    EXPECT_TRUE(row->isChecked());
    QTest::mouseClick(row->toggle(), Qt::LeftButton);
    EXPECT_FALSE(row->isChecked());
    EXPECT_EQ(flips, 2);
}

TEST_F(Widgets, FlowLayoutWraps)
{
    auto *host = new QWidget(&window);
    // The positions below show gaps of 8 between items and between lines.
    auto *flow = new FlowLayout(host, 8, 8);
    QList<QWidget *> items;
    for (int i = 0; i < 3; ++i) {
        auto *item = new QWidget;
        item->setFixedSize(100, 30);
        flow->addWidget(item);
        items.append(item);
    }
    showWindow();
    // At 400: 100 + 8 + 100 + 8 + 100 = 316 fits, so all three share y 0 and the height is 30.
    host->setGeometry(0, 0, 400, flow->heightForWidth(400));
    QApplication::processEvents();
    EXPECT_EQ(items[2]->y(), 0);
    EXPECT_EQ(flow->heightForWidth(400), 30);
    // At 220 only 100 + 8 + 100 = 208 fits; the third wraps to y 30 + 8 = 38, for a height of 30 +
    // 8 + 30 = 68.
    host->setGeometry(0, 0, 220, flow->heightForWidth(220));
    QApplication::processEvents();
    EXPECT_EQ(items[1]->pos(), QPoint(108, 0));
    EXPECT_EQ(items[2]->pos(), QPoint(0, 38));
    EXPECT_EQ(flow->heightForWidth(220), 68);
}

TEST_F(Widgets, AStackingFlowGivesEachItemALineOnceTheyDoNotFitAndOutdentsWithinItsRect)
{
    auto *host = new QWidget(&window);
    auto *flow = new FlowLayout(host, 8, 8);
    // A 10-pixel left margin, so a line starts at x 10 before any outdent.
    flow->setContentsMargins(10, 0, 0, 0);
    flow->setStackWhenWrapped(true);
    QList<QWidget *> items;
    for (const int outdent : {0, 6, 20}) {
        auto *item = new QWidget;
        item->setFixedSize(100, 30);
        // An outdent shifts an item left of the margin, but only when it begins a line.
        item->setProperty("flowOutdent", outdent);
        flow->addWidget(item);
        items.append(item);
    }
    showWindow();
    // All on one line: only the first begins a line.
    host->setGeometry(0, 0, 400, flow->heightForWidth(400));
    QApplication::processEvents();
    EXPECT_EQ(items[0]->pos(), QPoint(10, 0));
    // One line at 400: x values 10, 118 and 226, each 108 apart; the outdents of the second and
    // third do not apply.
    EXPECT_EQ(items[2]->pos(), QPoint(226, 0));
    // Two would fit on the first line, yet each takes one; the outdent stops at the rect's edge.
    host->setGeometry(0, 0, 240, flow->heightForWidth(240));
    QApplication::processEvents();
    // At 240 the 230 pixels inside the margin hold only two items, so with stacking each takes its
    // own line: 3 × 30 + 2 × 8 = 106.
    EXPECT_EQ(flow->heightForWidth(240), 106);
    EXPECT_EQ(items[0]->pos(), QPoint(10, 0));
    // 10 − 6 = 4 for the second; the third would be at 10 − 20 = −10, but is held at the rect's
    // edge, 0.
    EXPECT_EQ(items[1]->pos(), QPoint(4, 38));
    EXPECT_EQ(items[2]->pos(), QPoint(0, 76));
}

TEST_F(Widgets, MissingPicturesKeepSizes)
{
    // The mascot keeps the size it was given even without a picture, and screen readers are told
    // it is invisible.
    HeaderMascot mascot(44);
    EXPECT_EQ(mascot.size(), QSize(44, 44));
    EXPECT_TRUE(mascot.accessibleName().isEmpty());
    QAccessibleInterface *reader = QAccessible::queryAccessibleInterface(&mascot);
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->state().invisible);
    // Drawing without the picture throws nothing and still draws the disc.
    const QImage drawn = mascot.grab().toImage();
    EXPECT_EQ(drawn.size(), QSize(44, 44));
}

TEST_F(Widgets, ElidedLabelCutsAndTellsTheWholeText)
{
    ElidedLabel label(QStringLiteral("A rather long folder name that does not fit"));
    label.show();
    label.resize(60, label.sizeHint().height());
    QApplication::processEvents();
    EXPECT_TRUE(label.isElided());
    // U+2026 is the ellipsis; the tooltip carries the whole text only while it is cut.
    EXPECT_TRUE(label.shownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(label.toolTip(), label.text());
    label.resize(label.sizeHint());
    QApplication::processEvents();
    EXPECT_FALSE(label.isElided());
    EXPECT_TRUE(label.toolTip().isEmpty());
}

} // namespace
} // namespace pelnor
