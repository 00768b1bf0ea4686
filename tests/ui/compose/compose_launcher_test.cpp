// The compose entry points and the launcher: the account chosen, the count of open screens,
// failures while a draft is built.

#include "compose_ui_fixture.h"

#include "l10n/l10n.h"
#include "ui/common/mail_error_text.h"

namespace pelnor::test {

namespace {

// The plain fixture. data, root, stack, launcher, service, navigator and helpers such as open,
// settle and barText come from ComposeUiTest.
class ComposeLauncherTest : public ComposeUiTest
{
};

class ComposeLauncherWithoutService : public ComposeUiTest
{
protected:
    // Passes false to ComposeUiTest; with this fixture, opening a draft throws std::logic_error,
    // as the test below checks.
    ComposeLauncherWithoutService() : ComposeUiTest(false) {}
};

} // namespace

TEST_F(ComposeLauncherTest, TheAccountOfTheSelectedFolderElseTheFirst)
{
    // Selecting one of boris's folders makes boris the default account.
    syncWait(data.mailbox.select(data.folder(data.boris, QStringLiteral("INBOX"))));
    ASSERT_EQ(ComposeUi::defaultAccount(root)->id, data.boris.id);

    QCoro::Task<void> task = ComposeUi::newMessage(root);
    ComposeScreen *screen = open(task);
    EXPECT_EQ(screen->draft()->accountId, data.boris.id);
    // Popping the screen ends the newMessage task; it is awaited so the flow is over before the
    // account is removed.
    stack->pop();
    syncWait(std::move(task));

    // The selected folder's account is gone from the list.
    syncWait(data.accounts.remove(data.boris.id));
    // settle lets the account removal reach the launcher's view; with boris gone, the default
    // falls back to anna.
    settle();
    EXPECT_EQ(ComposeUi::defaultAccount(root)->id, data.anna.id);
}

TEST_F(ComposeLauncherTest, NoAccountOpensNothing)
{
    syncWait(data.accounts.remove(data.anna.id));
    syncWait(data.accounts.remove(data.boris.id));
    settle();
    EXPECT_FALSE(ComposeUi::defaultAccount(root).has_value());
    // With no account, newMessage returns without pushing anything: the stack keeps only its root,
    // and the count never rose.
    syncWait(ComposeUi::newMessage(root));
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_EQ(launcher.openCount(), 0);
}

TEST_F(ComposeLauncherTest, CountsTheOpenScreens)
{
    QList<int> counts;
    // Records every openCountChanged value, to check that the count rises and falls one step at a
    // time.
    QObject::connect(&launcher, &ComposeLauncher::openCountChanged, [&counts](int n) { counts.append(n); });
    QCoro::Task<void> first = ComposeUi::newMessage(root);
    open(first);
    EXPECT_EQ(launcher.openCount(), 1);
    QCoro::Task<void> second = ComposeUi::newMessage(root);
    // The second screen is waited for by depth: three means the root plus two screens.
    waitUntil([this] { return stack->depth() == 3; });
    EXPECT_EQ(launcher.openCount(), 2);
    // pop closes the top screen directly, and requestBack closes the other one the way the back
    // action does. Both tasks then end, giving the counts 1, 2, 1, 0.
    stack->pop();
    stack->requestBack();
    syncWait(std::move(first));
    syncWait(std::move(second));
    EXPECT_EQ(launcher.openCount(), 0);
    EXPECT_EQ(counts, (QList<int>{1, 2, 1, 0}));
}

TEST_F(ComposeLauncherWithoutService, AFailedPushLowersTheCountAndPassesTheFailureOn)
{
    Draft draft(data.anna.id, QStringLiteral("text"));
    // The failure reaches the caller, the count that open raised is lowered again, and the stack
    // stays at its root.
    EXPECT_THROW(syncWait(launcher.open(draft)), std::logic_error);
    EXPECT_EQ(launcher.openCount(), 0);
    EXPECT_EQ(stack->depth(), 1);
}

TEST_F(ComposeLauncherTest, AFailedAwaitOfThePushLowersTheCountAndPassesTheFailureOn)
{
    QList<int> counts;
    QObject::connect(&launcher, &ComposeLauncher::openCountChanged, [&counts](int n) { counts.append(n); });
    // Replaces the launcher's page push with one that throws. The co_return makes the lambda a
    // coroutine, so the exception comes out when the task is awaited, not at the call.
    launcher.setPagePush([](PageStack &, QWidget *) -> QCoro::Task<QVariant> {
        throw std::runtime_error("no room for the page");
        co_return QVariant();
    });
    EXPECT_THROW(syncWait(launcher.open(Draft(data.anna.id, QStringLiteral("text")))), std::runtime_error);
    EXPECT_EQ(launcher.openCount(), 0);
    // The count went up once and back down. The screen built for the page is no longer listed, and
    // once deferred deletes run, no ComposeScreen is left under the stack.
    EXPECT_EQ(counts, (QList<int>{1, 0}));
    EXPECT_TRUE(launcher.openScreens().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(stack->findChildren<ComposeScreen *>().isEmpty());
}

TEST_F(ComposeLauncherTest, NoNavigatorOpensNothing)
{
    // With no stack attached, open returns normally and counts nothing.
    navigator.attach(nullptr);
    syncWait(launcher.open(Draft(data.anna.id, QString())));
    EXPECT_EQ(launcher.openCount(), 0);
}

TEST_F(ComposeLauncherTest, AForwardThatCannotFetchShowsTheSentenceAndOpensNothing)
{
    const MessageRow row = data.addMessage(data.anna, QStringLiteral("INBOX"),
                                           Address{QStringLiteral("Vera"), QStringLiteral("vera@example.org")},
                                           QStringLiteral("Report"), data.now(), {}, true);
    // The forward fails to fetch the message. The bar shows the network error text, and no screen
    // opens.
    syncWait(ComposeUi::forward(root, row));
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_EQ(launcher.openCount(), 0);
    EXPECT_EQ(barText(), mailErrorText(L10n::current(), MailErrorKind::network));
}

TEST_F(ComposeLauncherTest, FailuresOtherThanMailFailuresReachTheCaller)
{
    const MessageRow row = data.rowsIn(data.anna, QStringLiteral("INBOX")).first();
    // A broken store raises a failure that is not a mail failure. The reply rethrows it to the
    // caller instead of showing a bar text, and no screen was counted.
    data.breakStore();
    EXPECT_ANY_THROW(syncWait(ComposeUi::reply(root, row)));
    EXPECT_EQ(launcher.openCount(), 0);
}

TEST_F(ComposeLauncherTest, QuittingSavesEveryOpenScreen)
{
    QCoro::Task<void> task = ComposeUi::newMessage(root);
    ComposeScreen *screen = open(task);
    QTest::keyClicks(byKey<QLineEdit>(screen, QStringLiteral("compose.subject")), QStringLiteral("Before quitting"));
    // After saveOpenDrafts, the draft has either a queued copy id or a server uid, and exactly one
    // append is queued for anna.
    syncWait(launcher.saveOpenDrafts(service));
    EXPECT_TRUE(screen->draft()->pendingId.has_value() || screen->draft()->savedUid.has_value());
    EXPECT_EQ(queued(PendingActionKind::append, data.anna).size(), 1);
}

TEST_F(ComposeLauncherTest, ADraftSentFromTheReaderLeavesTheListAndTheReader)
{
    // A saved draft in anna's Drafts is given a body locally and opened in the reader before it is
    // edited.
    const MessageRow saved = data.rowsIn(data.anna, QStringLiteral("Drafts")).first();
    MessageContent content;
    content.text = QStringLiteral("Plans for the summer.");
    syncWait(data.temp->saveBody(saved.id, content));
    syncWait(data.mailbox.open(saved));
    ASSERT_EQ(data.mailbox.openRow().value_or(MessageRow()).id, saved.id);

    QCoro::Task<void> task = ComposeUi::editDraft(root, saved);
    ComposeScreen *screen = open(task);
    auto *to = byKey<QLineEdit>(screen, QStringLiteral("compose.to"));
    to->setFocus();
    QTest::keyClicks(to, QStringLiteral("lena.vogel@example.de"));
    QTest::mouseClick(byKey<QPushButton>(screen, QStringLiteral("compose.send")), Qt::LeftButton);
    syncWait(std::move(task));
    // After the send, rereading the draft's row finds nothing, and the reader has no open row
    // left.
    EXPECT_TRUE(data.reread({saved}).isEmpty());
    EXPECT_FALSE(data.mailbox.openRow());
}

} // namespace pelnor::test
