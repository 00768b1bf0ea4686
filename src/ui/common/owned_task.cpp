/*
 * Wraps the work in a coroutine that catches every exception and, only when the context widget
 * still exists, shows one transient bar with the server sentence.
 */
#include "ui/common/owned_task.h"

#include "common/detach.h"
#include "l10n/l10n.h"
#include "ui/common/mail_error_text.h"
#include "ui/common/transient_bar.h"

namespace pelnor {

namespace {

QCoro::Task<void> runOwned(QPointer<QWidget> context, std::function<QCoro::Task<void>()> work)
{
    bool failed = false;
    try {
        co_await work();
    } catch (...) {
        failed = true;
    }
    if (failed && context)
        TransientBar::show(context, [] { return mailErrorText(L10n::current(), MailErrorKind::server); });
}

} // namespace

void launchOwned(QWidget *context, std::function<QCoro::Task<void>()> work)
{
    // runOwned never throws.
    detach(runOwned(QPointer<QWidget>(context), std::move(work)));
}

} // namespace pelnor
