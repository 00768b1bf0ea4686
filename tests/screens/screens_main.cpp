// The screen-capture program: renders every named state (or those whose name starts with the
// argument) at each width in four languages to PNG files, over the sample mailbox with no network.
//
//     pelnor_screens [NAME] [--out DIR]      capture
//     pelnor_screens --show NAME [--lang L]  open the state's window to try it by hand

#include "app/theme/app_fonts.h"
#include "app/theme/app_theme.h"
#include "common/product.h"
#include "l10n/l10n.h"
#include "screens/screen_registry.h"
#include "ui/common/page_stack.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QPainter>
#include <QTextStream>
#include <QToolTip>

#include <cstdio>
#include <memory>

using namespace pelnor;
using namespace pelnor::screens;

namespace {

const QStringList kLanguages = {QStringLiteral("en"), QStringLiteral("de"), QStringLiteral("ru"),
                                QStringLiteral("zh")};

void settle(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The window with every dialog that belongs to it drawn over it, behind a scrim as on screen.
QImage capture(QWidget &window)
{
    QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QPainter painter(&shot);
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(top);
        if (!dialog || !dialog->isVisible() || dialog->parentWidget() != &window)
            continue;
        painter.fillRect(shot.rect(), QColor(24, 43, 58, 90));
        const QPoint at = dialog->geometry().topLeft() - window.geometry().topLeft();
        painter.drawPixmap(at, dialog->grab());
    }
    // Menus of the window and a tooltip shown over it, as on screen.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        const bool popup = top->windowType() == Qt::Popup && top->parentWidget()
                           && top->parentWidget()->window() == &window;
        if (!top->isVisible() || !(popup || top->windowType() == Qt::ToolTip))
            continue;
        painter.drawPixmap(top->geometry().topLeft() - window.geometry().topLeft(), top->grab());
    }
    return shot;
}

void centreDialogs(QWidget &window)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(top);
        if (!dialog || !dialog->isVisible() || dialog->parentWidget() != &window)
            continue;
        dialog->adjustSize();
        const QSize size = dialog->size().boundedTo(window.size() - QSize(16, 16));
        dialog->resize(size);
        dialog->move(window.geometry().center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

struct Run {
    std::unique_ptr<test::SampleData> data;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<ScreenContext> context;
};

Run open(const ScreenState &state, const QString &language, int width)
{
    L10n::use(QLocale(language));
    Run run;
    run.data = std::make_unique<test::SampleData>(state.sample);
    run.window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    run.window->setObjectName(QStringLiteral("screens.window"));
    run.window->setAutoFillBackground(true);
    run.window->setGeometry(0, 0, width, state.height);
    run.data->services.provideTo(run.window.get());
    run.context = std::make_unique<ScreenContext>(ScreenContext{*run.data, *run.window, language, width});
    state.build(*run.context);
    run.window->show();
    return run;
}

void close(Run &run)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(top); dialog && dialog->parentWidget() == run.window.get())
            dialog->reject();
    }
    QToolTip::hideText();
    settle(20);
    run.window.reset();
    settle(20);
    run.context.reset();
    run.data.reset();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(kProductName));
    registerAppFonts();
    AppTheme::light().apply(app);
    PageStack::setAnimationsEnabled(false);

    QString filter;
    QString show;
    QString showLanguage = QStringLiteral("en");
    QString out = QStringLiteral("build/screens");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--out") && i + 1 < args.size())
            out = args[++i];
        else if (args[i] == QLatin1String("--show") && i + 1 < args.size())
            show = args[++i];
        else if (args[i] == QLatin1String("--lang") && i + 1 < args.size())
            showLanguage = args[++i];
        else
            filter = args[i];
    }

    QTextStream err(stderr);
    if (!show.isEmpty()) {
        for (const ScreenState &state : ScreenRegistry::all()) {
            if (state.name != show)
                continue;
            Run run = open(state, showLanguage, state.widths.value(0, 1200));
            run.window->setWindowFlags(Qt::Window);
            run.window->show();
            const int code = app.exec();
            close(run);
            return code;
        }
        err << "no state " << show << Qt::endl;
        return 2;
    }

    QDir().mkpath(out);
    int written = 0;
    int failed = 0;
    for (const ScreenState &state : ScreenRegistry::all()) {
        if (!filter.isEmpty() && !state.name.startsWith(filter))
            continue;
        for (const QString &language : kLanguages) {
            for (int width : state.widths) {
                Run run = open(state, language, width);
                QDeadlineTimer guard(5000);
                settle(60);
                while (state.ready && !state.ready(*run.context) && !guard.hasExpired())
                    settle(20);
                if (state.ready && !state.ready(*run.context)) {
                    err << state.name << " " << language << " " << width << ": not ready" << Qt::endl;
                    ++failed;
                }
                centreDialogs(*run.window);
                settle(60);
                const QString file = QStringLiteral("%1/%2-%3-%4.png").arg(out, state.name).arg(width).arg(language);
                if (!capture(*run.window).save(file)) {
                    err << "could not write " << file << Qt::endl;
                    ++failed;
                } else {
                    ++written;
                }
                close(run);
            }
        }
    }
    err << written << " screens written to " << out << Qt::endl;
    return failed == 0 && written > 0 ? 0 : 1;
}
