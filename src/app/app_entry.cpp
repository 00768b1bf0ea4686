#include "app/app_entry.h"

#include "app/app_start.h"
#include "app/pelnor_host.h"
#include "app/theme/app_fonts.h"
#include "common/product.h"

#include <QApplication>
#include <QMainWindow>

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
    const int code = app.exec();
    if (module.finish)
        module.finish(module.moduleContext);
    return code;
}

} // namespace pelnor
