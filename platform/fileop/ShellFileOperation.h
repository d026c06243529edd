#pragma once
// The shell's file operation, for moving or copying files into a folder.
//
// Guarantees, whatever fails or is cancelled part way:
// - the source stays whole (a move removes it only after the copy is durable
//   at its final name);
// - no partly written file is left in the destination folder (copies are made
//   under a hidden temporary name, ".<name>.lumora-partial-XXXXXX", and renamed
//   into place only when complete and flushed);
// - an existing file of the same name is replaced only with the user's consent
//   and only by that final atomic rename, so a failure never destroys it;
// - a file is never copied or moved onto itself: that fails and leaves it.
//   (No "name - コピー" duplicate is made.)
// A move whose copy has landed but whose source cannot be removed (or whose
// destination folder cannot be flushed) fails with both files in place.
// A copy of one file flushes the file but not the folder: a crash may lose the
// new name, never the source or the bytes of an old file it replaced.
// Several files in one call are copied as a batch: files up to 8 MiB are
// written under temporary names, made durable together by one syncfs of the
// target's file system (an fsync each where there is none), then renamed into
// place, and the folder flushed once; only then does a move remove their
// sources. Pass all the files of a job in one pFrom, or make the calls of a
// job with a FileOperationBatch, to get this: a lone call per file pays a
// flush per file. Larger files are flushed on their own.
// A call of several files, and a batch, first removes from the target folder
// what a killed job left there under our temporary names (a lone call of one
// file leaves that to its job). Each temporary file is locked from its
// creation until it is placed or removed, so that such a sweep by another
// job, in this process or another, leaves it alone.
// The same on Windows, where a folder has no flush of its own (its entries
// are flushed with it) and where mode bits, links and holes are not kept.
// A source is read to its end whatever size it reports (files under /proc
// report 0); one that ends before its reported size fails. Holes in a sparse
// source stay holes. A link moved is replaced by a copy of its file's bytes
// (a relative link moved elsewhere would dangle); the file it leads to stays.
// Permission bits and times come from the source; set-id bits are dropped.
// Where the destination cannot hold a mode or times (not permitted, or not
// supported there), the copy goes on without them.
#include "platform/syscalls/SystemCalls.h"
#include "platform/types/WinTypes.h"

#include <cstdint>
#include <string>

inline constexpr UINT FO_MOVE = 1;
inline constexpr UINT FO_COPY = 2;

using FILEOP_FLAGS = WORD;
// Accepted and ignored: nothing is moved to a recycle bin to undo from.
inline constexpr FILEOP_FLAGS FOF_ALLOWUNDO = 0x0040;
// Use lpszProgressTitle as the title of the progress window.
inline constexpr FILEOP_FLAGS FOF_SIMPLEPROGRESS = 0x0100;

// Nonzero results of SHFileOperationA, with the shell's own values.
inline constexpr int DE_SAMEFILE = 0x71;         // source and destination are the same file
inline constexpr int DE_OPCANCELLED = 0x75;      // cancelled, or the user declined a replace
inline constexpr int DE_ACCESSDENIEDSRC = 0x78;  // the source could not be read
inline constexpr int DE_INVALIDFILES = 0x7C;     // source missing or not a file, bad request
inline constexpr int DE_FILEDESTISFLD = 0x80;    // a folder already has the target's name
inline constexpr int DE_DESTNOTFOUND = 0x402;    // destination folder missing (shell: "unknown error")
inline constexpr int ERRORONDEST = 0x10000;      // writing, flushing or placing the copy failed
inline constexpr int DE_SOURCENOTREMOVED = 0x10001; // a move's copy landed; the source stays too

struct SHFILEOPSTRUCTA {
    void* hwnd;
    UINT wFunc;
    LPCSTR pFrom;  // one or more NUL-terminated paths, then an extra NUL
    LPCSTR pTo;    // the destination folder (a trailing "/" is fine), then an extra NUL
    FILEOP_FLAGS fFlags;
    BOOL fAnyOperationsAborted;  // set TRUE when the user cancelled or declined a replace
    void* hNameMappings;
    LPCSTR lpszProgressTitle;
};

class FileOperationBatch;

// Moves or copies each file of pFrom into the folder pTo under its own name,
// one after another, stopping at the first that fails. 0 on success. The files
// before a failure are placed (durably) before the call returns. The user
// interface is the one in place (see SetFileOperationUi).
int SHFileOperationA(SHFILEOPSTRUCTA* op);
// The same as one step of a job: a call of one file is staged in the batch
// when small (its 0 means accepted; see FileOperationBatch), and the batch's
// interface is the one used.
int SHFileOperationA(SHFILEOPSTRUCTA* op, FileOperationBatch& batch);

// The user interface that the operation needs; the desktop layer implements it.
class FileOperationUi {
public:
    virtual ~FileOperationUi() = default;
    // Asked before an existing file of the same name is replaced. Return true to replace.
    virtual bool ConfirmReplace(const std::string& source, const std::string& existingTarget) = 0;
    // Progress of one file, shown only for a copy that takes a while (files of
    // 16 MiB and more, or after the first 300 ms). UpdateProgress returns false
    // to cancel. EndProgress always follows a BeginProgress.
    virtual void BeginProgress(const std::string& title, const std::string& source,
                               std::uint64_t totalBytes) = 0;
    virtual bool UpdateProgress(std::uint64_t bytesDone) = 0;
    virtual void EndProgress() = 0;
    // An error the shell would report in its own box; the text is Japanese.
    virtual void ReportError(const std::string& text) = 0;
};

// The interface of the calls made without a batch, for the whole process.
// nullptr = no UI: existing files are never replaced, no progress, no reports.
void SetFileOperationUi(FileOperationUi* ui);
FileOperationUi* CurrentFileOperationUi();

// Puts an interface in place for a scope, and the one before back after it.
class FileOperationUiScope {
public:
    explicit FileOperationUiScope(FileOperationUi* ui);
    FileOperationUiScope(const FileOperationUiScope&) = delete;
    FileOperationUiScope& operator=(const FileOperationUiScope&) = delete;
    ~FileOperationUiScope();

private:
    FileOperationUi* m_previous;
};
