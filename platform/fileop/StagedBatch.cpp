#include "platform/fileop/StagedBatch.h"

#include <algorithm>

#include "platform/fileop/OperationFolders.h"
#include "platform/fileop/ShellFileOperation.h"

namespace {

// Files up to this size are flushed together by one flush of their file
// system instead of one each: a journal commit per file costs more than the
// copy of a small file. Larger files keep their own flush.
constexpr std::uint64_t kBatchFileLimit = 8u << 20;
// Bounds the descriptors a batch holds.
constexpr std::size_t kBatchFiles = 1024;
constexpr std::size_t kBatchFolders = 64;

// Each staged file holds a handle for its mark of use; a batch stays well
// within what the process may have open now.
std::size_t HeldFileLimit()
{
    return std::clamp<std::size_t>(OpenFileLimit() / 2, 16, kBatchFiles);
}

} // namespace

StagedBatch::StagedBatch(SystemCalls& fs, std::size_t maxFiles, std::uint64_t maxBytes,
                         std::chrono::steady_clock::duration maxAge)
    : m_fs(fs), m_maxFiles(maxFiles), m_maxBytes(maxBytes), m_maxAge(maxAge)
{}

StagedBatch::~StagedBatch()
{
    for (auto& transfer : m_staged) {
        transfer->Discard();
    }
}

int StagedBatch::Take(std::unique_ptr<OneFileTransfer> transfer, bool* aborted, bool* staged)
{
    *staged = false;
    int rc = transfer->Prepare();
    bool done = false;
    if (rc == 0) {
        rc = transfer->TryRename(&done);
    }
    if (rc == 0 && !done && m_maxFiles > 0 && transfer->Size() <= kBatchFileLimit) {
        rc = transfer->Stage(false);
        *aborted = *aborted || transfer->Aborted();
        if (rc == 0) {
            if (m_staged.empty()) {
                // Once a batch: the limit does not change while a job runs.
                m_heldLimit = HeldFileLimit();
                if (m_maxAge != std::chrono::steady_clock::duration::max()) {
                    m_started = m_fs.Now();
                }
            }
            m_bytes += transfer->Size();
            m_staged.push_back(std::move(transfer));
            *staged = true;
        }
        return rc;
    }
    if (rc == 0 && !done) {
        rc = transfer->Finish();
    }
    *aborted = *aborted || transfer->Aborted();
    return rc;
}

bool StagedBatch::Full(const OperationFolders& folders)
{
    if (m_staged.empty()) {
        return false;
    }
    return m_staged.size() >= std::min(m_maxFiles, m_heldLimit) || m_bytes >= m_maxBytes ||
           folders.SourceCount() >= kBatchFolders ||
           (m_maxAge != std::chrono::steady_clock::duration::max() && m_fs.Now() - m_started >= m_maxAge);
}

bool StagedBatch::Holds(const std::string& name) const
{
    return std::any_of(m_staged.begin(), m_staged.end(), [&](const auto& t) { return t->Name() == name; });
}

int StagedBatch::FlushStaged(const std::vector<std::unique_ptr<OneFileTransfer>>& staged)
{
    const SysHandle dir = staged.front()->TargetDir();
    int rc = m_fs.FlushFileSystem(dir);
    if (!IsSysError(rc, SysError::Invalid) && !IsSysError(rc, SysError::Unsupported) &&
        !IsSysError(rc, SysError::NotPermitted)) {
        return rc;
    }
    // No flush of a whole file system here: a flush per file, as a single copy makes.
    for (const auto& transfer : staged) {
        const SysHandle fd = m_fs.Open(dir, transfer->TempFile().c_str(), OpenMode::FlushNoFollow);
        if (fd < 0) {
            return static_cast<int>(fd);
        }
        OpenHandle file(m_fs, fd);
        rc = m_fs.Flush(fd);
        if (rc != 0) {
            return rc;
        }
    }
    return 0;
}

std::vector<int> StagedBatch::Commit(bool stopAtFailure, bool* aborted, bool flushFolder)
{
    std::vector<int> results(m_staged.size(), 0);
    if (m_staged.empty()) {
        if (flushFolder && m_unflushedFolder >= 0) {
            // Only copies wait here, and a copy whose bytes are durable
            // counts even when its name's flush fails, as a single copy does.
            m_fs.Flush(m_unflushedFolder);
            m_unflushedFolder = -1;
        }
        return results;
    }
    std::vector<std::unique_ptr<OneFileTransfer>> staged;
    staged.swap(m_staged);
    m_bytes = 0;
    struct Discarding {
        std::vector<std::unique_ptr<OneFileTransfer>>& list;
        ~Discarding()
        {
            for (auto& transfer : list) {
                if (transfer) {
                    transfer->Discard();
                }
            }
        }
    } discarding{staged};

    const SysHandle dir = staged.front()->TargetDir();
    int rc = FlushStaged(staged);
    if (rc != 0) {
        // Not one name is given: the bytes may not be on the disk.
        std::fill(results.begin(), results.end(), staged.front()->BatchFlushFailed(rc, staged.size()));
        return results;
    }
    int stop = 0;
    std::vector<std::size_t> moved;
    for (std::size_t i = 0; i < staged.size(); ++i) {
        if (stop != 0) {
            results[i] = stop;
            continue;
        }
        results[i] = staged[i]->Place();
        *aborted = *aborted || staged[i]->Aborted();
        if (results[i] != 0) {
            stop = stopAtFailure ? results[i] : 0;
        } else if (staged[i]->Move()) {
            moved.push_back(i);
        }
    }
    if (!flushFolder && moved.empty()) {
        // The next flush of the file system makes these names durable with
        // the next batch's bytes: one journal commit a batch instead of two.
        m_unflushedFolder = dir;
        return results;
    }
    rc = m_fs.Flush(dir);
    m_unflushedFolder = -1;
    if (rc < 0 && !IsSysError(rc, SysError::Invalid)) {
        // The names may not survive a crash: every source stays. A copy's
        // bytes are durable and its source whole, as after a copy of one
        // file, which never flushes its folder: in a job it still counts.
        bool reported = false;
        for (std::size_t i = 0; i < staged.size(); ++i) {
            if (results[i] != 0 || (!staged[i]->Move() && !stopAtFailure)) {
                continue;
            }
            if (staged[i]->Move()) {
                results[i] = reported ? DE_SOURCENOTREMOVED : staged[i]->FlushFolderFailed(rc);
            } else {
                results[i] = reported ? ERRORONDEST : staged[i]->FlushFailed(rc);
            }
            reported = true;
        }
        return results;
    }
    for (std::size_t i : moved) {
        results[i] = staged[i]->RemoveSource();
    }
    return results;
}
