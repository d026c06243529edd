#pragma once
// Test seams. Process-wide; for tests only.
#include <cstdint>
#include <optional>

namespace lumora::imaging {

// From the given image offset on, writes to the image fail with the given
// errno, as they would on a full or failing disk. A negative offset disarms it.
void FailImageWritesForTesting(std::int64_t fromOffset, int error);

// Every time an image records, of its files, its root and its volume, is the
// given one (seconds since 1970, in UTC), so that two images of the same
// files compare byte for byte wherever and whenever they were made. Nullopt
// restores the files' own times and the time of writing.
void FixImageTimesForTesting(std::optional<std::int64_t> seconds);

} // namespace lumora::imaging
