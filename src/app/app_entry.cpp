#include "app/app_entry.h"

#include "app/app_start.h"
#include "app/pelnor_host.h"
#include "app/theme/app_fonts.h"
#include "common/product.h"

#include <QApplication>
#include <QMainWindow>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <unistd.h>
#endif

namespace pelnor {

void nameApplication()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(kProductName));
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganizationName));
}

void prepareMainWindow(QMainWindow &window)
{
    window.setObjectName(QStringLiteral("main.window"));
    window.setWindowTitle(QString::fromLatin1(kProductName));
}

namespace {

#ifdef Q_OS_UNIX
int g_termPipe[2] = {-1, -1};

void onTerm(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_termPipe[1], &byte, 1);
}
#endif

} // namespace

// A host of its own for the module, for as long as the runner loads the module the old way.
int runApp(int argc, char **argv)
{
    QApplication app(argc, argv);
    nameApplication();

    QMainWindow window;
    prepareMainWindow(window);
    window.resize(1200, 780);
    bool minimized = false;
    for (int i = 1; i < argc; ++i)
        minimized = minimized || QByteArray(argv[i]) == "--minimized";

    struct Outcome {
        QMainWindow *window;
        bool minimized;
    } outcome{&window, minimized};
    PelnorHost host{};
    host.size = sizeof(PelnorHost);
    host.version = PELNOR_HOST_VERSION;
    host.window = &window;
    host.rawCommandLine = "";
    host.hostContext = &outcome;
    host.started = [](void *context, int ok) {
        auto *seen = static_cast<Outcome *>(context);
        if (!ok)
            QCoreApplication::exit(1);
        else if (!seen->minimized)
            seen->window->show();
    };
    PelnorModule module{};
    module.size = sizeof(PelnorModule);
    if (startApp(host, module) != 0)
        return 1;
#ifdef Q_OS_UNIX
    // SIGTERM asks for the orderly exit, as the runner's quit request does.
    std::unique_ptr<QSocketNotifier> termNotifier;
    if (::pipe(g_termPipe) == 0) {
        termNotifier = std::make_unique<QSocketNotifier>(g_termPipe[0], QSocketNotifier::Read);
        QObject::connect(termNotifier.get(), &QSocketNotifier::activated, [&module]() {
            char byte;
            [[maybe_unused]] const ssize_t got = ::read(g_termPipe[0], &byte, 1);
            if (module.quit)
                module.quit(module.moduleContext);
        });
        std::signal(SIGTERM, onTerm);
    }
#endif
    const int code = app.exec();
    if (module.finish)
        module.finish(module.moduleContext);
    return code;
}

} // namespace pelnor
