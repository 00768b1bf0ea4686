// A stand-in for the application module: records what the runner hands it, line by line, in the
// file named by PELNOR_TEST_MODULE_LOG. PELNOR_TEST_MODULE_START chooses its start: "ok"
// (default), "fail" (reports a failed start), "never" (never reports); the module refuses a
// host whose version is not PELNOR_TEST_MODULE_VERSION (default: its own).
#include "app/pelnor_host.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>

namespace {

void record(const QByteArray &line)
{
    QFile log(qEnvironmentVariable("PELNOR_TEST_MODULE_LOG"));
    if (log.open(QIODevice::Append))
        log.write(line + '\n');
}

void quitModule(void *)
{
    record("quit");
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
}

void finishModule(void *)
{
    record("finish");
}

} // namespace

extern "C" Q_DECL_EXPORT int pelnor_app_main(const PelnorHost *host, PelnorModule *module)
{
    const int expected = qEnvironmentVariableIsSet("PELNOR_TEST_MODULE_VERSION")
                             ? qEnvironmentVariableIntValue("PELNOR_TEST_MODULE_VERSION")
                             : PELNOR_HOST_VERSION;
    if (host->version != uint32_t(expected) || host->size < sizeof(PelnorHost)) {
        record("refused");
        return 1;
    }
    record("raw " + QByteArray(host->rawCommandLine));
    for (int i = 0; i < host->argumentCount; ++i)
        record("arg " + QByteArray(host->arguments[i]));
    record("title " + host->window->windowTitle().toUtf8());
    module->quit = &quitModule;
    module->finish = &finishModule;

    const QByteArray start = qgetenv("PELNOR_TEST_MODULE_START");
    if (start == "never")
        return 0;
    QWidget *window = host->window;
    auto started = host->started;
    void *context = host->hostContext;
    const bool ok = start != "fail";
    QTimer::singleShot(0, [=] {
        started(context, ok ? 1 : 0);
        record(ok ? "started" : "start failed");
        // What the runner made of the report, seen on the next turn of the loop.
        QTimer::singleShot(0, [window] { record(window->isVisible() ? "visible 1" : "visible 0"); });
    });
    return 0;
}
