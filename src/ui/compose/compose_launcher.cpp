/*
 * Opens compose screens on the current page stack, keeps the list and count of open ones, and
 * provides the entry points that choose an account, build a draft through the compose service and
 * hand it to the launcher. open counts the screen before it is built and gives the count back if
 * construction throws. It then passes the push and a cleanup step to awaitFinally; the cleanup
 * drops the screen from the list, deletes it if the stack does not hold it, and lowers the count.
 * The entry points read their services from the calling widget before their first await, and with
 * turns mail exceptions into a message in the window's bar.
 */
#include "ui/compose/compose_launcher.h"

#include "accounts/account_service.h"
#include "common/finally.h"
#include "drafting/compose_service.h"
#include "l10n/l10n.h"
#include "mail/models.h"
#include "settings/app_settings.h"
#include "settings/legacy_signature_source.h"
#include "settings/signature_migration.h"
#include "store/mail_store.h"
#include "sync/mailbox_service.h"
#include "ui/common/mail_error_text.h"
#include "ui/common/navigator_key.h"
#include "ui/common/page_stack.h"
#include "ui/common/transient_bar.h"
#include "ui/compose/compose_screen.h"
#include "ui/context/ui_services.h"

#include <QWidget>

#include <vector>

namespace pelnor {

ComposeLauncher::ComposeLauncher(NavigatorKey &navigator, QObject *parent)
    : QObject(parent),
      m_navigator(navigator),
      m_push([](PageStack &stack, QWidget *page) { return stack.push(page); })
{
}

void ComposeLauncher::setOpenCount(int count)
{
    // Emits on every call, even when the count does not change.
    m_openCount = count;
    Q_EMIT openCountChanged(count);
}

QList<ComposeScreen *> ComposeLauncher::openScreens() const
{
    QList<ComposeScreen *> screens;
    // Screens already destroyed leave null QPointers in m_screens; they are skipped here, not
    // removed.
    for (const QPointer<ComposeScreen> &screen : m_screens) {
        if (screen)
            screens.append(screen);
    }
    return screens;
}

QCoro::Task<void> ComposeLauncher::open(Draft draft)
{
    QPointer<PageStack> stack(m_navigator.current());
    if (!stack)
        co_return;
    // Counted before the screen exists, so a listener sees it as open while it is built; the catch
    // below takes the step back.
    setOpenCount(m_openCount + 1);
    QPointer<ComposeScreen> screen;
    try {
        screen = new ComposeScreen(std::move(draft), stack);
    } catch (...) {
        // The count taken above is returned before the exception goes on to the caller.
        setOpenCount(m_openCount - 1);
        throw;
    }
    m_screens.append(screen);
    // The push also ends when the stack goes, which may be after the services (and this) went.
    const QPointer<ComposeLauncher> self(this);
    // The lambda holds its own copy of m_push, not the launcher, so the push does not depend on
    // the launcher staying alive.
    auto push = [push = m_push, stack, screen]() -> QCoro::Task<void> {
        QCoro::Task<QVariant> pushed = push(*stack, screen);
        co_await pushed;
    };
    // Runs when the push ends and reaches the launcher only through self; removeAll(nullptr) also
    // drops entries for screens destroyed meanwhile.
    auto closed = [self, stack, screen] {
        if (!self)
            return;
        self->m_screens.removeAll(screen);
        self->m_screens.removeAll(nullptr);
        // A screen the push never showed would stay behind, hidden.
        if (screen && stack && !stack->holds(screen))
            screen->deleteLater();
        self->setOpenCount(self->m_openCount - 1);
    };
    co_await awaitFinally(std::move(push), std::move(closed));
}

QCoro::Task<void> ComposeLauncher::saveOpenDrafts(ComposeService &service)
{
    std::vector<QCoro::Task<void>> saves;
    for (ComposeScreen *screen : openScreens()) {
        // Screens that are sending or have sent are not saved again.
        if (screen->isSent() || screen->isSending())
            continue;
        // Every save is started before any is awaited, then they are awaited in order; each screen
        // is marked final-saved as soon as its save has started.
        saves.push_back(screen->save());
        screen->markFinalSaved();
    }
    for (QCoro::Task<void> &save : saves)
        co_await save;
    // Waiting on the service covers its own pending work, not only the save tasks collected above.
    co_await service.whenIdle();
}

namespace ComposeUi {

std::optional<Account> defaultAccount(QWidget *context)
{
    UiServices &services = UiServices::of(context);
    const QList<Account> accounts = services.get<AccountService>().accounts();
    // With no accounts there is no default, and newMessage then opens nothing.
    if (accounts.isEmpty())
        return std::nullopt;
    // Example: with accounts A and B and a folder of B selected, B is returned. If the folder's
    // account is no longer in the list, or no folder is selected, the result is A.
    if (const std::optional<LocalFolder> folder = services.get<MailboxService>().selectedFolder()) {
        for (const Account &account : accounts) {
            if (account.id == folder->accountId)
                return account;
        }
    }
    return accounts.first();
}

QCoro::Task<ComposeService *> service(QWidget *context)
{
    UiServices &services = UiServices::of(context);
    ComposeService *compose = &services.get<ComposeService>();
    AppSettings *settings = &services.get<AppSettings>();
    // Only a mail store that also implements LegacySignatureSource leads to the migration;
    // otherwise the service is returned at once.
    if (auto *legacy = dynamic_cast<LegacySignatureSource *>(&services.get<MailStore>()))
        co_await ensureSignaturesMigrated(*settings, *legacy);
    co_return compose;
}

QCoro::Task<void> newMessage(QWidget *context)
{
    const std::optional<Account> account = defaultAccount(context);
    if (!account)
        co_return;
    ComposeLauncher *launcher = &UiServices::of(context).get<ComposeLauncher>();
    // The launcher is taken before this first await, as it is in with.
    ComposeService *compose = co_await service(context);
    Draft draft = compose->newDraft(*account);
    co_await launcher->open(std::move(draft));
}

QCoro::Task<void> with(QWidget *context, std::function<QCoro::Task<Draft>(ComposeService &)> build)
{
    // Read before anything is awaited: the caller may be gone afterwards.
    ComposeLauncher *launcher = &UiServices::of(context).get<ComposeLauncher>();
    QPointer<MailboxService> mailbox(&UiServices::of(context).get<MailboxService>());
    QPointer<QWidget> host(context->window());
    // Only MailException is caught here; any other exception goes on to the caller, and no bar is
    // shown for it.
    std::optional<MailErrorKind> failure;
    try {
        ComposeService *compose = co_await service(context);
        Draft draft = co_await build(*compose);
        co_await launcher->open(std::move(draft));
    } catch (const MailException &error) {
        failure = error.kind();
    }
    // The mailbox service maps the kind to the one to show. Each step is skipped when its object
    // went away during the awaits above.
    if (failure && mailbox)
        failure = mailbox->shownKind(*failure);
    if (failure && host)
        TransientBar::show(host, [kind = *failure] { return mailErrorText(L10n::current(), kind); });
}

QCoro::Task<void> reply(QWidget *context, MessageRow row, bool all)
{
    // The row and the flag are copied into the builder, so it still has them after the caller's
    // frame is gone.
    std::function<QCoro::Task<Draft>(ComposeService &)> build = [row, all](ComposeService &compose) {
        return compose.replyDraft(row, all);
    };
    co_await with(context, std::move(build));
}

QCoro::Task<void> forward(QWidget *context, MessageRow row)
{
    std::function<QCoro::Task<Draft>(ComposeService &)> build = [row](ComposeService &compose) {
        return compose.forwardDraft(row);
    };
    co_await with(context, std::move(build));
}

QCoro::Task<void> editDraft(QWidget *context, MessageRow row)
{
    UiServices &services = UiServices::of(context);
    QPointer<MailboxService> mailbox(&services.get<MailboxService>());
    MailStore *store = &services.get<MailStore>();
    std::function<QCoro::Task<Draft>(ComposeService &)> build = [row](ComposeService &compose) {
        return compose.openDraft(row);
    };
    co_await with(context, std::move(build));
    // Sent from the page, the draft's row is gone: the reader stops showing it.
    const auto showing = [&mailbox, &row] {
        const std::optional<MessageRow> open = mailbox ? mailbox->openRow() : std::nullopt;
        return open && open->id == row.id;
    };
    // Nothing more to do unless the reader still shows the edited draft.
    if (!showing())
        co_return;
    const QList<qint64> ids{row.id};
    // The row is looked up again, and an empty result means it is gone. showing() is checked a
    // second time because the open message may have changed while the store was queried.
    const QList<MessageRow> still = co_await store->messagesByIds(ids);
    if (still.isEmpty() && showing())
        mailbox->closeMessage();
}

} // namespace ComposeUi

} // namespace pelnor
