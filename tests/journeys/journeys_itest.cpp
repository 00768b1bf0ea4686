// Journeys through the assembled program against the loopback servers, driven only through the
// window's controls: the first mailbox added by hand, reading and answering, a send while the
// SMTP server is away, search and the message actions, pages covered while they work, the
// language switched while writing, and a start without the IMAP server.

#include "journeys/journey_fixture.h"

#include "sync/queue_itest_support.h"

#include "accounts/account_service.h"
#include "app/app_services.h"
#include "l10n/compose_attach_texts.h"
#include "l10n/compose_screen_texts.h"
#include "l10n/l10n.h"
#include "l10n/shell_texts.h"
#include "mail/mime/mime_message.h"
#include "settings/app_settings.h"
#include "support/event_loop.h"
#include "sync/mailbox_service.h"
#include "ui/accounts/account_edit_screen.h"
#include "ui/accounts/add_account_screen.h"
#include "ui/common/mail_error_text.h"
#include "ui/common/page_stack.h"
#include "ui/common/status_alert.h"
#include "ui/compose/compose_launcher.h"
#include "ui/compose/compose_screen.h"
#include "ui/compose/mail_editor.h"
#include "ui/folders/folder_panel.h"
#include "ui/list/message_list.h"
#include "ui/list/message_list_model.h"
#include "ui/list/message_list_view.h"
#include "ui/shell/mail_shell.h"
#include "ui/view/mail_html_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace pelnor::test {
namespace {

using namespace std::chrono_literals;

// The text/html part of a delivered message, decoded.
QString htmlOf(const SmtpDelivery &delivery)
{
    // The first part whose effective type is text/html is decoded as UTF-8. The result is empty
    // when there is no such part or its content cannot be read.
    const MimeMessage message = MimeMessage::parse(delivery.data);
    for (const MimePartDescription &part : message.parts()) {
        if (part.effectiveType == QLatin1String("text/html"))
            return QString::fromUtf8(message.partContent(part.partId).value_or(QByteArray()));
    }
    return {};
}

// The headers of a mailbox on the server, through a connection of the test's own.
QList<MessageHeader> serverHeaders(const TestAccount &login, const QString &mailbox)
{
    // This connection goes straight to the server's TLS port, not through the relay, so it still
    // works while a journey has closed the program's relay.
    std::unique_ptr<ImapMailBackend> backend = imapBackend();
    const TestServers &servers = TestServers::instance();
    syncWait(backend->connect(ServerConfig{servers.host(), servers.imapTlsPort(), Security::ssl},
                              Credentials{login.user, login.password}));
    QList<MessageHeader> headers = syncWait(backend->fetchHeaders(mailbox, 1, std::nullopt));
    syncWait(backend->disconnect());
    return headers;
}

QStringList serverSubjects(const TestAccount &login, const QString &mailbox)
{
    QStringList subjects;
    for (const MessageHeader &header : serverHeaders(login, mailbox))
        subjects.append(header.subject);
    // Sorted, so comparisons do not depend on the order the server returns.
    subjects.sort();
    return subjects;
}

// Whether the one message with the subject in the mailbox carries the flag on the server.
bool serverHasFlag(const TestAccount &login, const QString &mailbox, const QString &subject, MailFlag flag)
{
    // Only the first header with the subject is checked; a missing subject is a test failure, not
    // a silent false.
    for (const MessageHeader &header : serverHeaders(login, mailbox)) {
        if (header.subject == subject)
            return header.flags.contains(flag);
    }
    ADD_FAILURE() << "no \"" << subject.toStdString() << "\" in " << mailbox.toStdString();
    return false;
}

// The visible error box of the add-account page, or null.
MailErrorAlert *shownError(QWidget *window)
{
    // Only the first visible alert is returned; hidden ones from earlier attempts are skipped.
    for (MailErrorAlert *alert : window->findChildren<MailErrorAlert *>()) {
        if (alert->isVisible())
            return alert;
    }
    return nullptr;
}

using Journeys = JourneyTest;

TEST_F(Journeys, FirstRunAddsAMailboxByHandAfterAWrongPassword)
{
    seed(QStringLiteral("INBOX"), QStringLiteral("Welcome aboard"));
    seed(QStringLiteral("INBOX"), QStringLiteral("Your first week"));
    launch();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("firstRun")); }));

    click(QStringLiteral("addAccount"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("provider-other")); }));
    click(QStringLiteral("provider-other"));
    click(QStringLiteral("instructionNext"));
    type(QStringLiteral("accountEmail"), address());
    // The wrong password is built from the right one, so the check below can confirm the error
    // text never repeats what was typed.
    const QString wrong = QStringLiteral("not-") + login.password;
    type(QStringLiteral("accountPassword"), wrong);
    click(QStringLiteral("accountManual"));
    fillServerSettings();
    click(QStringLiteral("accountConnect"));

    ASSERT_TRUE(waitUntil([&] { return shownError(window.get()) != nullptr; }, 60s));
    MailErrorAlert *alert = shownError(window.get());
    EXPECT_EQ(alert->kind(), MailErrorKind::authFailed);
    const QString sentence = byKey<QLabel>(alert, QStringLiteral("status.alert.message"))->text();
    // The sentence must be exactly the localized text for an authentication failure, with nothing
    // server-specific added.
    EXPECT_EQ(sentence, mailErrorText(L10n::current(), MailErrorKind::authFailed));
    EXPECT_FALSE(sentence.contains(wrong));
    // A failed connect must leave no account behind.
    EXPECT_TRUE(services().mailbox().accountList().isEmpty());

    // Back to the password, and forward to the settings typed a moment ago.
    click(QStringLiteral("page.back"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("accountPassword")); }));
    type(QStringLiteral("accountPassword"), login.password);
    click(QStringLiteral("accountManual"));
    // Going back and forward keeps the manual step's fields, as typed into the relays' ports.
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("imapHost"))->text().toStdString(), servers->host().toStdString());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("imapPort"))->text().toInt(), imap->port());
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("smtpPort"))->text().toInt(), smtp->port());
    fillServerSettings();
    click(QStringLiteral("accountConnect"));

    ASSERT_TRUE(waitUntil([&] { return shell() != nullptr; }, 60s));
    EXPECT_TRUE(waitUntil([&] { return folderId(QStringLiteral("INBOX")) && folderId(QStringLiteral("Sent")); }));
    const qint64 inbox = folderId(QStringLiteral("INBOX")).value_or(-1);
    EXPECT_TRUE(waitUntil([&] {
        return shown(QStringLiteral("folders.folder.%1").arg(inbox))
            && shown(QStringLiteral("folders.folder.%1").arg(folderId(QStringLiteral("Sent")).value_or(-1)));
    }));
    EXPECT_TRUE(waitUntil([&] { return row(QStringLiteral("Welcome aboard")) && row(QStringLiteral("Your first week")); }));
    // After the first connect, INBOX is the selected folder.
    EXPECT_EQ(services().mailbox().selectedFolderId(), inbox);
    // The transient bar announces the new mailbox by its address.
    EXPECT_TRUE(waitUntil([&] {
        return shown(QStringLiteral("transientBar"))
            && find<QLabel>(QStringLiteral("transientBar.text"))->text().contains(address());
    }));
    EXPECT_EQ(services().mailbox().accountList().size(), 1);
    // Once the mailbox service reports no busy work, it must hold no errors.
    EXPECT_TRUE(waitUntil([&] { return services().mailbox().busy() == 0; }));
    EXPECT_TRUE(services().mailbox().errors().isEmpty());
}

