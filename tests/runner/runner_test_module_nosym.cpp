// A library that loads but has no entry point.
#include <QtGlobal>

extern "C" Q_DECL_EXPORT int pelnor_something_else()
{
    return 0;
}
