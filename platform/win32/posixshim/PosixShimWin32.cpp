// The POSIX calls of PosixShim.h and of the headers under include/ that are
// not iconv.
#include "platform/win32/posixshim/PosixShim.h"

#include <fnmatch.h>
#include <grp.h>
#include <langinfo.h>
#include <pwd.h>

#include "platform/win32/Win32.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/win32/WideText.h"

namespace {

// Copies a CRT 64-bit stat into the shim's struct, zeroing it first so any field not set here
// stays 0. Owner numbers are always 0. The block count is the size rounded up to 512-byte blocks,
// so a 1000-byte file gives (1000 + 511) / 512 = 2.
void Fill(const struct _stat64& system, struct lumora_stat* info)
{
    *info = {};
    info->st_dev = static_cast<dev_t>(system.st_dev);
    info->st_ino = system.st_ino;
    info->st_mode = system.st_mode;
    info->st_nlink = static_cast<nlink_t>(system.st_nlink);
    info->st_uid = 0;
    info->st_gid = 0;
    info->st_rdev = static_cast<dev_t>(system.st_rdev);
    info->st_size = system.st_size;
    info->st_blksize = 512;
    info->st_blocks = (system.st_size + 511) / 512;
    info->st_atime = system.st_atime;
    info->st_mtime = system.st_mtime;
    info->st_ctime = system.st_ctime;
}

// True for a backslash that escapes the next byte, which needs escapes on and a byte after it. A
// backslash at the very end of the pattern is an ordinary byte.
bool Escaped(const char* p, int flags)
{
    return *p == '\\' && !(flags & FNM_NOESCAPE) && p[1] != '\0';
}

// The end of the bracket expression opening at p, or null when it does not close.
const char* BracketEnd(const char* p, int flags)
{
    const char* q = p + 1;
    if (*q == '!' || *q == '^')
        ++q;
    // A ']' first in the set, or right after the negation, is a member and does not close the set,
    // so "[]a]" is one set of ']' and 'a'.
    if (*q == ']')
        ++q;
    for (; *q && *q != ']'; ++q) {
        if (Escaped(q, flags))
            ++q;
    }
    return *q == ']' ? q : nullptr;
}

// Whether byte c is in the set running from p to its closing end. Members are single bytes or
// low-high ranges compared as unsigned bytes, so "[a-c]" takes 'b' because 'a' <= 'b' <= 'c'. A
// negation inverts the answer.
bool InBracket(const char* p, const char* end, unsigned char c, int flags)
{
    const char* q = p + 1;
    const bool negated = *q == '!' || *q == '^';
    if (negated)
        ++q;
    bool found = false;
    bool first = true;
    while (q < end && (first || *q != ']')) {
        first = false;
        if (Escaped(q, flags))
            ++q;
        auto low = static_cast<unsigned char>(*q);
        auto high = low;
        // A '-' just before the closing ']' does not make a range, so "[a-]" holds 'a' and '-'.
        if (q + 2 < end && q[1] == '-') {
            high = static_cast<unsigned char>(q[2]);
            q += 2;
        }
        if (c >= low && c <= high)
            found = true;
        ++q;
    }
    return found != negated;
}

// Matches pattern p against s from their current positions. start is the beginning of the whole
// string, needed to tell whether a period is leading.
bool Match(const char* p, const char* s, const char* start, int flags)
{
    // Under FNM_PERIOD a period is leading at the start of the string, and under FNM_PATHNAME also
    // right after a '/'.
    auto leadingPeriod = [&](const char* at) {
        return (flags & FNM_PERIOD) && *at == '.' && (at == start || ((flags & FNM_PATHNAME) && at[-1] == '/'));
    };
    while (*p) {
        switch (*p) {
        case '?':
            if (!*s || ((flags & FNM_PATHNAME) && *s == '/') || leadingPeriod(s))
                return false;
            ++p;
            ++s;
            break;
        case '*': {
            // A run of stars matches like one star. The loop then tries the rest of the pattern at
            // each later position: "*.c" against "ab.c" fails at "ab.c" and "b.c" and matches at
            // ".c". Under FNM_PATHNAME the star never crosses a '/'.
            while (*p == '*')
                ++p;
            if (leadingPeriod(s))
                return false;
            for (const char* t = s;; ++t) {
                if (Match(p, t, start, flags))
                    return true;
                if (!*t || ((flags & FNM_PATHNAME) && *t == '/'))
                    return false;
            }
        }
        case '[': {
            const char* end = BracketEnd(p, flags);
            if (end) {
                if (!*s || ((flags & FNM_PATHNAME) && *s == '/') || leadingPeriod(s) ||
                    !InBracket(p, end, static_cast<unsigned char>(*s), flags))
                    return false;
                p = end + 1;
                ++s;
                break;
            }
            // A '[' with no closing ']' is matched as an ordinary byte.
            [[fallthrough]];
        }
        default:
            if (Escaped(p, flags))
                ++p;
            if (*p != *s)
                return false;
            ++p;
            ++s;
            break;
        }
    }
    return *s == '\0';
}

} // namespace

