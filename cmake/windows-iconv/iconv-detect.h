/* The charset names GMime asks its iconv for, as GLib's converter on Windows knows them (written
   here, as GMime's own probe cannot run while cross-building). */
#define ICONV_ISO_INT_FORMAT "iso-%u-%u"
#define ICONV_ISO_STR_FORMAT "iso-%u-%s"
#define ICONV_SHIFT_JIS "shift_jis"
#define ICONV_10646 "UCS-4BE"
