/*
 * Starts work that reaches beyond the mail window, each from a context widget: account pages go
 * through pushPage to the page stack found from that widget, composer actions go through
 * launchOwned to ComposeUi, and the shortcut hooks look up the search field and the compose
 * launcher in the services when they are called.
 */
#include "ui/shell/mail_pages.h"

#include "ui/accounts/account_edit_screen.h"
#include "ui/accounts/add_account_screen.h"
#include "ui/common/owned_task.h"
#include "ui/common/page_stack.h"
#include "ui/compose/compose_launcher.h"
#include "ui/context/ui_services.h"
#include "ui/search/mail_search.h"
#include "ui/settings/settings_button.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace pelnor::mail_pages {

namespace {

QCoro::Task<void> pushPage(QPointer<QWidget> context, QWidget *page)
{
    // The QPointer is null when the context widget was destroyed before the task ran; then no
    // stack is looked up.
    PageStack *stack = context ? PageStack::of(context) : nullptr;
    if (!stack) {
        // Nothing took the page, so it is deleted here and the task ends at once.
        delete page;
        co_return;
    }
    QCoro::Task<QVariant> pushed = stack->push(page);
    // The value the page returns is awaited only so this task ends when the push does, and is then
    // dropped.
    co_await std::move(pushed);
}

} // namespace

QCoro::Task<void> addAccount(QWidget *context)
{
    // What the page returns is not used: the account list's change brings the shell.
    return pushPage(QPointer<QWidget>(context), new AddAccountScreen);
}

QCoro::Task<void> editAccount(QWidget *context, Account account)
{
    return pushPage(QPointer<QWidget>(context), new AccountEditScreen(std::move(account)));
}

QWidget *settingsButton()
{
    return new SettingsButton;
}

void newMessage(QWidget *context)
{
    // launchOwned ties the composer task to the context widget.
    launchOwned(context, [context]() { return ComposeUi::newMessage(context); });
}

void reply(QWidget *context, MessageRow row, bool all)
{
    // The row and the flag are captured by value for the task.
    launchOwned(context, [context, row, all]() { return ComposeUi::reply(context, row, all); });
}

void forward(QWidget *context, MessageRow row)
{
    launchOwned(context, [context, row]() { return ComposeUi::forward(context, row); });
}

void editDraft(QWidget *context, MessageRow row)
{
    launchOwned(context, [context, row]() { return ComposeUi::editDraft(context, row); });
}

MailShortcuts::Hooks shortcutHooks(UiServices &services)
{
    // The hooks keep a pointer to the services, which must outlive them.
    UiServices *context = &services;
    MailShortcuts::Hooks hooks;
    hooks.search = [context](QWidget *) {
        // The lookup runs on each use; with no MailSearch found nothing happens, and the widget
        // argument is ignored.
        if (MailSearch *search = context->find<MailSearch>())
            search->show();
    };
    hooks.newMessage = [](QWidget *at) { newMessage(at); };
    hooks.reply = [](QWidget *at, MessageRow row, bool all) { reply(at, row, all); };
    hooks.forward = [](QWidget *at, MessageRow row) { forward(at, row); };
    hooks.openComposers = [context] {
        const ComposeLauncher *launcher = context->find<ComposeLauncher>();
        // Zero composers when no launcher is found.
        return launcher ? launcher->openCount() : 0;
    };
    return hooks;
}

} // namespace pelnor::mail_pages
