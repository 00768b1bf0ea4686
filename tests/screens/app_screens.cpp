// Screen states of the application frame: the window at first start (the home page inside the
// message shortcuts) and the box of a start that failed.

#include "app/app_start.h"
#include "app/qt_texts.h"
#include "l10n/l10n.h"
#include "screens/screen_registry.h"
#include "ui/common/page_stack.h"
#include "ui/theme/app_theme.h"

#include <QDialog>
#include <QVBoxLayout>

namespace pelnor::screens {

namespace {

// True once any dialog under the window is visible; the start-error box is made by
// makeStartErrorBox and checked this way.
bool boxOpen(ScreenContext &context)
{
    for (QDialog *dialog : context.window.findChildren<QDialog *>()) {
        if (dialog->isVisible())
            return true;
    }
    return false;
}

const bool registered = [] {
    ScreenRegistry::add({
        .name = QStringLiteral("app.firstStart"),
        .height = 780,
        .build =
            [](ScreenContext &context) {
                // The window background takes the theme colour, so the space around the empty home
                // page matches the app.
                QPalette p = context.window.palette();
                p.setColor(QPalette::Window, QColor::fromRgba(theme::kBackground));
                context.window.setPalette(p);
                auto *column = new QVBoxLayout(&context.window);
                column->setContentsMargins(0, 0, 0, 0);
                // A page stack whose root is a bare widget named app.home.
                auto *pages = new PageStack;
                auto *home = new QWidget;
                home->setObjectName(QStringLiteral("app.home"));
                pages->setRoot(home);
                column->addWidget(pages);
            },
    });
    ScreenRegistry::add({
        .name = QStringLiteral("app.startError"),
        .height = 420,
        .widths = {760},
        .build =
            [](ScreenContext &context) {
                // Qt's own texts switch to the screen's language before the box is made, so its
                // buttons match the message.
                useQtTexts(QLocale(context.language));
                const QString path =
                    QStringLiteral("/home/anna/.local/share/Pelnor/PelnorMail/mail.db");
                QWidget *box = makeStartErrorBox(
                    startErrorText(L10n::current(), StartFailure::database, path), &context.window);
                // The box is made non-modal and only shown, so build returns at once and boxOpen
                // can see it visible.
                box->setWindowModality(Qt::NonModal);
                box->show();
            },
        .ready = boxOpen,
    });
    return true;
}();

} // namespace

} // namespace pelnor::screens
