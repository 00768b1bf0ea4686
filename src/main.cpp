// Entry point of the application module: the runner loads this library from its data folder and
// hands over its application object and host window.
#include "app/app_start.h"
#include "app/pelnor_host.h"

extern "C" Q_DECL_EXPORT int pelnor_app_main(const PelnorHost *host, PelnorModule *module)
{
    if (!host || !module)
        return 1;
    return pelnor::startApp(*host, *module);
}