TEST_F(Journeys, AReplyWithTheQuoteAndAnUnderlinedWordGoesOutOnce)
{
    // The user name makes the subject differ from every other test's messages on the shared
    // servers.
    const QString subject = QStringLiteral("Quarterly figures ") + login.user;
    seed(QStringLiteral("INBOX"), subject, QStringLiteral("Could you check the numbers?"));
    // Seeding this one as read leaves exactly one unread message, so the INBOX unread count must
    // read "1".
    seed(QStringLiteral("INBOX"), QStringLiteral("Older note"), QStringLiteral("Nothing new."), {QStringLiteral("\\Seen")});
    launch();
    addAccountByHand();
    const qint64 inbox = folderId(QStringLiteral("INBOX")).value_or(-1);
    const QString unread = QStringLiteral("folders.unread.%1").arg(inbox);
    ASSERT_TRUE(waitUntil([&] { return shown(unread) && find<QLabel>(unread)->text() == QStringLiteral("1"); }));

    // Opening the message reads it, here and on the server.
    const MessageRow message = *row(subject);
    EXPECT_FALSE(message.flags.contains(MailFlag::seen));
    clickRow(message.id);
    ASSERT_TRUE(waitUntil([&] { return services().mailbox().openRow() && services().mailbox().openRow()->id == message.id; }));
    // Opening marks the row read, and the unread badge disappears because its count drops to zero.
    EXPECT_TRUE(waitUntil([&] { return row(subject)->flags.contains(MailFlag::seen) && !shown(unread); }));
    // The flag reaches the server only through the queue, so the queue is drained before the
    // server is asked.
    ASSERT_TRUE(waitUntil([&] { return queueDrained(); }, 30s));
    EXPECT_TRUE(serverHasFlag(login, QStringLiteral("INBOX"), subject, MailFlag::seen));

    // Reply: the quote is there; a line above it, its last word underlined with Ctrl+U.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("compose.reply")); }));
    click(QStringLiteral("compose.reply"));
    ASSERT_TRUE(waitUntil([&] { return composer() != nullptr; }));
    ComposeScreen *screen = composer();
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("compose.subject"))->text(), QStringLiteral("Re: ") + subject);
    ASSERT_TRUE(waitUntil([&] { return screen->editor()->plainText().contains(QStringLiteral("Could you check the numbers?")); }));
    MailEditor *editor = screen->editor();
    click(editor);
    // Ctrl+Home puts the cursor at the very start, above the quote.
    QTest::keyClick(editor, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral("The numbers look fine"));
    // Ctrl+Shift+Left selects the last typed word, "fine", and Ctrl+U underlines it.
    QTest::keyClick(editor, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(editor, Qt::Key_U, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_End);
    // Ctrl+Return sends the reply directly from the editor.
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);

    const QString reply = QStringLiteral("Re: ") + subject;
    ASSERT_TRUE(waitUntil([&] { return deliveriesWith(reply).size() == 1; }, 30s));
    EXPECT_TRUE(waitUntil([&] { return composer() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return queueDrained() && serverSubjects(login, QStringLiteral("Sent")).contains(reply); }, 30s));
    const SmtpDelivery delivery = deliveriesWith(reply).first();
    const QString html = htmlOf(delivery);
    EXPECT_TRUE(html.contains(QStringLiteral("<u>fine</u>"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("Could you check the numbers?"))) << html.toStdString();
    // A reply goes only to the original sender from the seeded message.
    EXPECT_EQ(delivery.recipients, QStringList{QStringLiteral("lena@example.de")});
    EXPECT_EQ(serverSubjects(login, QStringLiteral("Sent")).count(reply), 1);
    // Sending leaves no draft behind on the server.
    EXPECT_TRUE(serverSubjects(login, QStringLiteral("Drafts")).isEmpty());
    // Ctrl+U underlined; it did not mark the open message unread.
    EXPECT_TRUE(row(subject)->flags.contains(MailFlag::seen));
    EXPECT_TRUE(serverHasFlag(login, QStringLiteral("INBOX"), subject, MailFlag::seen));
    // After the event loop settles, the count is still one, so no second send followed.
    settle();
    EXPECT_EQ(deliveriesWith(reply).size(), 1);
}

