#include "imaging/ImageMaster.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/ImagingTesting.h"
#include "imaging/IsoTree.h"
#include "imaging/VolumeLabel.h"
#include "platform/system/SafeFileWriter.h"
#include "platform/text/CodePage.h"

namespace lumora::imaging {

namespace {

std::atomic<std::int64_t> g_failFrom{-1};
std::atomic<int> g_failError{0};

constexpr std::size_t kChunk = 1 << 20;
constexpr std::size_t kSectorBytes = 2048;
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
    std::size_t slash = FindLastSeparator(std::string_view(path).substr(0, end));
    return slash == std::string::npos ? path.substr(0, end) : path.substr(slash + 1, end - slash - 1);
}

// All the bytes of a file whose size is not known in advance; EFBIG past
// what is sensible to hold in memory.
int ReadWhole(const std::string& path, std::string& content)
{
    constexpr std::size_t kMostReadAhead = 64u << 20;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    char buffer[65536];
    int error = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > kMostReadAhead) {
            error = EFBIG;
            break;
        }
    }
    ::close(fd);
    return error;
}

bool AllZero(const char* data, std::size_t size)
{
    return size == 0 || (data[0] == 0 && std::memcmp(data, data + 1, size - 1) == 0);
}

MasterResult Fail(int error, std::string message, std::string path = {}, FailedPart part = FailedPart::Image)
{
    MasterResult result;
    result.outcome = MasterOutcome::Failed;
    result.error = error;
    result.message = std::move(message);
    result.failedPath = std::move(path);
    result.failedPart = result.failedPath.empty() ? FailedPart::None : part;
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
        if (m_lock >= 0)
            ::close(m_lock);
    }

    int Create(const std::string& target)
    {
        // Locked while in use, through a descriptor that outlives the checked
        // close before the rename, so that another job's sweep leaves it; one
        // swept before the lock was taken is unlinked, and another is made.
        std::string pattern;
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            pattern = FolderOf(target) + "/.lumora-image-XXXXXX";
            m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (m_fd < 0)
                return errno;
            struct stat made;
            if (::flock(m_fd, LOCK_EX) == 0 && ::fstat(m_fd, &made) == 0 && made.st_nlink == 0) {
                ::close(m_fd);
                m_fd = -1;
            }
        }
        if (m_fd < 0)
            return EEXIST;
        m_lock = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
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
        ::close(m_lock);
        m_lock = -1;
        int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return 0;
    }

private:
    int m_fd = -1;
    int m_lock = -1;
    std::string m_path;
    std::uint64_t m_offset = 0;
    std::uint64_t m_flushed = 0;
};

// libisofs 1.5.4 can write the ISO 9660 tree of many long Rock Ridge names a
// few sectors shorter than it laid it out: it packs the continuation areas
// tighter than it counted them. Everything behind the tree would then sit
// below the addresses the records give, and the library fails the image at
// its end. The L path table comes right after the tree and the primary
// descriptor gives its address, so the missing sectors go back in as zeros
// in front of it; the image then has the size the layout promised.
class TreeGapFiller {
public:
    // Passes on what the library produced, with any missing sectors in
    // front of the path table. False when the tree ended later than laid
    // out, which zeros cannot mend.
    template <typename Sink>
    bool Feed(const char* data, std::size_t size, Sink&& sink)
    {
        while (size > 0 && !m_settled) {
            std::size_t take = std::min(size, kSectorBytes - m_pending.size());
            m_pending.append(data, take);
            data += take;
            size -= take;
            if (m_pending.size() < kSectorBytes)
                return true;
            if (!Sector(sink))
                return false;
            m_pending.clear();
        }
        return size == 0 || sink(data, size);
    }

    // Zeros written in front of the path table.
    std::uint64_t added() const { return m_added; }
    // Until the path table is seen, the library's stream is shorter than the
    // image by the missing sectors, and a read asking for more than it has fails.
    bool settled() const { return m_settled; }

private:
    static constexpr std::uint64_t kPrimaryDescriptor = 16;

