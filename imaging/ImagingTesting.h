#pragma once
// Test seam: from the given image offset on, writes to the image fail with
// the given errno, as they would on a full or failing disk. A negative offset
// disarms it. Process-wide; for tests only.
#include <cstdint>

namespace lumora::imaging {
void FailImageWritesForTesting(std::int64_t fromOffset, int error);
}