TEST_F(Journeys, TheListsKeysOpenMailAndEscapeLeavesComposeWithItsDraftAndTheSettings)
{
    seed(QStringLiteral("INBOX"), QStringLiteral("One of two"));
    seed(QStringLiteral("INBOX"), QStringLiteral("Two of two"));
    launch();
    addAccountByHand();
    ASSERT_TRUE(waitUntil([&] { return list()->loaded() && list()->shownRows().size() == 2; }, 30s));
    const QList<MessageRow> rows = list()->shownRows();
    clickRow(rows[0].id);
    ASSERT_TRUE(waitUntil([&] { return services().mailbox().openRow() && services().mailbox().openRow()->id == rows[0].id; }));
    // Down and Up move between the list's rows, and each move opens the newly selected message.
    press(Qt::Key_Down);
    ASSERT_TRUE(waitUntil([&] { return services().mailbox().openRow() && services().mailbox().openRow()->id == rows[1].id; }));
    press(Qt::Key_Up);
    ASSERT_TRUE(waitUntil([&] { return services().mailbox().openRow() && services().mailbox().openRow()->id == rows[0].id; }));

    // Escape from a field of the compose page leaves it as Back does, and the draft is kept.
    press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return composer() != nullptr; }));
    const QString subject = QStringLiteral("Kept by Escape ") + login.user;
    type(QStringLiteral("compose.subject"), subject);
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return composer() == nullptr; }));
    // The draft kept by Escape must appear in the server's Drafts once the queue drains.
    EXPECT_TRUE(waitUntil([&] { return queueDrained() && serverSubjects(login, QStringLiteral("Drafts")).contains(subject); }, 30s));

    click(QStringLiteral("openSettings"));
    // The settings page sits above the mail page, so the stack is two deep until Escape pops it.
    ASSERT_TRUE(waitUntil([&] { return pages().depth() == 2; }));
    press(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return pages().depth() == 1; }));
}

