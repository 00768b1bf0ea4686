/* iconv for the Windows build: GMime needs the POSIX calls, and Windows has none. They are
   answered by GLib's converter, which on Windows is its own built-in table over the system's code
   pages (the same GLib that GMime links anyway). */
#ifndef PELNOR_WINDOWS_ICONV_H
#define PELNOR_WINDOWS_ICONV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *iconv_t;

#ifdef PELNOR_ICONV_BUILDING
#define PELNOR_ICONV_API __declspec(dllexport)
#else
#define PELNOR_ICONV_API __declspec(dllimport)
#endif

PELNOR_ICONV_API iconv_t iconv_open(const char *to, const char *from);
PELNOR_ICONV_API size_t iconv(iconv_t cd, char **in, size_t *in_left, char **out, size_t *out_left);
PELNOR_ICONV_API int iconv_close(iconv_t cd);

#ifdef __cplusplus
}
#endif

#endif
