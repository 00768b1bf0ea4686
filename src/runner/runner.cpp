#include "runner/runner.h"

#include "app/pelnor_host.h"
#include "common/product.h"
#include "runner/runner_platform.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QMargins>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <vector>

namespace pelnor {

namespace {

constexpr QPoint kWindowOrigin{10, 10};
constexpr QSize kWindowSize{1200, 780};

// What the module's callbacks reach through the host context.
struct HostState {
    QWidget *window = nullptr;
    bool minimized = false;
    PelnorModule module{};
    bool started = false;
    bool failed = false;
    bool quitting = false;
};

void reportStarted(void *context, int ok)
{
    auto *state = static_cast<HostState *>(context);
    if (state->started || state->failed)
        return;
    if (!ok) {
        state->failed = true;
        // Queued: the report may come before the loop runs, where exit() would be lost.
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
        return;
    }
    state->started = true;
    if (!state->minimized)
        state->window->show();
}

// Outside requests to end (signal, quit message, the window closed) take the module's exit path,
// which keeps its settings and closes its store; before its start there is nothing to keep.
void routeQuit(HostState &state)
{
    if (state.quitting)
        return;
    state.quitting = true;
    if (state.started && state.module.quit)
        state.module.quit(state.module.moduleContext);
    else
        QCoreApplication::exit(0);
}

// Restored from minimised into the state it had (maximised stays maximised), else shown.
void showAndRaise(QWidget &window)
{
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

void complain(const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", kProductName, qPrintable(text));
}

} // namespace

bool startsMinimized(const QByteArray &rawCommandLine)
{
    return rawCommandLine.contains("--minimized");
}

QString moduleFile(const QString &programDir)
{
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("data/app.dll");
#else
    const QString name = QStringLiteral("data/app.so");
#endif
    return QDir(programDir).filePath(name);
}

void prepareHostWindow(RunnerPlatform &platform, QWidget &window)
{
    window.setObjectName(QStringLiteral("runner.window"));
    window.setWindowTitle(QString::fromLatin1(kProductName));
    // A native window now, so that its frame is known and its title bar can be themed.
    window.winId();
    const QMargins frame = window.windowHandle() ? window.windowHandle()->frameMargins()
                                                 : QMargins();
    window.move(kWindowOrigin);
    window.resize(kWindowSize.shrunkBy(frame));
    platform.placeWindow(window);
    platform.applyTitleBarTheme(&window);
}

int runModule(RunnerPlatform &platform, QWidget &window, const QString &modulePath)
{
    QLibrary library(modulePath);
    if (!library.load()) {
        complain(library.errorString());
        return 1;
    }
    auto entry = reinterpret_cast<PelnorAppMain>(library.resolve(PELNOR_APP_MAIN_SYMBOL));
    if (!entry) {
        complain(QStringLiteral("%1 has no %2").arg(modulePath, QLatin1String(PELNOR_APP_MAIN_SYMBOL)));
        return 1;
    }

    const QByteArray raw = platform.rawCommandLine();
    const QList<QByteArray> arguments = platform.entryArguments();
    std::vector<const char *> argumentTexts;
    for (const QByteArray &argument : arguments)
        argumentTexts.push_back(argument.constData());
    argumentTexts.push_back(nullptr);

    HostState state;
    state.window = &window;
    state.minimized = startsMinimized(raw);
    state.module.size = sizeof(PelnorModule);

    PelnorHost host{};
    host.size = sizeof(PelnorHost);
    host.version = PELNOR_HOST_VERSION;
    host.window = &window;
    host.rawCommandLine = raw.constData();
    host.argumentCount = int(arguments.size());
    host.arguments = argumentTexts.data();
    host.hostContext = &state;
    host.started = &reportStarted;

    platform.setQuitHandler([&state] { routeQuit(state); });
    platform.setActivationHandler([&window] { showAndRaise(window); });
    // Closing the window ends the program the same way; a module that keeps running hidden
    // (in the tray) hides the window instead of closing it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const QMetaObject::Connection lastClosed = QObject::connect(
        qApp, &QGuiApplication::lastWindowClosed, qApp, [&state] { routeQuit(state); });

    int code = 1;
    if (entry(&host, &state.module) != 0) {
        complain(QStringLiteral("the application module did not start"));
    } else {
        code = state.failed ? 1 : QCoreApplication::exec();
        if (state.failed)
            code = 1;
        if (state.module.finish)
            state.module.finish(state.module.moduleContext);
    }
    QObject::disconnect(lastClosed);
    platform.setQuitHandler({});
    platform.setActivationHandler({});
    // The module stays loaded: objects it made may still run code of it until the process ends.
    return code;
}

int runnerMain(int &argc, char **argv, RunnerPlatform &platform)
{
    const InstanceClaim claim = claimInstance(platform);
    if (!claim.proceed)
        return 0;
    return runClaimed(argc, argv, platform, claim);
}

int runClaimed(int &argc, char **argv, RunnerPlatform &platform, InstanceClaim claim)
{
    platform.attachDebugConsole();
    platform.beginCom();

    // Qt reads it once, at the first picture it loads: an image named by a mail must never make it
    // look for an "@2x" twin beside a local file.
    qputenv("QT_HIGHDPI_DISABLE_2X_IMAGE_LOADING", "1");

    // Set before the module loads: they name the per-user data folder.
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganizationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(kProductName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kProductVersion));

    int code = 1;
    {
        QApplication app(argc, argv);
        {
            QWidget window;
            prepareHostWindow(platform, window);
            code = runModule(platform, window, moduleFile(QCoreApplication::applicationDirPath()));
        }
        if (claim.held)
            platform.releaseInstance();
    }
    platform.endCom();
    return code;
}

} // namespace pelnor