TEST_F(Journeys, ASendWhileTheSmtpServerIsAwayWaitsInTheOutboxAndGoesOutWhenSentAgain)
{
    seed(QStringLiteral("INBOX"), QStringLiteral("Agenda"));
    launch();
    addAccountByHand();

    // Only the SMTP relay closes; networkUp stays true.
    smtp->close();
    const QString subject = QStringLiteral("Report ") + login.user;
    press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return composer() != nullptr && shown(QStringLiteral("compose.to")); }));
    type(QStringLiteral("compose.to"), QStringLiteral("bob@example.org"));
    type(QStringLiteral("compose.subject"), subject);
    click(composer()->editor());
    QTest::keyClicks(composer()->editor(), QStringLiteral("Numbers attached."));
    click(QStringLiteral("compose.send"));
    ASSERT_TRUE(waitUntil([&] { return composer() == nullptr; }, 60s));

    // The machine keeps its network: it is the server that is not answering.
    const QString notSent = QStringLiteral("Not sent: ") + mailErrorText(L10n::current(), MailErrorKind::timeout);
    EXPECT_TRUE(waitUntil([&] { return outboxStates() == QStringList{notSent}; }, 60s))
        << outboxStates().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(deliveriesWith(subject).isEmpty());

    ASSERT_TRUE(smtp->open());
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("compose.outbox.sendAgain")); }));
    // Send again is offered only after the failure; one click must produce exactly one delivery.
    click(QStringLiteral("compose.outbox.sendAgain"));
    EXPECT_TRUE(waitUntil([&] { return deliveriesWith(subject).size() == 1; }, 30s));
    // Once delivered, the outbox holds no items and hides itself.
    EXPECT_TRUE(waitUntil([&] { return outboxStates().isEmpty() && !shown(QStringLiteral("compose.outbox")); }, 30s));
    ASSERT_TRUE(waitUntil([&] { return queueDrained(); }, 30s));
    EXPECT_EQ(serverSubjects(login, QStringLiteral("Sent")).count(subject), 1);
    settle();
    EXPECT_EQ(deliveriesWith(subject).size(), 1);
}

TEST_F(Journeys, SearchDeleteWithUndoDragAndFlagReachTheServer)
{
    seed(QStringLiteral("INBOX"), QStringLiteral("Budget review"), QStringLiteral("The quarterly budget."));
    seed(QStringLiteral("INBOX"), QStringLiteral("Team lunch"));
    seed(QStringLiteral("INBOX"), QStringLiteral("Holiday plan"));
    seed(QStringLiteral("Archive"), QStringLiteral("Budget archive"), QStringLiteral("Last year's budget."));
    launch();
    addAccountByHand();
    // The Archive message is not in the INBOX list, so three rows show.
    ASSERT_TRUE(waitUntil([&] { return list()->shownRows().size() == 3; }));

    // This folder, then every mailbox.
    type(QStringLiteral("list.searchField"), QStringLiteral("Budget"));
    EXPECT_TRUE(waitUntil([&] { return list()->shownRows().size() == 1 && row(QStringLiteral("Budget review")); }));
    // Searching everywhere adds the matching message from Archive.
    click(QStringLiteral("list.searchEverywhere"));
    EXPECT_TRUE(waitUntil([&] {
        return list()->shownRows().size() == 2 && row(QStringLiteral("Budget review")) && row(QStringLiteral("Budget archive"));
    }, 30s));
    // Clearing the field ends the search and restores the folder's three rows.
    type(QStringLiteral("list.searchField"), QString());
    ASSERT_TRUE(waitUntil([&] { return list()->shownRows().size() == 3; }));

    // Delete, and Undo on the bar that says so.
    const MessageRow lunch = *row(QStringLiteral("Team lunch"));
    clickRow(lunch.id);
    ASSERT_TRUE(waitUntil([&] { return services().mailbox().openRow() && services().mailbox().openRow()->id == lunch.id; }));
    // Delete removes the row at once, and the transient bar offers its action to undo it.
    press(Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([&] { return !row(QStringLiteral("Team lunch")) && shown(QStringLiteral("transientBar.action")); }));
    click(QStringLiteral("transientBar.action"));
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("Team lunch")).has_value(); }));

    // A drag onto Archive, as the list starts it and the folder row takes it.
    const qint64 archive = folderId(QStringLiteral("Archive")).value_or(-1);
    auto *target = find<FolderRow>(QStringLiteral("folders.folder.%1").arg(archive));
    // The drag runner replaces the system's drag loop: it sends enter and drop straight to the
    // Archive row, and skips the drop when the row rejects the enter.
    list()->view()->setDragRunner([target](QDrag &drag) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted())
            return;
        QDropEvent drop(QPointF(5, 5), Qt::MoveAction, drag.mimeData(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
    });
    const MessageRow holiday = *row(QStringLiteral("Holiday plan"));
    QWidget *viewport = list()->view()->viewport();
    const QPoint from = rectOfKey(list()->view(), MessageListKeys::row(holiday.id)).center();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    // Six moves reach the full offset of (40, 12); step 3, for instance, moves to from + (20, 6).
    for (int step = 1; step <= 6; ++step)
        QTest::mouseMove(viewport, from + QPoint(40, 12) * step / 6);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, from + QPoint(40, 12));
    EXPECT_TRUE(waitUntil([&] { return !row(QStringLiteral("Holiday plan")); }));

    // The flag on the row itself.
    const MessageRow budget = *row(QStringLiteral("Budget review"));
    // An empty rectangle means the flag control is not laid out, and clicking would miss it.
    const QRect flag = list()->view()->rectOfControl(MessageListKeys::flag(budget.id));
    ASSERT_FALSE(flag.isEmpty());
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, flag.center());
    EXPECT_TRUE(waitUntil([&] { return row(QStringLiteral("Budget review"))->flags.contains(MailFlag::flagged); }));

    ASSERT_TRUE(waitUntil([&] { return queueDrained(); }, 30s));
    // Team lunch is back in INBOX because of the undo, and Holiday plan is in Archive because of
    // the drag.
    EXPECT_EQ(serverSubjects(login, QStringLiteral("INBOX")),
              (QStringList{QStringLiteral("Budget review"), QStringLiteral("Team lunch")}));
    EXPECT_EQ(serverSubjects(login, QStringLiteral("Archive")),
              (QStringList{QStringLiteral("Budget archive"), QStringLiteral("Holiday plan")}));
    // The undone delete must not have put anything in Trash.
    EXPECT_TRUE(serverSubjects(login, QStringLiteral("Trash")).isEmpty());
    EXPECT_TRUE(serverHasFlag(login, QStringLiteral("INBOX"), QStringLiteral("Budget review"), MailFlag::flagged));
}

