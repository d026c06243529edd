#pragma once
// The durability of a job's files, paid once per batch rather than once per
// file. While a FileOperationBatch lives on a thread, each SHFileOperationA
// call of that thread that copies a file of up to 8 MiB (a copy, or a move
// across file systems) leaves it staged under its temporary name, written but
// not flushed, and returns 0 at once. Every 256 files or 64 MiB (sooner in a
// process allowed few open files: a staged file holds one for its lock), and
// at Commit, the staged files are flushed together (one syncfs of their file
// system), renamed into place, and their folder flushed; only then does a move
// remove their sources. Larger files and moves by rename land within their own
// call, as without a batch. The first call into each target folder removes
// what a killed job left there under our temporary names; what another job
// still at work has staged there is locked, and stays.
//
// A call's 0 therefore means "accepted": whether its file landed is known
// after the commit, from landed() and failed(). A staged file that fails to
// land is reported through the file operation's interface and leaves no
// temporary file behind. A staged file is reported to the interface its call
// had, so commit while that interface is still in place.
//
// Implemented beside SHFileOperationA, whose staging it drives.
#include <memory>

class FileOperationBatch {
public:
    FileOperationBatch();
    // Commits what is still staged.
    ~FileOperationBatch();
    FileOperationBatch(const FileOperationBatch&) = delete;
    FileOperationBatch& operator=(const FileOperationBatch&) = delete;

    // Lands every staged file now (or fails it).
    void Commit();
    // Calls that returned 0 and whose file has landed, staged ones once committed.
    int landed() const;
    // Calls that returned 0 but whose staged file did not land.
    int failed() const;
    // Files staged and not yet committed.
    int staged() const;

    struct State;

private:
    std::unique_ptr<State> m_state;
    State* m_outer;
};
