/* No group is found by name or number; see pwd.h. */
#ifndef LUMORA_GRP_H
#define LUMORA_GRP_H
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

struct group {
    char* gr_name;
    char* gr_passwd;
    gid_t gr_gid;
    char** gr_mem;
};

struct group* getgrnam(const char* name);
struct group* getgrgid(gid_t gid);

#ifdef __cplusplus
}
#endif
#endif
