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
#include "mail/mime/mime_message.h"
#include "settings/app_settings.h"
#include "store/sqlite_mail_store.h"
#include "support/event_loop.h"
#include "sync/mailbox_service.h"
#include "ui/accounts/account_edit_screen.h"
#include "ui/accounts/add_account_screen.h"
#include "ui/common/mail_error_text.h"
#include "ui/common/page_stack.h"
#include "ui/common/status_alert.h"
#include "ui/common/transient_bar.h"
#include "ui/compose/compose_launcher.h"
#include "ui/compose/compose_screen.h"
#include "ui/compose/mail_editor.h"
#include "ui/folders/folder_panel.h"
#include "ui/list/message_drag.h"
#include "ui/list/message_list.h"
#include "ui/list/message_list_model.h"
#include "ui/list/message_list_view.h"
#include "ui/shell/mail_shell.h"
#include "ui/view/message_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

namespace pelnor::test {
namespace {

using namespace std::chrono_literals;

// The text/html part of a delivered message, decoded.
QString htmlOf(const SmtpDelivery &delivery)
{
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
    subjects.sort();
    return subjects;
}

// Whether the one message with the subject in the mailbox carries the flag on the server.
bool serverHasFlag(const TestAccount &login, const QString &mailbox, const QString &subject, MailFlag flag)
{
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
    const QString wrong = QStringLiteral("not-") + login.password;
    type(QStringLiteral("accountPassword"), wrong);
    click(QStringLiteral("accountManual"));
    fillServerSettings();
    click(QStringLiteral("accountConnect"));

    ASSERT_TRUE(waitUntil([&] { return shownError(window.get()) != nullptr; }, 60s));
    MailErrorAlert *alert = shownError(window.get());
    EXPECT_EQ(alert->kind(), MailErrorKind::authFailed);
    const QString sentence = byKey<QLabel>(alert, QStringLiteral("status.alert.message"))->text();
    EXPECT_EQ(sentence, mailErrorText(L10n::current(), MailErrorKind::authFailed));
    EXPECT_FALSE(sentence.contains(wrong));
    EXPECT_TRUE(services().mailbox().accountList().isEmpty());

    // Back to the password, and forward to the settings typed a moment ago.
    click(QStringLiteral("page.back"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("accountPassword")); }));
    type(QStringLiteral("accountPassword"), login.password);
    click(QStringLiteral("accountManual"));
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
    EXPECT_EQ(services().mailbox().selectedFolderId(), inbox);
    EXPECT_TRUE(waitUntil([&] {
        return shown(QStringLiteral("transientBar"))
            && find<QLabel>(QStringLiteral("transientBar.text"))->text().contains(address());
    }));
    EXPECT_EQ(services().mailbox().accountList().size(), 1);
    EXPECT_TRUE(waitUntil([&] { return services().mailbox().busy() == 0; }));
    EXPECT_TRUE(services().mailbox().errors().isEmpty());
}

