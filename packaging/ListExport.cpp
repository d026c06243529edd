#include "packaging/ListExport.h"

#include <cstring>

#include "packaging/PackagingOperation.h"
#include "platform/system/SafeFileWriter.h"

FileJobRequest ListJobRequest(const std::vector<CString>& paths, const char* separator)
{
    FileJobRequest request;
    request.title = kListProgressTitle;
    request.totalFiles = 1;
    for (const CString& path : paths)
        request.totalBytes += path.size() + std::strlen(separator);
    return request;
}

namespace {
// A watcher is told of the bytes written after the first path, then after
// each such step and after the last path: a million paths cost a few hundred
// calls, and a stop is still seen within a moment.
constexpr std::uint64_t kProgressStep = 256u << 10;
} // namespace

ListWritten WriteList(const CString& listPath, const std::vector<CString>& paths, const char* separator,
                      FileJob& job)
{
    const CString separatorText(separator);
    std::uint64_t bytes = 0;
    for (const CString& path : paths)
        bytes += path.size() + separatorText.size();
    if (!job.StartFile(listPath.str(), bytes))
        return ListWritten::Stopped;
    SafeFileWriter list;
    if (!list.Open(listPath)) {
        job.FinishFile();
        return ListWritten::Failed;
    }
    std::uint64_t done = 0;
    std::uint64_t told = 0;
    bool written = true;
    bool going = true;
    for (std::size_t i = 0; i < paths.size() && written && going; ++i) {
        written = list.Write(paths[i]) && list.Write(separatorText);
        done += paths[i].size() + separatorText.size();
        if (i == 0 || done - told >= kProgressStep || i + 1 == paths.size()) {
            told = done;
            going = job.FileProgress(done);
        }
    }
    // A full disk or a failed flush is a failure, never a success.
    if (!written || !going || !list.Commit()) {
        list.Abandon();
        job.FinishFile();
        return written && !going ? ListWritten::Stopped : ListWritten::Failed;
    }
    job.FinishFile();
    return ListWritten::Written;
}

bool WriteList(const CString& listPath, const std::vector<CString>& paths, const char* separator)
{
    UnwatchedFileJob job;
    return WriteList(listPath, paths, separator, job) == ListWritten::Written;
}
