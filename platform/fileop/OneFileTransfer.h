#pragma once
// One file to move or copy into a folder, in steps: prepared (both sides
// looked at, a file in the way asked about), renamed where a move can be,
// otherwise staged under a temporary name, then placed under its real name,
// and a move's source removed once the copy is durable.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/fileop/OpenHandle.h"
#include "platform/syscalls/SystemCalls.h"

class CopyProgress;
class FileOperationUi;
class OperationFolders;

class OneFileTransfer {
public:
    OneFileTransfer(SystemCalls& fs, FileOperationUi* ui, bool move, std::string source, const std::string& folder,
                    const std::string& title, OperationFolders& folders);
    OneFileTransfer(const OneFileTransfer&) = delete;
    OneFileTransfer& operator=(const OneFileTransfer&) = delete;
    ~OneFileTransfer();

    // Looks at both sides and asks about a file in the way. 0 when the copy may begin.
    int Prepare();
    // A move within one file system is one rename; true when that finished the move.
    int TryRename(bool* done);
    // The bytes whole under a temporary name; flushed unless the caller will flush them together.
    int Stage(bool flush);
    // The staged copy under its real name; a move then lets its source go.
    int Place();
    // For a move whose copy is placed and whose folder is flushed.
    int RemoveSource();
    // Removes the staged copy that will not be placed.
    void Discard();
    // After TryRename: stages with its own flush, places, lets a move's source go.
    int Finish();

    bool Aborted() const { return aborted_; }
    std::uint64_t Size() const { return sourceFile_.size; }
    bool Move() const { return move_; }
    const std::string& TempFile() const { return tempName_; }
    const std::string& Name() const { return name_; }
    SysHandle TargetDir() const { return targetDir_->get(); }
    int FlushFolderFailed(long long rc);
    int FlushFailed(long long rc);
    // One report for every file of a batch whose flush failed.
    int BatchFlushFailed(long long rc, std::size_t files);

private:
    int Fail(int result, const std::string& text);
    std::string Verb() const;
    std::string CannotText(long long err) const;
    int ResolveTarget(bool* replace);
    int MoveByRename(bool* replace, bool* crossDevice);
    int CopyToTemp(bool flush);
    int CopyData(SysHandle in, SysHandle out, std::uint64_t total, bool sparse);
    int CopyRange(SysHandle in, SysHandle out, std::uint64_t* pos, std::uint64_t end, bool kernelCopy,
                  CopyProgress& progress, bool* ended);
    int PlaceTemp(bool replace);
    void ReleaseLock();

    SystemCalls& fs_;
    FileOperationUi* ui_;
    bool move_;
    const std::string source_;
    const std::string& folder_;
    // A staged file outlives the call that named the title.
    const std::string title_;
    OperationFolders& folders_;
    std::string name_;
    std::string target_;
    std::string tempName_;
    bool replace_ = false;
    std::shared_ptr<OpenHandle> sourceDir_;
    std::shared_ptr<OpenHandle> targetDir_;
    FileStatus sourceLink_;  // the source name itself (a link stays a link)
    FileStatus sourceFile_;  // what it leads to
    FileStatus copied_;      // the source as it was read
    SysHandle lock_ = -1;    // holds the temporary file's mark of use until it is placed or gone
    bool aborted_ = false;
};
