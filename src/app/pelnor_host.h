/* The contract between the runner (which owns the process, the application object and the host
 * window) and the application module it loads from its data folder. Both sides are built from
 * this one header and link the same Qt libraries, so the window crosses as a QWidget pointer. */
#ifndef PELNOR_HOST_H
#define PELNOR_HOST_H

#include <stdint.h>

#ifdef __cplusplus
class QWidget;
typedef QWidget PelnorHostWindow;
extern "C" {
#else
typedef void PelnorHostWindow;
#endif

/* Raised on every change a side cannot read safely; the module refuses any other version. */
#define PELNOR_HOST_VERSION 1

typedef struct PelnorHost {
    uint32_t size;    /* sizeof(PelnorHost) as the runner was built */
    uint32_t version; /* PELNOR_HOST_VERSION */
    /* Hidden, titled and sized by the runner; the module fills it and never shows it. */
    PelnorHostWindow *window;
    /* The command line as one UTF-8 text (argv joined with blanks where the system keeps no
     * single line). */
    const char *rawCommandLine;
    /* The arguments after the program path, each UTF-8; one that could not be converted is "". */
    int argumentCount;
    const char *const *arguments;
    /* The module reports the end of its start once, from the event loop: ok 0 means the start
     * failed (the user has been told) and the runner ends with exit code 1. */
    void *hostContext;
    void (*started)(void *hostContext, int ok);
} PelnorHost;

typedef struct PelnorModule {
    uint32_t size; /* sizeof(PelnorModule) as the runner was built; the module checks it */
    void *moduleContext;
    /* The module's exit path (settings written, live sessions stopped, store closed); it ends
     * the event loop with code 0 when done. Called from the event loop, at most once. */
    void (*quit)(void *moduleContext);
    /* After the event loop has returned, before the application object is destroyed: the
     * module destroys everything it built. */
    void (*finish)(void *moduleContext);
} PelnorModule;

/* Called inside the runner's event-loop thread with the application object alive and before
 * the loop runs. Fills `module` and returns 0 when the start is under way (its outcome comes
 * through `started`), non-zero when it failed at once. */
typedef int (*PelnorAppMain)(const PelnorHost *host, PelnorModule *module);

#define PELNOR_APP_MAIN_SYMBOL "pelnor_app_main"

#ifdef __cplusplus
}
#endif

#endif
