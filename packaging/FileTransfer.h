#pragma once
// Moving or copying files into a folder, one shell file operation per file.
#include <vector>

#include "packaging/PackagingOperation.h"
#include "platform/desktop/FileJob.h"
#include "platform/types/WinTypes.h"

struct TransferResult {
    int done = 0;          // files that landed
    bool stopped = false;  // the user stopped the job before every file was tried
};

// The job the user watches: the operation's title, the files and their total size.
FileJobRequest TransferJobRequest(PackagingOperation transfer, const std::vector<CString>& paths);

// Each file is one operation of its own, so one that fails or is declined does
// not stop the others; once the job is stopped no further file is started.
// Small files are made durable together, a batch at a time; done counts only
// files under their real names with their bytes on the disk, and a batch that
// fails to land is reported through the job and not counted.
TransferResult TransferFiles(PackagingOperation transfer, const std::vector<CString>& paths,
                             const CString& folderPath, void* owner, FileJob& job);

// How many of the files landed, with nobody watching.
int TransferFiles(PackagingOperation transfer, const std::vector<CString>& paths, const CString& folderPath,
                  void* owner);