    static std::uint32_t Le32(const std::string& sector, std::size_t at)
    {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(sector[at + i])) << (8 * i);
        return value;
    }

    // The images hold one directory, so the table is the root's record alone.
    bool IsPathTable(const std::string& sector) const
    {
        if (sector[0] != 1 || sector[1] != 0 || Le32(sector, 2) != m_rootSector || sector[6] != 1 || sector[7] != 0)
            return false;
        return std::all_of(sector.begin() + 8, sector.end(), [](char c) { return c == 0; });
    }

    template <typename Sink>
    bool Sector(Sink& sink)
    {
        if (m_at == kPrimaryDescriptor) {
            m_pathTable = Le32(m_pending, 140);
            m_rootSector = Le32(m_pending, 158);
        } else if (m_at > kPrimaryDescriptor && m_pathTable > kPrimaryDescriptor) {
            if (m_at >= m_pathTable && !IsPathTable(m_pending))
                return false;
            if (IsPathTable(m_pending)) {
                static const std::string zeros(kSectorBytes, '\0');
                for (; m_at < m_pathTable; ++m_at, ++m_added) {
                    if (!sink(zeros.data(), zeros.size()))
                        return false;
                }
                m_settled = true;
            }
        }
        ++m_at;
        return sink(m_pending.data(), m_pending.size());
    }

    std::string m_pending;
    std::uint64_t m_at = 0; // sector of the image the pending one goes to
    std::uint64_t m_pathTable = 0;
    std::uint32_t m_rootSector = 0;
    std::uint64_t m_added = 0;
    bool m_settled = false;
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
    // An image chosen through a symbolic link is written where the link
    // points, unless someone else planted the link.
    std::string target;
    if (int error = ResolveThroughTrustedLinks(request.output, target))
        return Fail(error, error == EACCES ? "the image's path goes through a link another user made"
                                           : "the image's path cannot be followed",
                    request.output, error == EACCES ? FailedPart::ImageLink : FailedPart::Image);
    struct stat info;
    if (::stat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
        return Fail(EISDIR, "the image file would replace something that is not a file", request.output);

    std::vector<detail::TreeEntry> entries;
    entries.reserve(request.sources.size());
    for (const std::string& path : request.sources) {
        if (::stat(path.c_str(), &info) != 0) {
            const int error = errno;
            return Fail(error, error == ENOENT ? "a source file cannot be found" : "a source file cannot be looked at",
                        path, FailedPart::Source);
        }
        if (S_ISDIR(info.st_mode))
            return Fail(EISDIR, "a source is a folder", path, FailedPart::Source);
        if (!S_ISREG(info.st_mode))
            return Fail(EINVAL, "a source is not a file", path, FailedPart::Source);
        detail::TreeEntry entry{LeafOf(path), path, static_cast<std::uint64_t>(info.st_size), {}, {}};
        entry.state = {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                       static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
                       static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
        if (info.st_size == 0) {
            // Files of /proc and the like say they are empty and are not:
            // their bytes are read now, to the end, as a copy would.
            std::string content;
            if (int error = ReadWhole(path, content))
                return Fail(error, error == EFBIG ? "a source file says it is empty but holds too much to read ahead"
                                                  : "a source file cannot be read",
                            path, FailedPart::Source);
            if (!content.empty()) {
                entry.size = content.size();
                entry.state.known = false;
                entry.content = std::make_shared<const std::string>(std::move(content));
            }
        }
        entries.push_back(std::move(entry));
    }

    std::string label = request.volumeLabel.empty() ? VolumeLabelFor(request.output)
                                                    : detail::DisplayNameUtf8(request.volumeLabel);
    detail::SourceFailure failure;
    detail::TreeError treeError;
    detail::IsoTree tree;
    if (!tree.Build(entries, label, &failure, false, treeError))
        return Fail(treeError.error, treeError.message, treeError.path, FailedPart::Source);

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
        return Fail(failure.error, "a source file " + failure.what, failure.path, FailedPart::Source);
    };
    auto cancelled = [] {
        MasterResult result;
        result.outcome = MasterOutcome::Cancelled;
        return result;
    };

    if (progress && progress(0, total) == ProgressAnswer::Cancel)
        return cancelled();
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    TreeGapFiller gaps;
    std::uint64_t done = 0;
    while (done < total) {
        int want = static_cast<int>(std::min<std::uint64_t>(gaps.settled() ? kChunk : kSectorBytes, total - done));
        int got = stream.source->read_xt(stream.source, reinterpret_cast<unsigned char*>(buffer.get()), want);
        if (failure.failed.load())
            return sourceFailed();
        if (got <= 0)
            return Fail(EIO, "the image could not be put together", request.output);
        int writeError = 0;
        const std::uint64_t addedBefore = gaps.added();
        bool fed = gaps.Feed(buffer.get(), static_cast<std::size_t>(got), [&](const char* data, std::size_t size) {
            writeError = image.Write(data, size);
            return writeError == 0;
        });
        if (writeError != 0)
            return Fail(writeError, "the image file cannot be written", request.output);
        if (!fed)
            return Fail(EIO, "the image's directory came out longer than laid out", request.output);
        done += static_cast<std::uint64_t>(got) + (gaps.added() - addedBefore) * kSectorBytes;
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
