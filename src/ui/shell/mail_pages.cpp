#include "ui/shell/mail_pages.h"

#include "app/ui_services.h"
#include "ui/common/owned_task.h"
#include "ui/common/page_stack.h"
#include "ui/search/mail_search.h"
#include "ui/settings/settings_button.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace pelnor::mail_pages {

namespace {

[[maybe_unused]] QCoro::Task<void> pushPage(QPointer<QWidget> context, QWidget *page)
{
    PageStack *stack = context ? PageStack::of(context) : nullptr;
    if (!stack) {
        delete page;
        co_return;
    }
    QCoro::Task<QVariant> pushed = stack->push(page);
    co_await std::move(pushed);
}

} // namespace

// PLACEHOLDER until the account pages land: the pages are not there yet.
QCoro::Task<void> addAccount(QWidget *context)
{
    Q_UNUSED(context);
    co_return;
}

QCoro::Task<void> editAccount(QWidget *context, Account account)
{
    Q_UNUSED(context);
    Q_UNUSED(account);
    co_return;
}

QWidget *settingsButton()
{
    return new SettingsButton;
}

// PLACEHOLDER until the composer lands: writing does nothing yet.
void newMessage(QWidget *context)
{
    Q_UNUSED(context);
}

void reply(QWidget *context, MessageRow row, bool all)
{
    Q_UNUSED(context);
    Q_UNUSED(row);
    Q_UNUSED(all);
}

void forward(QWidget *context, MessageRow row)
{
    Q_UNUSED(context);
    Q_UNUSED(row);
}

void editDraft(QWidget *context, MessageRow row)
{
    Q_UNUSED(context);
    Q_UNUSED(row);
}

MailShortcuts::Hooks shortcutHooks(UiServices &services)
{
    UiServices *context = &services;
    MailShortcuts::Hooks hooks;
    hooks.search = [context](QWidget *) {
        if (MailSearch *search = context->find<MailSearch>())
            search->show();
    };
    hooks.newMessage = [](QWidget *context) { newMessage(context); };
    hooks.reply = [](QWidget *context, MessageRow row, bool all) { reply(context, row, all); };
    hooks.forward = [](QWidget *context, MessageRow row) { forward(context, row); };
    return hooks;
}

} // namespace pelnor::mail_pages
