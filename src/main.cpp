// Entry point of the application module: the runner loads this library from its data folder and
// hands over its application object and host window.
#include "app/app_entry.h"
#include "app/pelnor_host.h"
#include "app/theme/app_fonts.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

struct Module {
    QMainWindow *window = nullptr;
};

void quitModule(void *)
{
    QCoreApplication::exit(0);
}

void finishModule(void *context)
{
    auto *module = static_cast<Module *>(context);
    delete module->window;
    delete module;
}

} // namespace

extern "C" Q_DECL_EXPORT int pelnor_app_main(const PelnorHost *host, PelnorModule *module)
{
    if (!host || host->version != PELNOR_HOST_VERSION || host->size < sizeof(PelnorHost) ||
        !host->window || !module || module->size < sizeof(PelnorModule))
        return 1;
    pelnor::registerAppFonts();

    auto *state = new Module;
    auto *layout = new QVBoxLayout(host->window);
    layout->setContentsMargins(0, 0, 0, 0);
    state->window = new QMainWindow(host->window, Qt::Widget);
    pelnor::prepareMainWindow(*state->window);
    layout->addWidget(state->window);

    module->moduleContext = state;
    module->quit = &quitModule;
    module->finish = &finishModule;
    void *hostContext = host->hostContext;
    auto started = host->started;
    QTimer::singleShot(0, [started, hostContext] { started(hostContext, 1); });
    return 0;
}
