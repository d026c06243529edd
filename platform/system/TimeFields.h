#pragma once
// The C library's calendar conversions, which each system spells its own way
// (TimeFieldsPosix.cpp, platform/win32/TimeFieldsWin32.cpp). For Time.cpp.
#include <cstdint>
#include <ctime>

// False when the moment can't be broken down.
bool LocalTimeFields(std::int64_t secondsSinceEpoch, std::tm* fields);
bool UtcTimeFields(std::int64_t secondsSinceEpoch, std::tm* fields);

// Seconds that local time is ahead of UTC at a moment; 0 when unknown.
long UtcOffsetAt(std::int64_t secondsSinceEpoch);
