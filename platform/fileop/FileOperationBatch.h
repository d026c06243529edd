#pragma once
// The durability of a job's files, paid once per batch rather than once per
// file. Each SHFileOperationA(op, batch) call of one file that copies a file
// of up to 8 MiB (a copy, or a move across file systems) leaves it staged
// under its temporary name, written but not flushed, and returns 0 at once.
// Every 1,024 files, 256 MiB or 2 seconds (sooner in a process allowed few
// open files: a staged file holds one for its mark of use), and at Commit,
// the staged files are flushed together (one flush of their file system where
// it has one) and renamed into place. Their folder is flushed before a move
// removes their sources, and at Commit; the names of copies placed before
// then become durable with the next batch's flush of the file system. Larger files and moves by rename land within
// their own call, as without a batch. The first call into each target folder removes what a killed job left there under
// our temporary names; what another job still at work has staged there is marked as in use, and stays.
//
// A call's 0 therefore means "accepted": whether its file landed is known
// after the commit, from landed() and failed(). A staged file that fails to
// land is reported through the batch's interface and leaves no temporary
// file behind. The batch is used by one thread at a time.
#include <memory>
#include <string>

class FileOperationUi;

class FileOperationBatch {
public:
    // ui answers the questions and shows the progress of every call made
    // with the batch, and hears of each failure, until the batch is gone;
    // nullptr: nothing is replaced, shown or reported.
    explicit FileOperationBatch(FileOperationUi* ui);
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
    FileOperationUi* ui() const;

    // One file moved or copied into folder: staged when small, otherwise
    // landed now. The result as SHFileOperationA's. For SHFileOperationA.
    int Take(bool move, const std::string& source, const std::string& folder, const std::string& title, bool* aborted);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
