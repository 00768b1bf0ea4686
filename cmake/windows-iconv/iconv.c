/* The POSIX iconv calls over GLib's g_iconv (see iconv.h). */
#define PELNOR_ICONV_BUILDING
#include "iconv.h"

#include <glib.h>

iconv_t iconv_open(const char *to, const char *from)
{
    GIConv cd = g_iconv_open(to, from);
    /* GLib reports a failed open as (GIConv)-1, and this maps it onto the (iconv_t)-1 that POSIX
       callers test for. */
    return cd == (GIConv)-1 ? (iconv_t)-1 : (iconv_t)cd;
}

size_t iconv(iconv_t cd, char **in, size_t *in_left, char **out, size_t *out_left)
{
    /* The counts pass through gsize copies so GLib's own size type is used. A null count pointer
       reaches g_iconv as null. */
    gsize in_size = in_left ? *in_left : 0;
    gsize out_size = out_left ? *out_left : 0;
    const gsize result = g_iconv((GIConv)cd, in, in_left ? &in_size : NULL, out,
                                 out_left ? &out_size : NULL);
    if (in_left)
        *in_left = in_size;
    if (out_left)
        *out_left = out_size;
    return result;
}

int iconv_close(iconv_t cd)
{
    return g_iconv_close((GIConv)cd);
}
