// Screen states of the settings page (top, bottom, the own-minutes row with its error, the
// signatures with a default and without any, the signature dialog, the delete confirmation) and
// the about page.

#include "screens/screen_registry.h"
#include "settings/app_settings.h"
#include "ui/context/ui_services.h"
#include "ui/settings/about_screen.h"
#include "ui/settings/settings_screen.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <type_traits>

namespace pelnor::screens {

namespace {

// Creates the page as the window's only content; if constexpr picks the constructor at compile
// time, so a page that takes (UiServices &, QWidget *) gets the services found for the window, and
// any other page gets only the window as parent.
template<typename Page>
Page *place(ScreenContext &context)
{
    // Giving the window as parent installs this column as the window's layout, so place must run
    // at most once per window.
    auto *column = new QVBoxLayout(&context.window);
    column->setContentsMargins(0, 0, 0, 0);
    Page *page = nullptr;
    if constexpr (std::is_constructible_v<Page, UiServices &, QWidget *>)
        page = new Page(UiServices::of(&context.window), &context.window);
    else
        page = new Page(&context.window);
    page->setObjectName(QStringLiteral("screen"));
    column->addWidget(page);
    return page;
}

// Two signatures for the signature states: the first has a name in three scripts, a four-line body
// and passes true; the second has an empty name and a two-line Cyrillic body.
void addSignatures(AppSettings &settings)
{
    settings.addSignature(QStringLiteral("Arbeit / Work / Работа"),
                          QStringLiteral("Anna Berg\nProjektleitung · Pelnor GmbH\n"
                                         "Telefon +49 30 1234 5678\nwww.example.org"),
                          true);
    settings.addSignature(QString(), QStringLiteral("С уважением,\nАнна"));
}

// findChildren searches the whole tree below the window, so one visible QDialog anywhere makes the
// state ready.
bool dialogOpen(ScreenContext &context)
{
    for (QDialog *dialog : context.window.findChildren<QDialog *>()) {
        if (dialog->isVisible())
            return true;
    }
    return false;
}

// Scrolls the page so that the widget with the key is in view (the bottom when none); ready
// once the layout has settled there.
std::function<bool(ScreenContext &)> scrolledTo(QString key)
{
    return [key](ScreenContext &context) {
        auto *page = context.window.findChild<SettingsScreen *>();
        // Not ready while the page is missing or hidden, so no scrolling is tried before the page
        // is shown.
        if (!page || !page->isVisible())
            return false;
        QScrollBar *bar = page->scrollArea()->verticalScrollBar();
        // No key means the bottom. The bar is set to its maximum on every poll, and the state is
        // ready only when that maximum is above zero and reached. A bar whose range is still 0
        // keeps the state waiting.
        if (key.isEmpty()) {
            bar->setValue(bar->maximum());
            return bar->maximum() > 0 && bar->value() == bar->maximum();
        }
        QWidget *target = page->findChild<QWidget *>(key);
        // When no widget has the key, the state counts as ready at once, without scrolling.
        if (!target)
            return true;
        // Margins of 0 and 24 keep the target that far inside the viewport's edges; ready once the
        // bar has any range at all.
        page->scrollArea()->ensureWidgetVisible(target, 0, 24);
        return bar->maximum() > 0;
    };
}

// Clicks the button with that object name; does nothing when none is found.
void click(ScreenContext &context, const QString &key)
{
    if (auto *button = context.window.findChild<QAbstractButton *>(key))
        button->click();
}

// Runs during static initialisation, so every settings screen is in the registry before any
// capture is built; the flag itself is not read.
const bool registered = [] {
    ScreenRegistry::add({
        .name = QStringLiteral("settings.top"),
        .height = 760,
        .build = [](ScreenContext &context) { place<SettingsScreen>(context); },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("settings.bottom"),
        .height = 760,
        .build =
            [](ScreenContext &context) {
                // Signatures go into the settings before the page is built, so the page shows them
                // from the start.
                addSignatures(*context.data.settings);
                place<SettingsScreen>(context);
            },
        .ready = scrolledTo({}),
    });
    // The language drop-down, open.
    ScreenRegistry::add({
        .name = QStringLiteral("settings.languagePopup"),
        .height = 760,
        .widths = {1200, 420},
        .build = [](ScreenContext &context) { place<SettingsScreen>(context); },
        .ready =
            [](ScreenContext &context) {
                auto *box = context.window.findChild<QComboBox *>(QStringLiteral("settings.language"));
                if (!box || !box->isVisible())
                    return false;
                // showPopup runs only while the list is hidden, so later polls don't reopen it;
                // ready once the list view is visible.
                if (!box->view()->isVisible())
                    box->showPopup();
                return box->view()->isVisible();
            },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("settings.customError"),
        .height = 560,
        .build =
            [](ScreenContext &context) {
                // A custom interval of 45 is selected first. Then 2000 is typed into the custom
                // field and Apply is clicked, which leaves the row showing the error this state
                // captures.
                context.data.settings->setInterval(CheckInterval::custom(45));
                place<SettingsScreen>(context);
                auto *field = context.window.findChild<QLineEdit *>(
                    QStringLiteral("settings.interval.customField"));
                field->setText(QStringLiteral("2000"));
                click(context, QStringLiteral("settings.interval.customApply"));
            },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("settings.signatures"),
        .height = 560,
        .build =
            [](ScreenContext &context) {
                addSignatures(*context.data.settings);
                place<SettingsScreen>(context);
            },
        .ready = scrolledTo(QStringLiteral("signatures.add")),
    });
    ScreenRegistry::add({
        .name = QStringLiteral("settings.noSignatures"),
        .height = 560,
        .build = [](ScreenContext &context) { place<SettingsScreen>(context); },
        .ready = scrolledTo(QStringLiteral("signatures.add")),
    });
    ScreenRegistry::add({
        .name = QStringLiteral("settings.signatureDialog"),
        .height = 640,
        .build =
            [](ScreenContext &context) {
                addSignatures(*context.data.settings);
                place<SettingsScreen>(context);
                // first() needs a non-empty list, which addSignatures has just ensured; the
                // button's key is the prefix followed by that signature's id.
                const MailSignature first = context.data.settings->signatures().first();
                click(context, QStringLiteral("signatures.edit.") + first.id());
            },
        .ready = dialogOpen,
    });
    ScreenRegistry::add({
        .name = QStringLiteral("settings.deleteSignature"),
        .height = 480,
        .build =
            [](ScreenContext &context) {
                addSignatures(*context.data.settings);
                place<SettingsScreen>(context);
                const MailSignature first = context.data.settings->signatures().first();
                // The same steps as the dialog state, but through the delete button; dialogOpen
                // then waits for the confirmation.
                click(context, QStringLiteral("signatures.delete.") + first.id());
            },
        .ready = dialogOpen,
    });
    ScreenRegistry::add({
        .name = QStringLiteral("about"),
        .height = 640,
        .build = [](ScreenContext &context) { place<AboutScreen>(context); },
    });
    return true;
}();

} // namespace

} // namespace pelnor::screens