TEST_F(Journeys, PagesCoveredWhileTheyWorkEndTheirWorkOnceUncovered)
{
    seed(QStringLiteral("INBOX"), QStringLiteral("Agenda"));
    launch();
    addAccountByHand();
    // A second server account, added through the add-account page in the first case.
    const TestAccount second = servers->newAccount();
    const QString secondAddress = second.user + QStringLiteral("@loopback.test");
    const QString firstId = accountId();

    // The account service's work ends with its change signal.
    int accountChanges = 0;
    // The window is the connection's context, so the counting lambda is disconnected when the
    // window is destroyed.
    QObject::connect(&services().accounts(), &AccountService::accountsChanged, window.get(),
                     [&accountChanges] { ++accountChanges; });

    // Ctrl+N over the page while its work waits on a held server; the new message is closed
    // again once the work has ended under it.
    const auto coverWhile = [&](PortRelay &server, const std::function<void()> &startWork,
                                const std::function<bool()> &working, const std::function<bool()> &ended) {
        // Holding the relay makes the program's next connection wait.
        server.hold();
        const int before = server.accepted();
        startWork();
        // Both conditions matter: the page must say it is busy and the relay must have accepted a
        // new connection, so the work is really stuck on the server.
        ASSERT_TRUE(waitUntil([&] { return working() && server.accepted() > before; }, 30s));
        QWidget *covered = pages().top();
        press(Qt::Key_N, Qt::ControlModifier);
        // The cover must be a new compose page, not the page underneath when it is itself a
        // compose screen.
        ASSERT_TRUE(waitUntil([&] { return composer() != nullptr && composer() != covered; }));
        ComposeScreen *cover = composer();
        server.release();
        ASSERT_TRUE(waitUntil(ended, 30s));
        settle();
        // The ended work must not have closed or replaced the cover.
        ASSERT_EQ(composer(), cover);
        click(byKey<QWidget>(cover, QStringLiteral("compose.close")));
        ASSERT_TRUE(waitUntil([&] { return composer() != cover; }));
        settle();
    };

    // page names the case for SCOPED_TRACE; check runs the case's journey.
    struct Case {
        const char *page;
        std::function<void()> check;
    };
    // The cases run in order against one program: the first adds the second account, and later
    // ones work on the first account.
    const QList<Case> cases = {
        {"add account",
         [&] {
             coverWhile(*imap, [&] {
                 click(QStringLiteral("addAccountHeader"));
                 ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("provider-other")); }));
                 click(QStringLiteral("provider-other"));
                 click(QStringLiteral("instructionNext"));
                 type(QStringLiteral("accountEmail"), secondAddress);
                 type(QStringLiteral("accountPassword"), second.password);
                 click(QStringLiteral("accountManual"));
                 fillServerSettings();
                 // fillServerSettings types the fixture's login, so the second account's user is
                 // typed over it.
                 type(QStringLiteral("accountLogin"), second.user);
                 click(QStringLiteral("accountConnect"));
             }, [&] {
                 auto *page = qobject_cast<AddAccountScreen *>(pages().top());
                 return page && page->isBusy();
             }, [&] { return services().mailbox().accountList().size() == 2; });
             EXPECT_TRUE(waitUntil([&] { return services().mailbox().accountList().size() == 2; }, 30s));
             // The page that connected the mailbox is gone, and nothing says it still checks.
             EXPECT_TRUE(waitUntil([&] { return pages().depth() == 1; }));
             EXPECT_FALSE(window->findChild<AddAccountScreen *>());
         }},
        {"account edit",
         [&] {
             auto *menuButton = find<QWidget>(folder_keys::accountMenu(firstId));
             click(menuButton);
             choose(QStringLiteral("folders.accountMenuPopup"), QStringLiteral("folders.accountSettings"));
             ASSERT_TRUE(waitUntil([&] { return qobject_cast<AccountEditScreen *>(pages().top()) != nullptr; }));
             // A QPointer turns null if the page is deleted, which the assertion after the cover
             // checks.
             QPointer<AccountEditScreen> edit = qobject_cast<AccountEditScreen *>(pages().top());
             // Save becomes enabled only after the page has loaded the account.
             ASSERT_TRUE(waitUntil([&] { return find<QPushButton>(QStringLiteral("accountSave"))->isEnabled(); }));
             const int changesBefore = accountChanges;
             coverWhile(*imap, [&] {
                 type(QStringLiteral("accountNewPassword"), login.password);
                 click(QStringLiteral("accountSave"));
             }, [&] { return edit && edit->isBusy(); }, [&] { return accountChanges > changesBefore; });
             ASSERT_TRUE(edit);
             // Once the cover closes, the edit page is on top again and shows that it saved.
             EXPECT_EQ(pages().top(), edit.data());
             EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("accountSaved")); }));
             EXPECT_TRUE(find<QPushButton>(QStringLiteral("accountSave"))->isEnabled());
             EXPECT_TRUE(find<QPushButton>(QStringLiteral("accountRemove"))->isEnabled());
             click(QStringLiteral("page.back"));
             ASSERT_TRUE(waitUntil([&] { return pages().depth() == 1; }));
         }},
        {"compose",
         [&] {
             const QString subject = QStringLiteral("Minutes ") + login.user;
             QPointer<ComposeScreen> sending;
             coverWhile(*smtp, [&] {
                 press(Qt::Key_N, Qt::ControlModifier);
                 ASSERT_TRUE(waitUntil([&] { return composer() != nullptr && shown(QStringLiteral("compose.to")); }));
                 sending = composer();
                 type(QStringLiteral("compose.to"), QStringLiteral("bob@example.org"));
                 type(QStringLiteral("compose.subject"), subject);
                 click(QStringLiteral("compose.send"));
             }, [&] { return sending && sending->isSending(); },
                [&] { return deliveriesWith(subject).size() == 1 && queueDrained(); });
             EXPECT_TRUE(waitUntil([&] { return deliveriesWith(subject).size() == 1; }, 30s));
             // The sent message's page is gone; were it still there, Send would not send again.
             EXPECT_TRUE(waitUntil([&] { return !sending; }));
             // If the page survived with Send enabled, this click would show up as a second
             // delivery below.
             if (sending && sending->isVisible() && byKey<QPushButton>(sending, QStringLiteral("compose.send"))->isEnabled())
                 QTest::mouseClick(byKey<QPushButton>(sending, QStringLiteral("compose.send")), Qt::LeftButton);
             ASSERT_TRUE(waitUntil([&] { return queueDrained(); }, 30s));
             settle();
             EXPECT_EQ(deliveriesWith(subject).size(), 1);
             EXPECT_EQ(serverSubjects(login, QStringLiteral("Sent")).count(subject), 1);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        c.check();
        // An ASSERT inside a case only leaves its lambda, so a fatal failure is checked here to
        // stop the loop.
        if (HasFatalFailure())
            return;
        // Back to the mail by the desktop's back request, whatever a case left open.
        for (int i = 0; i < 8 && pages().depth() > 1; ++i) {
            const int before = pages().depth();
            press(Qt::Key_Left, Qt::AltModifier);
            // A compose page leaves once it knows its Drafts folder; other pages take a step back.
            waitUntil([&] { return pages().depth() < before; }, 2s);
            settle();
        }
        ASSERT_EQ(pages().depth(), 1);
    }
    // No compose page may stay open after all the cases.
    EXPECT_EQ(services().composer().openCount(), 0);
}