extern "C" int lumora_stat(const char* path, struct lumora_stat* info)
{
    // A null path sets EFAULT and text that is not valid UTF-8 sets EILSEQ. When _wstat64 fails,
    // errno is left as it set it.
    const std::optional<std::wstring> wide = path ? WideFromUtf8(path) : std::nullopt;
    if (!wide) {
        errno = path ? EILSEQ : EFAULT;
        return -1;
    }
    struct _stat64 system;
    if (::_wstat64(wide->c_str(), &system) != 0)
        return -1;
    Fill(system, info);
    return 0;
}

extern "C" int lumora_lstat(const char* path, struct lumora_stat* info)
{
    // Symbolic links are not told apart: this gives what lumora_stat gives.
    return lumora_stat(path, info);
}

extern "C" int lumora_fstat(int fd, struct lumora_stat* info)
{
    struct _stat64 system;
    if (::_fstat64(fd, &system) != 0)
        return -1;
    Fill(system, info);
    return 0;
}

extern "C" ssize_t readlink(const char*, char*, size_t)
{
    errno = EINVAL;
    return -1;
}

extern "C" char* nl_langinfo(nl_item item)
{
    static char empty[] = "";
    if (item != CODESET)
        return empty;
    // The ANSI code page stays as it was at start-up.
    static char name[16] = {};
    // Computed once, on the first CODESET request. The name is "UTF-8" for the UTF-8 code page and
    // "CP" with the number otherwise, which fits in the 16 bytes.
    static const bool named = [] {
        const UINT codePage = ::GetACP();
        if (codePage == CP_UTF8)
            std::snprintf(name, sizeof name, "UTF-8");
        else
            std::snprintf(name, sizeof name, "CP%u", codePage);
        return true;
    }();
    return named ? name : empty;
}

extern "C" int fnmatch(const char* pattern, const char* string, int flags)
{
    return Match(pattern, string, string, flags) ? 0 : FNM_NOMATCH;
}

extern "C" struct passwd* getpwnam(const char*)
{
    return nullptr;
}

extern "C" struct passwd* getpwuid(uid_t)
{
    return nullptr;
}

extern "C" struct group* getgrnam(const char*)
{
    return nullptr;
}

extern "C" struct group* getgrgid(gid_t)
{
    return nullptr;
}

// Sorts like qsort but keeps items that compare equal in their original order. Indices are
// stable-sorted by comparing the elements they point to. The elements are then copied out in that
// order and written back in one piece.
extern "C" void lumora_stable_qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*))
{
    auto* bytes = static_cast<unsigned char*>(base);
    auto at = [&](std::size_t i) { return bytes + i * size; };
    try {
        std::vector<std::size_t> order(count);
        for (std::size_t i = 0; i < count; ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return compare(at(a), at(b)) < 0; });
        std::vector<unsigned char> sorted(count * size);
        for (std::size_t i = 0; i < count; ++i)
            std::memcpy(sorted.data() + i * size, at(order[i]), size);
        if (!sorted.empty())
            std::memcpy(bytes, sorted.data(), sorted.size());
    } catch (const std::bad_alloc&) {
        // Without memory for the order: insertion, which keeps it too.
        for (std::size_t i = 1; i < count; ++i) {
            // Swaps only while the earlier element is strictly greater, so equal elements never
            // pass each other.
            for (std::size_t j = i; j > 0 && compare(at(j - 1), at(j)) > 0; --j)
                std::swap_ranges(at(j - 1), at(j), at(j));
        }
    }
}
