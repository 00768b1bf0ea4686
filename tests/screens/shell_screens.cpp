// Screen states of the mail window: the first-run screen; the shell over the sample mailbox (which
// has no network) at every width, reading a message, with the folder drawer open, with an account
// whose login failed, with a message waiting in the outbox and with an account collapsed; and the
// status strip in its five states.

#include "drafting/compose_service.h"
#include "screens/sample_bodies.h"
#include "screens/screen_registry.h"
#include "settings/app_settings.h"
#include "support/sync_wait.h"
#include "sync/mailbox_service.h"
#include "ui/compose/outbox_bar.h"
#include "ui/search/mail_search.h"
#include "ui/shell/adaptive_shell.h"
#include "ui/shell/first_run.h"
#include "ui/shell/mail_shell.h"
#include "ui/shell/status_bar.h"
#include "ui/view/message_platform.h"

#include <QVBoxLayout>

namespace pelnor::screens {

namespace {

// Opens nothing: the captures only look.
class QuietPlatform final : public MessagePlatform
{
public:
    QCoro::Task<void> openLink(QUrl) override { co_return; }
    QCoro::Task<void> openFile(QString, QByteArray) override { co_return; }
};

QVBoxLayout *columnOf(ScreenContext &context)
{
    auto *column = new QVBoxLayout(&context.window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

MailShell *shellIn(ScreenContext &context)
{
    test::SampleData &data = context.data;
    storeSampleBodies(context);
    auto *search = new MailSearch(data.temp.store(), data.server->factory(), data.authenticator,
                                  &context.window);
    data.services.provide<MailSearch>(*search);
    static QuietPlatform platform;
    data.services.provide<MessagePlatform>(platform);
    // Started and checked before the shell shows, so the capture sees a settled window.
    if (!data.mailbox.isStarted())
        test::syncWait(data.mailbox.start());
    auto *shell = new MailShell(data.services, &context.window);
    shell->setObjectName(QStringLiteral("screen"));
    columnOf(context)->addWidget(shell);
    return shell;
}

// The mailbox has started (offline: the sample has no network) and its first checks are over.
bool settled(ScreenContext &context)
{
    return context.data.mailbox.isStarted() && context.data.mailbox.busy() == 0;
}

void readFirstMessage(ScreenContext &context)
{
    storeSampleBodies(context);
    test::SampleData &data = context.data;
    test::syncWait(data.mailbox.open(data.rowsIn(data.anna, QStringLiteral("INBOX")).first()));
}

StatusBar *statusIn(ScreenContext &context)
{
    auto *bar = new StatusBar(&context.window);
    bar->setObjectName(QStringLiteral("screen"));
    QVBoxLayout *column = columnOf(context);
    column->addStretch(1);
    column->addWidget(bar);
    return bar;
}

void statusState(const char *name, std::function<void(test::SampleData &)> prepare)
{
    ScreenRegistry::add({
        .name = QStringLiteral("shell.status.") + QString::fromLatin1(name),
        .height = 34,
        .widths = {760, 420},
        .build =
            [prepare](ScreenContext &context) {
                prepare(context.data);
                statusIn(context);
            },
    });
}

const bool registered = [] {
    ScreenRegistry::add({
        .name = QStringLiteral("shell.firstRun"),
        .height = 640,
        .build =
            [](ScreenContext &context) {
                auto *firstRun = new FirstRun([] {}, &context.window);
                firstRun->setObjectName(QStringLiteral("screen"));
                columnOf(context)->addWidget(firstRun);
            },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("shell.main"),
        .height = 760,
        .build = [](ScreenContext &context) { shellIn(context); },
        .ready = settled,
    });
    ScreenRegistry::add({
        .name = QStringLiteral("shell.reading"),
        .height = 760,
        .build =
            [](ScreenContext &context) {
                readFirstMessage(context);
                shellIn(context);
            },
        .ready = settled,
    });
    ScreenRegistry::add({
        .name = QStringLiteral("shell.drawer"),
        .height = 760,
        .widths = {760, 420},
        .build = [](ScreenContext &context) { shellIn(context)->frame()->openDrawer(); },
        .ready = settled,
    });
    ScreenRegistry::add({
        .name = QStringLiteral("shell.accountError"),
        .height = 760,
        .widths = {1200},
        .build =
            [](ScreenContext &context) {
                test::SampleData &data = context.data;
                test::syncWait(data.mailbox.start());
                data.authenticator.failure = MailException(
                    MailErrorKind::authFailed, QStringLiteral("[AUTHENTICATIONFAILED] Invalid credentials (Failure)"));
                test::syncWait(data.mailbox.syncAccount(data.boris));
                data.authenticator.failure.reset();
                shellIn(context);
            },
        .ready = settled,
    });
    ScreenRegistry::add({
        .name = QStringLiteral("shell.outbox"),
        .height = 760,
        .build =
            [](ScreenContext &context) {
                test::SampleData &data = context.data;
                auto *compose = new ComposeService(data.temp.store(), data.server->factory(), data.authenticator,
                                                   data.queue, data.engine, *data.settings, &context.window);
                data.services.provide<ComposeService>(*compose);
                // Sent without a network: it waits in the outbox above the list.
                auto draft = std::make_shared<Draft>(compose->newDraft(data.anna));
                draft->to = {Address{QStringLiteral("Lena Vogel"), QStringLiteral("lena.vogel@example.de")}};
                draft->subject = QStringLiteral("Unterlagen für Donnerstag");
                draft->text = QStringLiteral("Anbei die Unterlagen.");
                test::syncWait(compose->send(draft));
                shellIn(context);
            },
        .ready =
            [](ScreenContext &context) {
                auto *bar = context.window.findChild<OutboxBar *>();
                return settled(context) && bar && bar->isVisible();
            },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("shell.collapsed"),
        .height = 760,
        .widths = {1200},
        .build =
            [](ScreenContext &context) {
                context.data.settings->toggleAccountCollapsed(context.data.anna.id);
                shellIn(context);
            },
        .ready = settled,
    });

    // The five states of the strip, in their order of precedence.
    statusState("checking", [](test::SampleData &data) {
        // The check never ends while the capture runs.
        data.server->latency.insert(QStringLiteral("connect"), 3600 * 1000);
        auto running = data.mailbox.syncAccount(data.anna);
        Q_UNUSED(running);
    });
    statusState("offline", [](test::SampleData &data) { test::syncWait(data.mailbox.syncAccount(data.anna)); });
    statusState("notAllChecked", [](test::SampleData &data) {
        data.authenticator.failure = MailException(MailErrorKind::authFailed);
        test::syncWait(data.mailbox.syncAccount(data.boris));
        data.authenticator.failure.reset();
    });
    statusState("ready", [](test::SampleData &) {});
    statusState("lastCheck", [](test::SampleData &data) {
        // A clean check of a mailbox of its own, which then goes again.
        const Account probe = data.addInboxOnlyAccount(QStringLiteral("probe"));
        data.online();
        test::syncWait(data.mailbox.syncAccount(probe));
        data.offline();
        test::syncWait(data.accounts.remove(probe.id));
    });
    return true;
}();

} // namespace

} // namespace pelnor::screens
