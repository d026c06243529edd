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

    bool Aborted() const { return m_aborted; }
    std::uint64_t Size() const { return m_sourceFile.size; }
    bool Move() const { return m_move; }
    const std::string& TempFile() const { return m_tempName; }
    const std::string& Name() const { return m_name; }
    SysHandle TargetDir() const { return m_targetDir->get(); }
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

    SystemCalls& m_fs;
    FileOperationUi* m_ui;
    bool m_move;
    const std::string m_source;
    const std::string& m_folder;
    // A staged file outlives the call that named the title.
    const std::string m_title;
    OperationFolders& m_folders;
    std::string m_name;
    std::string m_target;
    std::string m_tempName;
    bool m_replace = false;
    std::shared_ptr<OpenHandle> m_sourceDir;
    std::shared_ptr<OpenHandle> m_targetDir;
    FileStatus m_sourceLink; // the source name itself (a link stays a link)
    FileStatus m_sourceFile; // what it leads to
    FileStatus m_copied;     // the source as it was read
    SysHandle m_lock = -1;   // holds the temporary file's mark of use until it is placed or gone
    bool m_aborted = false;
};
