/* Shell pattern matching as POSIX has it: '*', '?', bracket expressions,
 * backslash escapes, with FNM_PATHNAME and FNM_PERIOD. Bytes are compared
 * as bytes; ranges and classes are of ASCII. */
#ifndef LUMORA_FNMATCH_H
#define LUMORA_FNMATCH_H

#ifdef __cplusplus
extern "C" {
#endif

#define FNM_NOMATCH 1
#define FNM_NOESCAPE 0x01
#define FNM_PATHNAME 0x02
#define FNM_PERIOD 0x04

int fnmatch(const char* pattern, const char* string, int flags);

#ifdef __cplusplus
}
#endif
#endif