TEST_F(Journeys, TheLanguageSwitchesWhileWritingAndTheTypedTextStays)
{
    seed(QStringLiteral("INBOX"), QStringLiteral("Agenda"));
    launch();
    addAccountByHand();

    press(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return composer() != nullptr && shown(QStringLiteral("compose.to")); }));
    ComposeScreen *screen = composer();
    type(QStringLiteral("compose.to"), QStringLiteral("lena@example.de"));
    type(QStringLiteral("compose.subject"), QStringLiteral("Notes from today"));
    click(screen->editor());
    QTest::keyClicks(screen->editor(), QStringLiteral("Three points to follow up."));
    // The same button objects are kept, so the checks below prove they are relabelled in place.
    auto *send = find<QPushButton>(QStringLiteral("compose.send"));
    auto *attach = find<QAbstractButton>(QStringLiteral("compose.attach"));
    EXPECT_EQ(send->text(), L10n::current().text(texts::composeSend));
    EXPECT_EQ(attach->text(), L10n::current().text(texts::composeAttachFile));

    // No control of the window reaches the language while a compose page covers the others; the
    // settings page's language box makes this same call.
    services().settings().setLocale(QLocale(QLocale::German));
    // The new language takes effect asynchronously; its locale name starting with "de" marks the
    // switch.
    ASSERT_TRUE(waitUntil([&] { return L10n::current().localeName().startsWith(QLatin1String("de")); }));
    const QString german = L10n::current().text(texts::composeSend);
    // German Send must differ from "Send", or the wait below would prove nothing.
    ASSERT_NE(german, QStringLiteral("Send"));
    EXPECT_TRUE(waitUntil([&] { return send->text() == german; }));
    EXPECT_EQ(attach->text(), L10n::current().text(texts::composeAttachFile));
    settle();
    // The relabelled button must be at least as wide as its new text needs.
    EXPECT_GE(send->width(), send->sizeHint().width());
    EXPECT_EQ(composer(), screen);
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("compose.subject"))->text(), QStringLiteral("Notes from today"));
    EXPECT_TRUE(screen->editor()->plainText().contains(QStringLiteral("Three points to follow up.")));
    // Either the field still shows the address, or the draft already holds exactly one recipient.
    EXPECT_TRUE(find<QLineEdit>(QStringLiteral("compose.to"))->text().contains(QStringLiteral("lena@example.de"))
                || screen->draft()->to.size() == 1);
    // Typing goes on where it was.
    QTest::keyClicks(screen->editor(), QStringLiteral(" Danke."));
    EXPECT_TRUE(screen->editor()->plainText().contains(QStringLiteral("Three points to follow up. Danke.")));
}

