#pragma once
// Mastering the checked files into one ISO image file.
#include <functional>
#include <vector>

#include "platform/text/CString.h"

namespace lumora::imaging {
struct MasterResult;
}

enum class ImageExportOutcome { Written, Cancelled, Failed };

struct ImageExportResult {
    ImageExportOutcome outcome = ImageExportOutcome::Failed;
    // Why it failed, in Japanese, with the file concerned; empty otherwise.
    CString reason;
};

// bytesDone of bytesTotal; returning false stops the image, leaving nothing.
using ImageProgress = std::function<bool(std::uint64_t bytesDone, std::uint64_t bytesTotal)>;

// The image holds the files at its root under their own names, its volume
// label taken from the image's file name. Whole or not written: a failure or
// a cancel leaves no partial image and an existing file as it was.
ImageExportResult WriteImage(const CString& imagePath, const std::vector<CString>& paths,
                             const ImageProgress& progress = {});

// Why an image failed, in Japanese, naming the file and what about it failed.
CString ImageFailureReason(const lumora::imaging::MasterResult& result);
