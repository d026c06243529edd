#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace test_support {

// Bytes that differ at every offset, so that a shifted or repeated block shows.
inline std::string Content(std::size_t size, unsigned seed)
{
    std::string text(size, '\0');
    std::uint32_t x = 0x9E3779B9u ^ (seed * 0x85EBCA6Bu);
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        text[i] = static_cast<char>(x & 0xFF);
    }
    return text;
}

} // namespace test_support
