#include "platform/fileop/FileOperationBatch.h"

#include <chrono>
#include <vector>

#include "platform/fileop/OneFileTransfer.h"
#include "platform/fileop/OperationFolders.h"
#include "platform/fileop/StagedBatch.h"
#include "platform/syscalls/SystemCalls.h"
#include "platform/text/CodePage.h"

namespace {

// A job's batch is committed after at most a few seconds as well as by size:
// what it reports as done should not lag far behind its progress, nor a
// cancel wait long for the rest. Each commit costs a journal commit or two,
// whatever it holds, so the counts are as large as the handles allow.
constexpr std::size_t kJobBatchFiles = 1024;
constexpr std::uint64_t kJobBatchBytes = 256u << 20;
constexpr std::chrono::steady_clock::duration kJobBatchAge = std::chrono::seconds(2);

// One target folder of a job, with the folders its files come from and what
// is staged for it.
struct JobTarget {
    JobTarget(SystemCalls& fs, std::string path)
        : folder(std::move(path)), folders(fs, folder, true), batch(fs, kJobBatchFiles, kJobBatchBytes, kJobBatchAge)
    {}
    const std::string folder;
    OperationFolders folders;
    StagedBatch batch;
};

} // namespace

struct FileOperationBatch::State {
    State(SystemCalls& calls, FileOperationUi* operationUi) : fs(calls), ui(operationUi) {}

    SystemCalls& fs;
    FileOperationUi* const ui;
    std::vector<std::unique_ptr<JobTarget>> targets;
    int landed = 0;
    int failed = 0;

    JobTarget& TargetFor(const std::string& folder)
    {
        for (auto& target : targets) {
            if (target->folder == folder) {
                return *target;
            }
        }
        targets.push_back(std::make_unique<JobTarget>(fs, folder));
        return *targets.back();
    }
    // last: the job ends here, so the names of its copies are flushed too.
    void Commit(JobTarget& target, bool last)
    {
        bool aborted = false;
        for (int rc : target.batch.Commit(false, &aborted, last)) {
            ++(rc == 0 ? landed : failed);
        }
        target.folders.ForgetSources();
    }
};

FileOperationBatch::FileOperationBatch(FileOperationUi* ui) : m_state(std::make_unique<State>(CurrentSystemCalls(), ui))
{}

FileOperationBatch::~FileOperationBatch()
{
    Commit();
}

void FileOperationBatch::Commit()
{
    for (auto& target : m_state->targets) {
        m_state->Commit(*target, true);
    }
}

int FileOperationBatch::landed() const
{
    return m_state->landed;
}

int FileOperationBatch::failed() const
{
    return m_state->failed;
}

int FileOperationBatch::staged() const
{
    int count = 0;
    for (const auto& target : m_state->targets) {
        count += static_cast<int>(target->batch.size());
    }
    return count;
}

FileOperationUi* FileOperationBatch::ui() const
{
    return m_state->ui;
}

int FileOperationBatch::Take(bool move, const std::string& source, const std::string& folder, const std::string& title,
                             bool* aborted)
{
    JobTarget& target = m_state->TargetFor(folder);
    // Two files of one name: the first lands before the second asks about it.
    const std::size_t slash = FindLastSeparator(source);
    if (target.batch.Holds(slash == std::string::npos ? source : source.substr(slash + 1))) {
        m_state->Commit(target, false);
    }
    *aborted = false;
    bool staged = false;
    const int rc = target.batch.Take(
        std::make_unique<OneFileTransfer>(m_state->fs, m_state->ui, move, source, target.folder, title, target.folders),
        aborted, &staged);
    if (staged && target.batch.Full(target.folders)) {
        m_state->Commit(target, false);
    }
    m_state->landed += rc == 0 && !staged;
    return rc;
}
