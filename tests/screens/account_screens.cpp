// Screen states of the account pages: the provider picker, a provider's steps, the "soon" page,
// the form with a failed login, the server settings after settings to confirm and after none
// were found, and the mailbox settings saved, failed and with the removal question.

#include "accounts/account_service.h"
#include "screens/screen_registry.h"
#include "ui/accounts/account_edit_screen.h"
#include "ui/accounts/add_account_screen.h"
#include "ui/context/ui_services.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QVBoxLayout>

namespace pelnor::screens {

namespace {

// A discovery that ignores the address it is asked about and answers every find with the value
// given at construction; std::nullopt makes the page behave as if no settings were found.
class FixedDiscovery final : public ConfigDiscovery
{
public:
    explicit FixedDiscovery(std::optional<DiscoveredSettings> answer) : m_answer(std::move(answer)) {}
    QCoro::Task<std::optional<DiscoveredSettings>> find(QString) const override
    {
        // The member is copied rather than moved because find is const, so every call returns the
        // same answer and m_answer stays intact for later calls.
        const std::optional<DiscoveredSettings> answer = m_answer;
        co_return answer;
    }

private:
    std::optional<DiscoveredSettings> m_answer;
};

// Gives the window a zero-margin column so whatever is added fills the screenshot edge to edge;
// each builder calls this once per window.
QVBoxLayout *fill(QWidget &window)
{
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    return column;
}

// The add page over an account service whose discovery gives the answer.
AddAccountScreen *addPage(ScreenContext &context, std::optional<DiscoveredSettings> found = std::nullopt)
{
    // The service is built before UiServices because UiServices takes it by reference, and both
    // are parented to the window so they live exactly as long as the screen.
    test::SampleData &data = context.data;
    auto *service = new AccountService(
        data.temp.store(), data.credentials, data.sender,
        {data.server->factory(), {}, std::make_shared<FixedDiscovery>(std::move(found)), {}},
        &context.window);
    auto *services = new UiServices(*data.settings, data.temp.store(), *service, data.authenticator,
                                    data.engine, data.actions, data.selection, data.mailbox,
                                    &context.window);
    // The services are attached to host, and the page is then placed inside host rather than
    // straight into the window.
    auto *host = new QWidget;
    auto *column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    services->provideTo(host);
    auto *page = new AddAccountScreen;
    // Each builder names its page "screen" the same way, for editPage and the compose screens too.
    page->setObjectName(QStringLiteral("screen"));
    column->addWidget(page);
    fill(context.window)->addWidget(host);
    return page;
}

// Clicks the first button with this object name anywhere under root; if none exists nothing
// happens, so a renamed button leaves the screen silently at an earlier step.
void press(QWidget *root, const char *key)
{
    if (auto *button = root->findChild<QAbstractButton *>(QString::fromLatin1(key)))
        button->click();
}

// Clicks the named button inside every widget called underKey, which limits the click to one step
// when several steps may hold a button of the same name; with two matching steps it clicks twice.
void press(QWidget *root, const char *key, const char *underKey)
{
    for (QWidget *step : root->findChildren<QWidget *>(QString::fromLatin1(underKey))) {
        if (auto *button = step->findChild<QAbstractButton *>(QString::fromLatin1(key)))
            button->click();
    }
}

// Sets the text directly, without key events; a missing field is skipped without notice.
void typeInto(QWidget *root, const char *key, const QString &text)
{
    if (auto *edit = root->findChild<QLineEdit *>(QString::fromLatin1(key)))
        edit->setText(text);
}

// Ready only once an add page exists and has finished its work, so the screenshot shows the
// outcome of the connect rather than a spinner.
bool idle(ScreenContext &context)
{
    auto *page = context.window.findChild<AddAccountScreen *>();
    return page && !page->isBusy();
}

bool editIdle(ScreenContext &context)
{
    auto *page = context.window.findChild<AccountEditScreen *>();
    return page && !page->isBusy();
}

// True as soon as any dialog under the window is visible, used for the removal question.
bool dialogOpen(ScreenContext &context)
{
    for (QDialog *dialog : context.window.findChildren<QDialog *>()) {
        if (dialog->isVisible())
            return true;
    }
    return false;
}

// The edit page always shows the sample account of Anna.
AccountEditScreen *editPage(ScreenContext &context)
{
    auto *page = new AccountEditScreen(context.data.anna);
    page->setObjectName(QStringLiteral("screen"));
    fill(context.window)->addWidget(page);
    return page;
}

// Runs once at static initialisation so every screen below is in the registry before any test asks
// for it; the bool itself is not read.
const bool registered = [] {
    ScreenRegistry::add({
        .name = QStringLiteral("account.pick"),
        .height = 900,
        .build = [](ScreenContext &context) { addPage(context); },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("account.gmail"),
        .height = 860,
        .build =
            [](ScreenContext &context) {
                AddAccountScreen *page = addPage(context);
                press(page, "provider-gmail");
            },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("account.yandex"),
        .height = 900,
        .build =
            [](ScreenContext &context) {
                AddAccountScreen *page = addPage(context);
                press(page, "provider-yandex");
            },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("account.soon"),
        .height = 640,
        .build =
            [](ScreenContext &context) {
                AddAccountScreen *page = addPage(context);
                press(page, "provider-outlook");
            },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("account.form.error"),
        .height = 820,
        .build =
            [](ScreenContext &context) {
                // The next connect fails with authFailed, so pressing Connect on the form produces
                // the failed-login state; idle then waits until the page is no longer busy.
                context.data.online();
                context.data.server->failNext(QStringLiteral("connect"),
                                              MailException(MailErrorKind::authFailed));
                AddAccountScreen *page = addPage(context);
                press(page, "provider-gmail");
                press(page, "instructionNext");
                typeInto(page, "accountEmail", QStringLiteral("anna.berg@gmail.com"));
                typeInto(page, "accountPassword", QStringLiteral("wrong password"));
                press(page, "accountConnect", "accountStepForm");
            },
        .ready = idle,
    });
    ScreenRegistry::add({
        .name = QStringLiteral("account.manual.insecure"),
        .height = 1180,
        .build =
            [](ScreenContext &context) {
                // Discovery answers with IMAP on 993 with SSL and SMTP on 587 with STARTTLS, and
                // the page then moves to the manual step; readiness checks only the step, not
                // whether the page is busy.
                AddAccountScreen *page = addPage(
                    context, DiscoveredSettings{ServerConfig{"imap.hoster.example", 993, Security::ssl},
                                                ServerConfig{"smtp.hoster.example", 587, Security::starttls},
                                                true});
                press(page, "provider-other");
                press(page, "instructionNext");
                typeInto(page, "accountEmail", QStringLiteral("lena@vogel-familie.de"));
                typeInto(page, "accountPassword", QStringLiteral("secret"));
                press(page, "accountConnect", "accountStepForm");
            },
        .ready = [](ScreenContext &context) {
            auto *page = context.window.findChild<AddAccountScreen *>();
            return page && page->step() == AddAccountScreen::Step::manual;
        },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("account.manual.notfound"),
        .height = 1120,
        .build =
            [](ScreenContext &context) {
                // No discovery answer is given, so discovery finds nothing; readiness waits for
                // the manual step and for the page to stop being busy.
                AddAccountScreen *page = addPage(context);
                press(page, "provider-other");
                press(page, "instructionNext");
                typeInto(page, "accountEmail", QStringLiteral("lena@vogel-familie.de"));
                typeInto(page, "accountPassword", QStringLiteral("secret"));
                press(page, "accountConnect", "accountStepForm");
            },
        .ready = [](ScreenContext &context) {
            auto *page = context.window.findChild<AddAccountScreen *>();
            return page && page->step() == AddAccountScreen::Step::manual && !page->isBusy();
        },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("account.edit.saved"),
        .height = 760,
        .build =
            [](ScreenContext &context) {
                // The signature is added to the settings before the page is built.
                context.data.settings->addSignature(QStringLiteral("Work"), QStringLiteral("Anna Berg\nBerg & Partner"));
                AccountEditScreen *page = editPage(context);
                typeInto(page, "accountDisplayName", QStringLiteral("Anna Berg (Work)"));
                press(page, "accountSave");
            },
        .ready = [](ScreenContext &context) {
            // The save is only finished once the page is idle and the accountSaved widget exists.
            return editIdle(context) && context.window.findChild<QWidget *>(QStringLiteral("accountSaved"));
        },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("account.edit.error"),
        .height = 820,
        .build =
            [](ScreenContext &context) {
                context.data.online();
                // The connect made for the new password fails with authFailed, and readiness waits
                // for the error's retry control to appear.
                context.data.server->failNext(QStringLiteral("connect"),
                                              MailException(MailErrorKind::authFailed));
                AccountEditScreen *page = editPage(context);
                typeInto(page, "accountNewPassword", QStringLiteral("new password"));
                press(page, "accountSave");
            },
        .ready = [](ScreenContext &context) {
            return editIdle(context) && context.window.findChild<QWidget *>(QStringLiteral("mailError.retry"));
        },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("account.edit.remove"),
        .height = 720,
        .build =
            [](ScreenContext &context) {
                AccountEditScreen *page = editPage(context);
                // Pressing remove opens the question as a dialog, and dialogOpen waits for it to
                // become visible.
                press(page, "accountRemove");
            },
        .ready = dialogOpen,
    });
    return true;
}();

} // namespace

} // namespace pelnor::screens