TEST_F(Journeys, AStartWithoutTheImapServerShowsTheStoreAndQueuesAFlag)
{
    seed(QStringLiteral("INBOX"), QStringLiteral("Train times"));
    seed(QStringLiteral("INBOX"), QStringLiteral("Hotel booking"));
    launch();
    addAccountByHand();
    ASSERT_TRUE(waitUntil([&] { return list()->shownRows().size() == 2; }));
    quitProgram();

    // The mail server is away while the machine has its network: the check failed, the
    // server is not answering, and no sentence blames the internet.
    imap->close();
    // The second launch reuses the profile, so the stored mail shows without the server.
    launch();
    ASSERT_TRUE(waitUntil([&] { return list() && list()->loaded() && list()->shownRows().size() == 2; }, 30s));
    // Each account's error box is keyed by the account id.
    const QString errorBox = QStringLiteral("folders.accountError.") + accountId();
    ASSERT_TRUE(waitUntil([&] { return shown(errorBox); }, 60s));
    // With the network up, the failure is a timeout, not an offline state.
    EXPECT_EQ(find<StatusAlert>(errorBox)->message(), mailErrorText(L10n::current(), MailErrorKind::timeout));
    EXPECT_EQ(statusText(), L10n::current().text(texts::shellNotAllChecked));
    EXPECT_FALSE(shown(QStringLiteral("list.offline")));

    const MessageRow hotel = *row(QStringLiteral("Hotel booking"));
    QWidget *viewport = list()->view()->viewport();
    const QRect flag = list()->view()->rectOfControl(MessageListKeys::flag(hotel.id));
    ASSERT_FALSE(flag.isEmpty());
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, flag.center());
    EXPECT_TRUE(waitUntil([&] { return row(QStringLiteral("Hotel booking"))->flags.contains(MailFlag::flagged); }));
    // The flag waits in the queue, and the server has not received it.
    EXPECT_FALSE(queueDrained());
    EXPECT_FALSE(serverHasFlag(login, QStringLiteral("INBOX"), QStringLiteral("Hotel booking"), MailFlag::flagged));

    // Without a network it is the offline state.
    networkUp = false;
    // A refresh with the network reported down shows the offline notice and the offline status
    // text.
    click(QStringLiteral("refresh"));
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("list.offline")); }, 60s));
    EXPECT_TRUE(waitUntil([&] { return statusText() == L10n::current().text(texts::shellOffline); }));
    // The folder panel rebuilds a turn after the list hides its notice.
    EXPECT_TRUE(waitUntil([&] { return !shown(errorBox); }));

    networkUp = true;
    ASSERT_TRUE(imap->open());
    // With the network and server back, the refresh sends the queued flag to the server.
    click(QStringLiteral("refresh"));
    ASSERT_TRUE(waitUntil([&] { return queueDrained(); }, 60s));
    EXPECT_TRUE(serverHasFlag(login, QStringLiteral("INBOX"), QStringLiteral("Hotel booking"), MailFlag::flagged));
    EXPECT_TRUE(waitUntil([&] { return !shown(QStringLiteral("list.offline")); }, 30s));
}

