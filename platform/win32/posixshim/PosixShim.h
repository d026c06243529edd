/* The POSIX types, file modes and calls that libisofs takes from the system
 * and mingw-w64 lacks or defines otherwise. Included ahead of everything in
 * libisofs's own files and in every file that includes libisofs.h, so that
 * both sides see one layout of what libisofs.h declares. */
#ifndef LUMORA_POSIX_SHIM_H
#define LUMORA_POSIX_SHIM_H

/* localtime_r and gmtime_r. */
#ifndef _POSIX_THREAD_SAFE_FUNCTIONS
#define _POSIX_THREAD_SAFE_FUNCTIONS 200112L
#endif

#include <stdint.h>
#include <time.h>

/* mingw's ino_t has 16 bits; libisofs tells streams apart by it, and an
 * image of more than 65,536 files would take two files for one. */
typedef unsigned short _ino_t;
typedef uint64_t ino_t;
#define _INO_T_DEFINED

#include <sys/stat.h>
#include <sys/types.h>

typedef unsigned int uid_t;
typedef unsigned int gid_t;
typedef unsigned int nlink_t;
typedef int64_t blkcnt_t;
typedef int64_t blksize_t;

/* The whole struct stat of POSIX, which libisofs fills when it reads an
 * image; mingw's has no block counts. */
#undef stat
#undef fstat
#define stat lumora_stat
#define fstat lumora_fstat
#define lstat lumora_lstat
struct lumora_stat {
    dev_t st_dev;
    ino_t st_ino;
    unsigned int st_mode;
    nlink_t st_nlink;
    uid_t st_uid;
    gid_t st_gid;
    dev_t st_rdev;
    off_t st_size;
    blksize_t st_blksize;
    blkcnt_t st_blocks;
    time_t st_atime;
    time_t st_mtime;
    time_t st_ctime;
};

#ifdef __cplusplus
/* A call named as its struct, as POSIX has it. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
extern "C" {
#endif
/* Paths are UTF-8. Windows has no links of the POSIX kind: lstat is stat,
 * readlink fails with EINVAL as it does for anything that is not a link. */
int lumora_stat(const char* path, struct lumora_stat* info);
int lumora_fstat(int fd, struct lumora_stat* info);
int lumora_lstat(const char* path, struct lumora_stat* info);
ssize_t readlink(const char* path, char* buffer, size_t size);
#ifdef __cplusplus
}
#pragma GCC diagnostic pop
#endif

#ifndef S_IFLNK
#define S_IFLNK 0120000
#endif
#ifndef S_IFSOCK
#define S_IFSOCK 0140000
#endif
#ifndef S_ISLNK
#define S_ISLNK(m) (((m)&S_IFMT) == S_IFLNK)
#endif
#ifndef S_ISSOCK
#define S_ISSOCK(m) (((m)&S_IFMT) == S_IFSOCK)
#endif
#ifndef S_ISUID
#define S_ISUID 04000
#endif
#ifndef S_ISGID
#define S_ISGID 02000
#endif
#ifndef S_ISVTX
#define S_ISVTX 01000
#endif
#ifndef S_IRWXG
#define S_IRWXG 00070
#define S_IRGRP 00040
#define S_IWGRP 00020
#define S_IXGRP 00010
#endif
#ifndef S_IRWXO
#define S_IRWXO 00007
#define S_IROTH 00004
#define S_IWOTH 00002
#define S_IXOTH 00001
#endif

/* glibc's qsort keeps equal elements in their order, and libisofs lays out
 * the data of files of equal sort weight in the order of its tree through
 * it; msvcrt's does not, so libisofs's own files take a sort that does. */
#ifndef __cplusplus
#include <stdlib.h>
#define qsort lumora_stable_qsort
#endif
#ifdef __cplusplus
extern "C" {
#endif
void lumora_stable_qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));
#ifdef __cplusplus
}
#endif

#endif
