/* iconv over the Win32 text functions, for the character sets libisofs
 * asks for: UTF-8, UTF-16 and UCS-2 of either order, WCHAR_T (UTF-16LE on
 * Windows), ASCII, ISO-8859-1 and Windows code pages ("CP932"). */
#ifndef LUMORA_ICONV_H
#define LUMORA_ICONV_H
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* iconv_t;

/* (iconv_t)-1 and EINVAL for a character set not listed above. */
iconv_t iconv_open(const char* toCode, const char* fromCode);
/* As POSIX: EILSEQ stops in front of a character that is not valid input
 * or has no form in the output, EINVAL in front of one cut off at the end,
 * E2BIG when the output is full. Null input resets. */
size_t iconv(iconv_t cd, char** in, size_t* inLeft, char** out, size_t* outLeft);
int iconv_close(iconv_t cd);

#ifdef __cplusplus
}
#endif
#endif
