/*
 * Builds fixed lists of names and sizes for the size model. Each set starts its own xorshift state
 * from a fixed constant, so the same count always yields the same entries. The benchmark programs
 * also use Next to draw sizes and file bytes.
 */
#pragma once
// File sets for the size model: names as they come from cameras, from
// Japanese music and document folders, and long names that meet once cut.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/ImageLayout.h"

namespace imaging_bench {

// Changes x in place and returns it, so successive calls on one state variable form a single
// stream.
inline std::uint64_t Next(std::uint64_t& x)
{
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

struct NamedSet {
    const char* name;
    std::vector<lumora::imaging::ImageEntry> entries;
};

inline NamedSet CameraSet(std::size_t count)
{
    NamedSet set{"camera (IMG_0001.JPG)", {}};
    std::uint64_t x = 88172645463325252ull;
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        // Pads to five digits; indexes from 100000 up give longer names.
        std::snprintf(name, sizeof name, "IMG_%05zu.JPG", i);
        set.entries.push_back({name, 1000000 + Next(x) % 6000000});
    }
    return set;
}

inline NamedSet JapaneseSet(std::size_t count)
{
    static const char* const kWords[] = {"写真", "音楽", "資料", "旅行", "会議", "家族", "夏休み", "ライブ", "第", "回"};
    NamedSet set{"Japanese titles, 10-40 chars", {}};
    std::uint64_t x = 0x2545F4914F6CDD1Dull;
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = std::to_string(i) + " ";
        // n is between 3 and 14; the word count and each word choice draw from the same stream, so
        // they interleave.
        for (std::uint64_t w = 0, n = 3 + Next(x) % 12; w < n; ++w)
            name += kWords[Next(x) % 10];
        name += (i % 3 == 0) ? ".flac" : ".pdf";
        set.entries.push_back({name, 20000 + Next(x) % 40000000});
    }
    return set;
}

inline NamedSet LongSet(std::size_t count)
{
    NamedSet set{"long names, shared 120-char start", {}};
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < count; ++i) {
        // Every name starts with the same 120 characters and differs only in the number after
        // them.
        std::string name = std::string(120, 'n') + " part " + std::to_string(i) + ".mkv";
        set.entries.push_back({name, Next(x) % 200000000});
    }
    return set;
}

inline NamedSet ShiftJisSet(std::size_t count)
{
    static const char* const kWords[] = {"\x8e\xca\x90\x5e", "\x89\xb9\x8a\x79", "\x8e\x91\x97\xbf", "\x95\x5c"};
    NamedSet set{"Shift-JIS names", {}};
    std::uint64_t x = 0x1234567887654321ull;
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = std::to_string(i);
        // n is between 2 and 11 pieces, each chosen from the four-entry table.
        for (std::uint64_t w = 0, n = 2 + Next(x) % 10; w < n; ++w)
            name += kWords[Next(x) % 4];
        set.entries.push_back({name + ".doc", Next(x) % 3000000});
    }
    return set;
}

} // namespace imaging_bench
