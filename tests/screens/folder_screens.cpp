// Screen states of the folder panel: both sample accounts, one collapsed with an error box, and
// a folder selected; as wide as the panel stands in the window and as the drawer.

#include "screens/screen_registry.h"
#include "settings/app_settings.h"
#include "support/sync_wait.h"
#include "sync/mailbox_service.h"
#include "ui/context/ui_services.h"
#include "ui/folders/folder_panel.h"

#include <QVBoxLayout>

namespace pelnor::screens {

namespace {

FolderPanel *panelIn(ScreenContext &context)
{
    auto *column = new QVBoxLayout(&context.window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *panel = new FolderPanel(UiServices::of(&context.window), &context.window);
    column->addWidget(panel);
    return panel;
}

const bool registered = [] {
    ScreenRegistry::add({
        .name = QStringLiteral("folders.panel"),
        .height = 760,
        .widths = {264, 320},
        .build =
            [](ScreenContext &context) {
                test::syncWait(context.data.mailbox.select(
                    context.data.folder(context.data.anna, QStringLiteral("Projects"))));
                panelIn(context);
            },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("folders.collapsedWithError"),
        .height = 560,
        .widths = {264, 320},
        .build =
            [](ScreenContext &context) {
                test::SampleData &data = context.data;
                data.authenticator.failure = MailException(MailErrorKind::authFailed);
                test::syncWait(data.mailbox.syncAccount(data.anna));
                data.authenticator.failure.reset();
                data.settings->toggleAccountCollapsed(data.anna.id);
                panelIn(context);
            },
    });
    return true;
}();

} // namespace

} // namespace pelnor::screens
