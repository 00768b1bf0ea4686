/*
 * Holds a stacked layout that shows a blank page until the account list has been loaded once, then
 * FirstRun while there is no account and MailShell while there is one. accountsChanged calls
 * follow(), which does nothing until loaded() sets the ready flag; follow() creates the new page
 * only when the answer changes and retires the old one. Back requests reach the shell only while
 * it is the current page.
 */
#include "ui/shell/mail_home.h"

#include "accounts/account_service.h"
#include "common/detach.h"
#include "ui/common/keys.h"
#include "ui/common/owned_task.h"
#include "ui/common/page_stack.h"
#include "ui/context/ui_services.h"
#include "ui/shell/first_run.h"
#include "ui/shell/mail_pages.h"
#include "ui/shell/mail_shell.h"

#include <QPointer>
#include <QStackedLayout>

#include <utility>

namespace pelnor {

namespace {

// Nothing of a failed read is shown: the page goes on with what the service holds.
QCoro::Task<void> loadOnce(QPointer<MailHome> home, AccountService *accounts,
                           std::function<void()> done)
{
    // Any exception from the load is swallowed; done runs only if the page still exists, which the
    // QPointer tells.
    try {
        co_await accounts->load();
    } catch (...) {
    }
    if (home)
        done();
}

} // namespace

MailHome::MailHome(UiServices &services, QWidget *parent)
    : QWidget(parent), m_services(services), m_stack(new QStackedLayout(this)), m_blank(new QWidget)
{
    setKey(this, QStringLiteral("home"));
    services.provideTo(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_blank);

    AccountService *accounts = &services.get<AccountService>();
    connect(accounts, &AccountService::accountsChanged, this, &MailHome::follow);
    // detach runs the load without the constructor waiting for it.
    detach(loadOnce(QPointer<MailHome>(this), accounts, [this] { loaded(); }));
}

MailHome::~MailHome() = default;

bool MailHome::handleBack()
{
    // False while the blank page or FirstRun is current, or before the shell exists.
    return m_shell && m_stack->currentWidget() == m_shell && m_shell->handleBack();
}

void MailHome::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The page stack offers its back requests to this page while it is on top.
    if (PageStack *pages = PageStack::of(this)) {
        QPointer<MailHome> self(this);
        // The QPointer makes a back request arriving after this page is destroyed return false.
        pages->setBackHandler(this, [self] { return self && self->handleBack(); });
    }
}

void MailHome::loaded()
{
    m_ready = true;
    follow();
}

void MailHome::follow()
{
    if (!m_ready)
        return;
    const bool any = !m_services.get<AccountService>().accounts().isEmpty();
    QWidget *gone = nullptr;
    // The first call with an account creates the shell; a page of the right kind already present
    // means nothing changes.
    if (any && !m_shell) {
        gone = std::exchange(m_firstRun, nullptr);
        m_shell = new MailShell(m_services, this);
        m_stack->addWidget(m_shell);
        m_stack->setCurrentWidget(m_shell);
    } else if (!any && !m_firstRun) {
        // The shell exists only while there is an account; the mailbox service keeps running.
        gone = std::exchange(m_shell, nullptr);
        m_firstRun = new FirstRun([this] { addAccount(); }, this);
        m_stack->addWidget(m_firstRun);
        m_stack->setCurrentWidget(m_firstRun);
    }
    if (gone) {
        m_stack->removeWidget(gone);
        gone->hide();
        // deleteLater defers the destruction to the event loop, so a page whose own handler led to
        // this change is not destroyed while that handler still runs.
        gone->deleteLater();
    }
}

void MailHome::addAccount()
{
    QWidget *context = this;
    // launchOwned ties the add-account task to this page.
    launchOwned(this, [context]() { return mail_pages::addAccount(context); });
}

} // namespace pelnor
