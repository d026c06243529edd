#pragma once
// Masters one ISO 9660 image holding a flat list of files at its root, with
// Joliet names for Windows and Rock Ridge names and times for everything else.
// No function here throws; every failure comes back as a value.
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// mingw has no ESTALE; Linux's number stands for it, so that a result means
// the same on both systems.
#ifndef ESTALE
#define ESTALE 116
#endif

namespace lumora::imaging {

struct MasterRequest {
    // Paths of regular files, as bytes. Each lands at the root under the last
    // component of its path, which is kept byte for byte in Rock Ridge.
    std::vector<std::string> sources;
    // Volume label as text; Joliet keeps 16 characters of it, ISO 9660 keeps
    // IsoVolumeId of it. Empty takes VolumeLabelFor(output).
    std::string volumeLabel;
    // Where the image goes. A temporary file beside it takes the bytes until
    // the image is complete and on the disk.
    std::string output;
};

enum class ProgressAnswer { Continue, Cancel };

// Called from the calling thread with bytes of the image written so far and
// the image's full size, at least once at the start and once at the end.
using ProgressCallback = std::function<ProgressAnswer(std::uint64_t done, std::uint64_t total)>;

enum class MasterOutcome { Written, Cancelled, Failed };

// What failedPath is: one of the sources, the image file, or the image's
// path through a link that another user made.
enum class FailedPart { None, Source, Image, ImageLink };

struct MasterResult {
    MasterOutcome outcome = MasterOutcome::Failed;
    int error = 0;            // errno of the failure, 0 when written or cancelled
    std::string message;      // what failed, in English, for the log and the dialog
    std::string failedPath;   // the source or output that failed, when one did
    FailedPart failedPart = FailedPart::None;
    std::uint64_t imageBytes = 0; // size of the finished image
};

// Blocks until done; a dialog runs it on a worker thread and cancels through
// the callback. Written leaves the complete image under request.output.
// Cancelled and Failed leave request.output as it was and no temporary file
// behind. Errors: ENOENT a source is missing or vanished, EISDIR a source or
// the output is a folder, EEXIST two sources share a name, ESTALE a source
// changed while being read, EINVAL a source that is not a file or a name no
// image can hold, EACCES a source that cannot be read or an image path
// through another user's link, else the errno of the failing call (ENOSPC,
// EIO, EACCES, EPERM, EROFS for the output).
MasterResult MasterImage(const MasterRequest& request, const ProgressCallback& progress = {});

} // namespace lumora::imaging
