#pragma once
// Small files staged under temporary names, made durable by one flush of
// their file system, then renamed into place and their folder flushed once.
// Every file of a call or of a job goes through Take, whether it is staged
// or lands on its own.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fileop/OneFileTransfer.h"
#include "platform/syscalls/SystemCalls.h"

class OperationFolders;

class StagedBatch {
public:
    // maxFiles 0: nothing is staged, every file lands within Take. maxAge:
    // how long the first staged file may wait for the others.
    StagedBatch(SystemCalls& fs, std::size_t maxFiles, std::uint64_t maxBytes,
                std::chrono::steady_clock::duration maxAge = std::chrono::steady_clock::duration::max());
    StagedBatch(const StagedBatch&) = delete;
    StagedBatch& operator=(const StagedBatch&) = delete;
    // Removes what is still staged.
    ~StagedBatch();

    // Prepares the file, moves it by a rename where one does, stages a small
    // copy here and lands a large one now. 0 when it landed (*staged false)
    // or is staged (*staged true); *aborted is set when the user declined or
    // cancelled.
    int Take(std::unique_ptr<OneFileTransfer> transfer, bool* aborted, bool* staged);
    bool Full(const OperationFolders& folders);
    bool Holds(const std::string& name) const;
    std::size_t size() const { return m_staged.size(); }
    // Each staged file's result, in the order staged: 0 when it landed (and a
    // move's source is gone). Every staged file is placed or removed. With
    // stopAtFailure, a file that cannot be placed ends the batch: the files
    // after it are removed and share its result. Without flushFolder, the
    // names of copies are left for the next commit's flush of the file
    // system, or the next commit with flushFolder, to make durable; a batch
    // with moves always flushes their folder before it removes a source.
    std::vector<int> Commit(bool stopAtFailure, bool* aborted, bool flushFolder = true);

private:
    int FlushStaged(const std::vector<std::unique_ptr<OneFileTransfer>>& staged);

    SystemCalls& m_fs;
    const std::size_t m_maxFiles;
    const std::uint64_t m_maxBytes;
    const std::chrono::steady_clock::duration m_maxAge;
    std::vector<std::unique_ptr<OneFileTransfer>> m_staged;
    std::uint64_t m_bytes = 0;
    std::size_t m_heldLimit = 0;
    std::chrono::steady_clock::time_point m_started{};
    // The folder whose placed names wait for a flush; -1 when none do.
    SysHandle m_unflushedFolder = -1;
};