TEST_F(Journeys, AMessageReadOnceOpensFromTheStoreWhileTheServerIsAway)
{
    seed(QStringLiteral("INBOX"), QStringLiteral("Train times"), QStringLiteral("The 8:14 is cancelled."));
    seed(QStringLiteral("INBOX"), QStringLiteral("Hotel booking"), QStringLiteral("Room 12 is yours."));
    launch();
    addAccountByHand();
    ASSERT_TRUE(waitUntil([&] { return list()->loaded() && list()->shownRows().size() == 2; }, 30s));
    // True only when a visible message body's plain text contains the text.
    const auto shows = [&](const QString &text) {
        for (MailHtmlView *body : window->findChildren<MailHtmlView *>(QStringLiteral("message.body"))) {
            if (body->isVisible() && body->document()->toPlainText().contains(text))
                return true;
        }
        return false;
    };
    // Each read once from the server, through the rows the list read before the bodies came.
    const MessageRow train = *row(QStringLiteral("Train times"));
    const MessageRow hotel = *row(QStringLiteral("Hotel booking"));
    clickRow(train.id);
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("The 8:14 is cancelled.")); }, 30s));
    clickRow(hotel.id);
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("Room 12 is yours.")); }, 30s));

    // The server goes away: what was read shows from the store.
    imap->close();
    // The bodies read before now come from the store, with no open error.
    clickRow(train.id);
    EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("The 8:14 is cancelled.")); }, 30s));
    clickRow(hotel.id);
    EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("Room 12 is yours.")); }, 30s));
    EXPECT_FALSE(services().mailbox().openError().has_value());
}

TEST_F(Journeys, AServerThatGoesAwayIsAFailedCheckAtOnce)
{
    seed(QStringLiteral("INBOX"), QStringLiteral("Train times"));
    launch();
    addAccountByHand();
    // The time is filled with an empty string and the result trimmed, so startsWith accepts
    // whatever time the strip shows after that text.
    const QString lastCheck = L10n::current().text(texts::shellLastCheck, {{QStringLiteral("time"), QString()}});
    ASSERT_TRUE(waitUntil([&] { return statusText().startsWith(lastCheck.trimmed()); }, 60s)) << statusText().toStdString();
    // The live session connects on its own after the first check; loopback needs far less.
    ASSERT_TRUE(services().mailbox().hasLiveSession(accountId()));
    QTest::qWait(2000);

    // Its connection is cut and new ones refused: long before the next poll, the strip says so.
    imap->close();
    // The strip and the folder panel's box follow the same failure, each in its own turn.
    const QString errorBox = QStringLiteral("folders.accountError.") + accountId();
    // The 20 s bound checks that the failure is shown when the connection is cut, well before a
    // poll.
    ASSERT_TRUE(waitUntil([&] {
        return statusText() == L10n::current().text(texts::shellNotAllChecked) && shown(errorBox);
    }, 20s)) << statusText().toStdString();
    EXPECT_EQ(find<StatusAlert>(errorBox)->message(),
              mailErrorText(L10n::current(), MailErrorKind::timeout));

    // Reopening the relay and refreshing brings back the last-check text.
    ASSERT_TRUE(imap->open());
    click(QStringLiteral("refresh"));
    EXPECT_TRUE(waitUntil([&] { return statusText().startsWith(lastCheck.trimmed()); }, 60s)) << statusText().toStdString();
}

} // namespace
} // namespace pelnor::test
