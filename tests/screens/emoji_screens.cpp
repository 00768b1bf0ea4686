// Screen states of the emoji panel: the dialog on wide windows and the sheet on narrow ones, on
// each of the five tabs.

#include "screens/screen_registry.h"
#include "ui/compose/emoji_panel.h"

#include <QTabBar>

namespace pelnor::screens {

namespace {

const bool registered = [] {
    for (int tab = 0; tab < 5; ++tab) {
        ScreenRegistry::add({
            .name = QStringLiteral("emoji.tab%1").arg(tab + 1),
            .height = 520,
            .widths = {760, 420},
            .build =
                [tab](ScreenContext &context) {
                    QCoro::Task<void> shown = showEmojiPanel(&context.window, [](const QString &) {});
                    Q_UNUSED(shown);
                    if (auto *tabs = context.window.findChild<QTabBar *>(QStringLiteral("compose.emoji.tabs")))
                        tabs->setCurrentIndex(tab);
                },
        });
    }
    return true;
}();

} // namespace

} // namespace pelnor::screens
