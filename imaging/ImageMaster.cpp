#include "imaging/ImageMaster.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "imaging/ImagingTesting.h"
#include "imaging/IsoTree.h"
#include "imaging/VolumeLabel.h"
#include "platform/text/CodePage.h"

namespace lumora::imaging {

namespace {

std::atomic<std::int64_t> g_failFrom{-1};
std::atomic<int> g_failError{0};

constexpr std::size_t kChunk = 1 << 20;
// Holes are made only for whole runs of this size, so that small zero runs
// inside directory areas cost no extra system calls.
constexpr std::size_t kHoleRun = 64 << 10;
// Writeback is started behind every this many bytes, so the final fsync has
// little left to wait for.
constexpr std::uint64_t kWritebackStep = 32ull << 20;

std::string FolderOf(const std::string& path)
{
    std::size_t slash = FindLastSeparator(path);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LeafOf(const std::string& path)
{
    std::size_t end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    std::size_t slash = path.rfind('/', end - 1);
    return slash == std::string::npos ? path.substr(0, end) : path.substr(slash + 1, end - slash - 1);
}

bool AllZero(const char* data, std::size_t size)
{
    return size == 0 || (data[0] == 0 && std::memcmp(data, data + 1, size - 1) == 0);
}

MasterResult Fail(int error, std::string message, std::string path = {})
{
    MasterResult result;
    result.outcome = MasterOutcome::Failed;
    result.error = error;
    result.message = std::move(message);
    result.failedPath = std::move(path);
    return result;
}

// The temporary image: removed unless committed.
class TemporaryImage {
public:
    ~TemporaryImage()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }

    int Create(const std::string& target)
    {
        std::string pattern = FolderOf(target) + "/.lumora-image-XXXXXX";
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_fd < 0)
            return errno;
        m_path = pattern;
        struct stat info;
        mode_t mode;
        if (::stat(target.c_str(), &info) == 0) {
            mode = info.st_mode & 07777;
        } else {
            mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        ::fchmod(m_fd, mode);
        return 0;
    }

    int Write(const char* data, std::size_t size)
    {
        std::int64_t failFrom = g_failFrom.load();
        if (failFrom >= 0 && m_offset + size > static_cast<std::uint64_t>(failFrom))
            return g_failError.load();
        for (std::size_t at = 0; at < size; at += kHoleRun) {
            std::size_t run = std::min(kHoleRun, size - at);
            if (run == kHoleRun && AllZero(data + at, run))
                continue;
            const char* p = data + at;
            std::size_t left = run;
            off_t offset = static_cast<off_t>(m_offset + at);
            while (left > 0) {
                ssize_t n = ::pwrite(m_fd, p, left, offset);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return errno;
                p += n;
                left -= static_cast<std::size_t>(n);
                offset += n;
            }
        }
        m_offset += size;
        if (m_offset - m_flushed >= kWritebackStep) {
            ::sync_file_range(m_fd, static_cast<off_t>(m_flushed), static_cast<off_t>(m_offset - m_flushed),
                              SYNC_FILE_RANGE_WRITE);
            m_flushed = m_offset;
        }
        return 0;
    }

    int Commit(const std::string& target)
    {
        // A hole at the very end needs the length set explicitly.
        if (::ftruncate(m_fd, static_cast<off_t>(m_offset)) != 0)
            return errno;
        if (::fsync(m_fd) != 0)
            return errno;
        int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            return errno;
        if (::rename(m_path.c_str(), target.c_str()) != 0)
            return errno;
        m_path.clear();
        int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return 0;
    }

private:
    int m_fd = -1;
    std::string m_path;
    std::uint64_t m_offset = 0;
    std::uint64_t m_flushed = 0;
};

struct StreamCloser {
    burn_source* source = nullptr;
    bool cancel = true;
    ~StreamCloser() { detail::CloseImageStream(source, cancel); }
};

MasterResult Master(const MasterRequest& request, const ProgressCallback& progress)
{
    if (request.output.empty())
        return Fail(EINVAL, "no image file was given");
    std::string target = request.output;
    // An image chosen through a symbolic link is written where the link points.
    if (char* resolved = ::realpath(target.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    struct stat info;
    if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return Fail(EISDIR, "the image file would replace something that is not a file", request.output);

    std::vector<detail::TreeEntry> entries;
    entries.reserve(request.sources.size());
    for (const std::string& path : request.sources) {
        if (::stat(path.c_str(), &info) != 0)
            return Fail(errno, "a source file cannot be found", path);
        if (!S_ISREG(info.st_mode))
            return Fail(S_ISDIR(info.st_mode) ? EISDIR : EINVAL, "a source is not a file", path);
        entries.push_back({LeafOf(path), path, static_cast<std::uint64_t>(info.st_size)});
    }

    std::string label = request.volumeLabel.empty() ? VolumeLabelFor(request.output)
                                                    : detail::DisplayNameUtf8(request.volumeLabel);
    detail::SourceFailure failure;
    detail::TreeError treeError;
    detail::IsoTree tree;
    if (!tree.Build(entries, label, &failure, false, treeError))
        return Fail(treeError.error, treeError.message, treeError.path);

    TemporaryImage image;
    if (int error = image.Create(target))
        return Fail(error, "the image file cannot be created", request.output);

    StreamCloser stream;
    stream.source = tree.Open(treeError);
    if (!stream.source)
        return Fail(treeError.error, treeError.message, treeError.path);
    const auto total = static_cast<std::uint64_t>(stream.source->get_size(stream.source));

    auto sourceFailed = [&] {
        std::lock_guard<std::mutex> guard(failure.lock);
        return Fail(failure.error, "a source file " + failure.what, failure.path);
    };
    auto cancelled = [] {
        MasterResult result;
        result.outcome = MasterOutcome::Cancelled;
        return result;
    };

    if (progress && progress(0, total) == ProgressAnswer::Cancel)
        return cancelled();
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    std::uint64_t done = 0;
    while (done < total) {
        int want = static_cast<int>(std::min<std::uint64_t>(kChunk, total - done));
        int got = stream.source->read_xt(stream.source, reinterpret_cast<unsigned char*>(buffer.get()), want);
        if (failure.failed.load())
            return sourceFailed();
        if (got <= 0)
            return Fail(EIO, "the image could not be put together", request.output);
        if (int error = image.Write(buffer.get(), static_cast<std::size_t>(got)))
            return Fail(error, "the image file cannot be written", request.output);
        done += static_cast<std::uint64_t>(got);
        if (progress && progress(done, total) == ProgressAnswer::Cancel)
            return cancelled();
    }
    if (failure.failed.load())
        return sourceFailed();
    stream.cancel = false;
    if (int error = image.Commit(target))
        return Fail(error, "the image file cannot be written", request.output);

    MasterResult result;
    result.outcome = MasterOutcome::Written;
    result.imageBytes = total;
    return result;
}

} // namespace

void FailImageWritesForTesting(std::int64_t fromOffset, int error)
{
    g_failError.store(error);
    g_failFrom.store(fromOffset);
}

MasterResult MasterImage(const MasterRequest& request, const ProgressCallback& progress)
{
    try {
        return Master(request, progress);
    } catch (const std::bad_alloc&) {
        return Fail(ENOMEM, "out of memory");
    } catch (...) {
        return Fail(ECANCELED, "mastering stopped on an unexpected error");
    }
}

} // namespace lumora::imaging
