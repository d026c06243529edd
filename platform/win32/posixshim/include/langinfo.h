/* nl_langinfo(CODESET) names the code page of the system's ANSI functions
 * in a form iconv_open takes ("CP932", or "UTF-8"). Nothing else is known. */
#ifndef LUMORA_LANGINFO_H
#define LUMORA_LANGINFO_H

#ifdef __cplusplus
extern "C" {
#endif

typedef int nl_item;
#define CODESET 14

/* "" for any item but CODESET. */
char* nl_langinfo(nl_item item);

#ifdef __cplusplus
}
#endif
#endif
