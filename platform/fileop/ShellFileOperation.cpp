#include "platform/fileop/ShellFileOperation.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/fileop/FileOperationBatch.h"
#include "platform/fileop/OneFileTransfer.h"
#include "platform/fileop/OperationFolders.h"
#include "platform/fileop/StagedBatch.h"

namespace {

// Bounds what one flush of a call's batch waits for, and the handles held.
constexpr std::size_t kBatchFiles = 1024;
constexpr std::uint64_t kBatchBytes = 256u << 20;

std::atomic<FileOperationUi*> g_ui{nullptr};

int FirstFailure(const std::vector<int>& results)
{
    auto it = std::find_if(results.begin(), results.end(), [](int rc) { return rc != 0; });
    return it == results.end() ? 0 : *it;
}

// What a call asks for, checked; 0 when it may go on.
int Check(SHFILEOPSTRUCTA* op)
{
    if (op == nullptr) {
        return static_cast<int>(ERROR_INVALID_PARAMETER);
    }
    op->fAnyOperationsAborted = FALSE;
    if (op->wFunc != FO_MOVE && op->wFunc != FO_COPY) {
        return static_cast<int>(ERROR_INVALID_PARAMETER);
    }
    if (op->pFrom == nullptr || op->pTo == nullptr || op->pFrom[0] == '\0' || op->pTo[0] == '\0') {
        return DE_INVALIDFILES;
    }
    return 0;
}

std::string TitleOf(const SHFILEOPSTRUCTA& op)
{
    if ((op.fFlags & FOF_SIMPLEPROGRESS) != 0 && op.lpszProgressTitle != nullptr) {
        return op.lpszProgressTitle;
    }
    return op.wFunc == FO_MOVE ? "移動しています..." : "コピーしています...";
}

bool Several(const SHFILEOPSTRUCTA& op)
{
    return op.pFrom[std::strlen(op.pFrom) + 1] != '\0';
}

// Every file of the call, one after another, stopping at the first failure.
// Several files are staged and landed together; one file lands on its own and
// leaves the sweep of its folder to the job around it.
int Run(SHFILEOPSTRUCTA* op, FileOperationUi* ui)
{
    const bool move = op->wFunc == FO_MOVE;
    const std::string title = TitleOf(*op);
    const std::string folder = op->pTo;
    SystemCalls& fs = CurrentSystemCalls();
    const bool several = Several(*op);
    OperationFolders folders(fs, folder, several);
    StagedBatch batch(fs, several ? kBatchFiles : 0, kBatchBytes);
    bool aborted = false;
    int rc = 0;
    for (const char* from = op->pFrom; *from != '\0' && rc == 0; from += std::strlen(from) + 1) {
        bool staged = false;
        rc = batch.Take(std::make_unique<OneFileTransfer>(fs, ui, move, from, folder, title, folders), &aborted,
                        &staged);
        if (rc == 0 && batch.Full(folders)) {
            rc = FirstFailure(batch.Commit(true, &aborted));
            folders.ForgetSources();
        }
    }
    // What was staged before a failure is still the user's work: it lands.
    const int committed = FirstFailure(batch.Commit(true, &aborted));
    if (aborted) {
        op->fAnyOperationsAborted = TRUE;
    }
    return rc != 0 ? rc : committed;
}

} // namespace

void SetFileOperationUi(FileOperationUi* ui)
{
    g_ui.store(ui);
}

FileOperationUi* CurrentFileOperationUi()
{
    return g_ui.load();
}

FileOperationUiScope::FileOperationUiScope(FileOperationUi* ui) : m_previous(g_ui.exchange(ui))
{}

FileOperationUiScope::~FileOperationUiScope()
{
    g_ui.store(m_previous);
}

int SHFileOperationA(SHFILEOPSTRUCTA* op)
{
    const int rc = Check(op);
    return rc != 0 ? rc : Run(op, g_ui.load());
}

int SHFileOperationA(SHFILEOPSTRUCTA* op, FileOperationBatch& batch)
{
    const int rc = Check(op);
    if (rc != 0) {
        return rc;
    }
    if (Several(*op)) {
        return Run(op, batch.ui());
    }
    bool aborted = false;
    const int result = batch.Take(op->wFunc == FO_MOVE, op->pFrom, op->pTo, TitleOf(*op), &aborted);
    op->fAnyOperationsAborted = aborted ? TRUE : FALSE;
    return result;
}
