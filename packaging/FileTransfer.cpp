#include "packaging/FileTransfer.h"

#include <string>

#include "platform/fileop/FileOperationBatch.h"
#include "platform/fileop/ShellFileOperation.h"
#include "platform/syscalls/SystemCalls.h"

namespace {
// A shell path list: the path and the two NULs that end the list.
std::string PathList(const CString& path)
{
    std::string list = path.str();
    list.push_back('\0');
    list.push_back('\0');
    return list;
}

// What the copy will read: a link counts as the file it leads to. Unknown
// sizes count as nothing. Only the job's meter reads it, so it is no step of
// the transfer that a test fails.
std::uint64_t SizeOf(const CString& path)
{
    FileStatus info;
    if (DefaultSystemCalls().LookAt(kCurrentFolder, path.c_str(), &info, true) != 0 || info.kind != FileKind::Regular)
        return 0;
    return info.size;
}
} // namespace

FileJobRequest TransferJobRequest(PackagingOperation transfer, const std::vector<CString>& paths)
{
    FileJobRequest request;
    request.title = TextsFor(transfer).progressTitle;
    request.totalFiles = static_cast<int>(paths.size());
    for (const CString& path : paths)
        request.totalBytes += SizeOf(path);
    return request;
}

TransferResult TransferFiles(PackagingOperation transfer, const std::vector<CString>& paths,
                             const CString& folderPath, void* owner, FileJob& job)
{
    // Whole paths, however long: a path cut to a fixed buffer could name another file.
    const std::string to = PathList(folderPath);
    SHFILEOPSTRUCTA operation {};
    operation.hwnd = owner;
    operation.wFunc = transfer == PackagingOperation::Move ? FO_MOVE : FO_COPY;
    operation.pTo = to.c_str();
    operation.fFlags = FOF_ALLOWUNDO;
    operation.lpszProgressTitle = TextsFor(transfer).progressTitle;
    TransferResult result;
    // Small files are flushed together, a batch at a time: a call's 0 only
    // says that its file was taken, and the count comes from what landed.
    FileOperationBatch batch(CurrentFileOperationUi());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!job.StartFile(paths[i].str(), SizeOf(paths[i]))) {
            result.stopped = true;
            break;
        }
        const std::string from = PathList(paths[i]);
        operation.pFrom = from.c_str();
        const int rc = SHFileOperationA(&operation, batch);
        job.FinishFile();
        // A stop that came as the last file landed left nothing undone.
        if (job.Stopped() && (rc != 0 || i + 1 < paths.size())) {
            result.stopped = true;
            break;
        }
    }
    // Files taken before a stop are whole copies: they land too, and the
    // message says how many did.
    batch.Commit();
    result.done = batch.landed();
    return result;
}

int TransferFiles(PackagingOperation transfer, const std::vector<CString>& paths, const CString& folderPath,
                  void* owner)
{
    UnwatchedFileJob job;
    return TransferFiles(transfer, paths, folderPath, owner, job).done;
}
