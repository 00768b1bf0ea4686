// Entry point of the application module; the runner loads this library from its data folder
// and hands over the process.
#include <QApplication>
#include <QMainWindow>

#include "app/app_entry.h"

extern "C" Q_DECL_EXPORT int pelnor_app_main(int argc, char **argv)
{
    return pelnor::runApp(argc, argv);
}
