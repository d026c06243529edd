#include "imaging/ImageMaster.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/ImageFiles.h"
#include "imaging/ImagingTesting.h"
#include "imaging/IsoTree.h"
#include "imaging/VolumeLabel.h"
#include "platform/text/CodePage.h"
#ifndef _WIN32
#include "platform/system/SafeFileWriter.h"
#endif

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

std::string LeafOf(const std::string& path)
{
    std::size_t end = path.size();
    while (end > 1 && kPathSeparators.find(path[end - 1]) != std::string_view::npos)
        --end;
    std::size_t slash = FindLastSeparator(std::string_view(path).substr(0, end));
    return slash == std::string::npos ? path.substr(0, end) : path.substr(slash + 1, end - slash - 1);
}

// All the bytes of a file whose size is not known in advance; EFBIG past
// what is sensible to hold in memory.
int ReadWhole(const std::string& path, std::string& content)
{
    constexpr std::size_t kMostReadAhead = 64u << 20;
    detail::SourceReader file;
    if (int error = file.Open(path))
        return error;
    char buffer[65536];
    for (;;) {
        std::size_t n = 0;
        if (int error = file.Read(buffer, sizeof buffer, n))
            return error;
        if (n == 0)
            return 0;
        content.append(buffer, n);
        if (content.size() > kMostReadAhead)
            return EFBIG;
    }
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

// The temporary image: removed unless committed. Runs of zeros become holes.
class TemporaryImage {
public:
    int Create(const std::string& target) { return m_file.Create(target); }

    int Write(const char* data, std::size_t size)
    {
        std::int64_t failFrom = g_failFrom.load();
        if (failFrom >= 0 && m_offset + size > static_cast<std::uint64_t>(failFrom))
            return g_failError.load();
        for (std::size_t at = 0; at < size; at += kHoleRun) {
            std::size_t run = std::min(kHoleRun, size - at);
            if (run == kHoleRun && AllZero(data + at, run))
                continue;
            if (int error = m_file.WriteAt(m_offset + at, data + at, run))
                return error;
        }
        m_offset += size;
        if (m_offset - m_flushed >= kWritebackStep) {
            m_file.StartWriteback(m_flushed, m_offset - m_flushed);
            m_flushed = m_offset;
        }
        return 0;
    }

    int Commit(const std::string& target) { return m_file.Commit(target, m_offset); }

private:
    detail::ImageOutput m_file;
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
#ifdef _WIN32
    // Windows replaces a link at the image's path itself instead of writing
    // through it; links on the way to it are followed, as Explorer does.
    const std::string& target = request.output;
#else
    // An image chosen through a symbolic link is written where the link
    // points, unless someone else planted the link.
    std::string target;
    if (int error = ResolveThroughTrustedLinks(request.output, target))
        return Fail(error, error == EACCES ? "the image's path goes through a link another user made"
                                           : "the image's path cannot be followed",
                    request.output, error == EACCES ? FailedPart::ImageLink : FailedPart::Image);
#endif
    detail::FileFacts info;
    if (detail::LookAtPath(target, info) == 0 && info.kind != detail::FileFacts::Kind::Regular)
        return Fail(EISDIR, "the image file would replace something that is not a file", request.output);

    std::vector<detail::TreeEntry> entries;
    entries.reserve(request.sources.size());
    for (const std::string& path : request.sources) {
        if (const int error = detail::LookAtPath(path, info)) {
            return Fail(error, error == ENOENT ? "a source file cannot be found" : "a source file cannot be looked at",
                        path, FailedPart::Source);
        }
        if (info.kind == detail::FileFacts::Kind::Folder)
            return Fail(EISDIR, "a source is a folder", path, FailedPart::Source);
        if (info.kind != detail::FileFacts::Kind::Regular)
            return Fail(EINVAL, "a source is not a file", path, FailedPart::Source);
        detail::TreeEntry entry{LeafOf(path), path, info.size, {}, {}};
        entry.state = {true, info.volume, info.index, info.modifiedNs, info.changedNs};
        if (info.size == 0) {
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