TEST_F(Journeys, SearchDeleteWithUndoDragAndFlagReachTheServer)
{
    seed(QStringLiteral("INBOX"), QStringLiteral("Budget review"), QStringLiteral("The quarterly budget."));
    seed(QStringLiteral("INBOX"), QStringLiteral("Team lunch"));
    seed(QStringLiteral("INBOX"), QStringLiteral("Holiday plan"));
    seed(QStringLiteral("Archive"), QStringLiteral("Budget archive"), QStringLiteral("Last year's budget."));
    launch();
    addAccountByHand();
    ASSERT_TRUE(waitUntil([&] { return list()->shownRows().size() == 3; }));

    // This folder, then every mailbox.
    type(QStringLiteral("list.searchField"), QStringLiteral("Budget"));
    EXPECT_TRUE(waitUntil([&] { return list()->shownRows().size() == 1 && row(QStringLiteral("Budget review")); }));
    click(QStringLiteral("list.searchEverywhere"));
    EXPECT_TRUE(waitUntil([&] {
        return list()->shownRows().size() == 2 && row(QStringLiteral("Budget review")) && row(QStringLiteral("Budget archive"));
    }, 30s));
    type(QStringLiteral("list.searchField"), QString());
    ASSERT_TRUE(waitUntil([&] { return list()->shownRows().size() == 3; }));

    // Delete, and Undo on the bar that says so.
    const MessageRow lunch = *row(QStringLiteral("Team lunch"));
    clickRow(lunch.id);
    ASSERT_TRUE(waitUntil([&] { return services().mailbox().openRow() && services().mailbox().openRow()->id == lunch.id; }));
    press(Qt::Key_Delete);
    ASSERT_TRUE(waitUntil([&] { return !row(QStringLiteral("Team lunch")) && shown(QStringLiteral("transientBar.action")); }));
    click(QStringLiteral("transientBar.action"));
    ASSERT_TRUE(waitUntil([&] { return row(QStringLiteral("Team lunch")).has_value(); }));

    // A drag onto Archive, as the list starts it and the folder row takes it.
    const qint64 archive = folderId(QStringLiteral("Archive")).value_or(-1);
    auto *target = find<FolderRow>(QStringLiteral("folders.folder.%1").arg(archive));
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
    for (int step = 1; step <= 6; ++step)
        QTest::mouseMove(viewport, from + QPoint(40, 12) * step / 6);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, from + QPoint(40, 12));
    EXPECT_TRUE(waitUntil([&] { return !row(QStringLiteral("Holiday plan")); }));

    // The flag on the row itself.
    const MessageRow budget = *row(QStringLiteral("Budget review"));
    const QRect flag = list()->view()->rectOfControl(MessageListKeys::flag(budget.id));
    ASSERT_FALSE(flag.isEmpty());
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, flag.center());
    EXPECT_TRUE(waitUntil([&] { return row(QStringLiteral("Budget review"))->flags.contains(MailFlag::flagged); }));

    ASSERT_TRUE(waitUntil([&] { return queueDrained(); }, 30s));
    EXPECT_EQ(serverSubjects(login, QStringLiteral("INBOX")),
              (QStringList{QStringLiteral("Budget review"), QStringLiteral("Team lunch")}));
    EXPECT_EQ(serverSubjects(login, QStringLiteral("Archive")),
              (QStringList{QStringLiteral("Budget archive"), QStringLiteral("Holiday plan")}));
    EXPECT_TRUE(serverSubjects(login, QStringLiteral("Trash")).isEmpty());
    EXPECT_TRUE(serverHasFlag(login, QStringLiteral("INBOX"), QStringLiteral("Budget review"), MailFlag::flagged));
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
    auto *send = find<QPushButton>(QStringLiteral("compose.send"));
    auto *attach = find<QAbstractButton>(QStringLiteral("compose.attach"));
    EXPECT_EQ(send->text(), L10n::current().text(texts::composeSend));
    EXPECT_EQ(attach->text(), L10n::current().text(texts::composeAttachFile));

    // No control of the window reaches the language while a compose page covers the others; the
    // settings page's language box makes this same call.
    services().settings().setLocale(QLocale(QLocale::German));
    ASSERT_TRUE(waitUntil([&] { return L10n::current().localeName().startsWith(QLatin1String("de")); }));
    const QString german = L10n::current().text(texts::composeSend);
    ASSERT_NE(german, QStringLiteral("Send"));
    EXPECT_TRUE(waitUntil([&] { return send->text() == german; }));
    EXPECT_EQ(attach->text(), L10n::current().text(texts::composeAttachFile));
    settle();
    EXPECT_GE(send->width(), send->sizeHint().width());
    EXPECT_EQ(composer(), screen);
    EXPECT_EQ(find<QLineEdit>(QStringLiteral("compose.subject"))->text(), QStringLiteral("Notes from today"));
    EXPECT_TRUE(screen->editor()->plainText().contains(QStringLiteral("Three points to follow up.")));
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

    imap->close();
    launch();
    ASSERT_TRUE(waitUntil([&] { return list() && list()->loaded() && list()->shownRows().size() == 2; }, 30s));
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("list.offline")); }, 60s));

    const MessageRow hotel = *row(QStringLiteral("Hotel booking"));
    QWidget *viewport = list()->view()->viewport();
    const QRect flag = list()->view()->rectOfControl(MessageListKeys::flag(hotel.id));
    ASSERT_FALSE(flag.isEmpty());
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, flag.center());
    EXPECT_TRUE(waitUntil([&] { return row(QStringLiteral("Hotel booking"))->flags.contains(MailFlag::flagged); }));
    EXPECT_FALSE(queueDrained());
    EXPECT_FALSE(serverHasFlag(login, QStringLiteral("INBOX"), QStringLiteral("Hotel booking"), MailFlag::flagged));

    ASSERT_TRUE(imap->open());
    click(QStringLiteral("refresh"));
    ASSERT_TRUE(waitUntil([&] { return queueDrained(); }, 60s));
    EXPECT_TRUE(serverHasFlag(login, QStringLiteral("INBOX"), QStringLiteral("Hotel booking"), MailFlag::flagged));
    EXPECT_TRUE(waitUntil([&] { return !shown(QStringLiteral("list.offline")); }, 30s));
}

} // namespace
} // namespace pelnor::test
