#pragma once
// The desktop of the tests and the driver: every prompt is answered from a
// queue that the script filled, and everything shown is recorded.
#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/Desktop.h"
#include "platform/fileop/ShellFileOperation.h"

struct ShownJob {
    FileJobRequest request;
    FileJobState last;  // as the job ended
};

struct ShownMessage {
    CString caption;
    CString text;
    UINT type = 0;
    int answer = 0;
};

class ScriptedDesktop final : public Desktop, public FileOperationUi {
public:
    // Strict: a prompt nobody scripted is recorded as unexpected (tests fail on it).
    // Lenient: it gets OK, No, Cancel or "don't replace", and is still recorded.
    enum class Mode { Strict, Lenient };
    explicit ScriptedDesktop(Mode mode = Mode::Strict) : m_mode(mode) {}

    void QueueMessageAnswer(int answer) { m_messageAnswers.push_back(answer); }
    void QueueFolderPick(FolderPick pick) { m_folderPicks.push_back(std::move(pick)); }
    void QueueSavePath(std::optional<CString> path) { m_savePaths.push_back(std::move(path)); }
    void QueueReplaceAnswer(bool replace) { m_replaceAnswers.push_back(replace ? ReplaceAnswer::Yes : ReplaceAnswer::No); }
    // The answer to a replace question inside a job: also 以降すべて… and キャンセル.
    void QueueReplaceAnswer(ReplaceAnswer answer) { m_replaceAnswers.push_back(answer); }
    // The next job is stopped (キャンセル) once this many of its files have been finished.
    void StopJobAfterFiles(int files) { m_stopAfterFiles = files; }
    // Progress callbacks answer "cancel" once this many bytes have been reported.
    void CancelProgressAfter(std::uint64_t bytes) { m_cancelAfter = bytes; }
    // Runs each modal dialog; without one a modal run returns at once.
    void SetModalRunner(std::function<void(CDialog&)> runner) { m_modalRunner = std::move(runner); }

    int RunModal(CDialog& dialog) override;
    int MessageBox(const MessageBoxRequest& request) override;
    FolderPick BrowseForFolder(CDialog* owner, const CString& title) override;
    std::optional<CString> SaveFileDialog(const SaveFileRequest& request) override;
    bool OpenDocument(const CString& path) override;
    void SetWaitCursor(bool waiting) override;
    FileOperationUi* file_operation_ui() override { return this; }
    // Synchronous: the work runs at once on this thread.
    void RunFileJob(const FileJobRequest& request, const std::function<void(FileJob&)>& work) override;

    bool ConfirmReplace(const std::string& source, const std::string& existingTarget) override;
    void BeginProgress(const std::string& title, const std::string& source, std::uint64_t totalBytes) override;
    bool UpdateProgress(std::uint64_t bytesDone) override;
    void EndProgress() override;
    void ReportError(const std::string& text) override;

    // What was shown.
    std::vector<ShownMessage> messages;
    std::vector<CString> folderPickerTitles;
    std::vector<SaveFileRequest> saveRequests;
    std::vector<CString> documentsOpened;
    std::vector<int> modalTemplates;
    std::vector<std::string> replaceQuestions;
    std::vector<std::string> errorsReported;
    int progressWindows = 0;
    std::vector<ShownJob> jobs;
    bool waitCursor = false;
    int waitCursorShows = 0;
    // Times a long computation let the desktop paint, and the thread that did;
    // the count may be read by the computation while it runs.
    std::atomic<int> busyPaints{0};
    std::thread::id busyPaintThread;
    // Prompts nobody scripted (strict mode), described for the failure message.
    std::vector<std::string> unexpected;

    // Answers still queued: a test that leaves some over did not do what it meant.
    std::size_t leftover_answers() const
    {
        return m_messageAnswers.size() + m_folderPicks.size() + m_savePaths.size() + m_replaceAnswers.size();
    }
    std::vector<ShownMessage> TakeMessages();

protected:
    void CurrentChanged(bool current) override { SetFileOperationUi(current ? this : nullptr); }
    void WhileBusy() override
    {
        ++busyPaints;
        busyPaintThread = std::this_thread::get_id();
    }

private:
    Mode m_mode;
    std::deque<int> m_messageAnswers;
    std::deque<FolderPick> m_folderPicks;
    std::deque<std::optional<CString>> m_savePaths;
    std::deque<ReplaceAnswer> m_replaceAnswers;
    std::optional<int> m_stopAfterFiles;
    std::function<void(CDialog&)> m_modalRunner;
    std::optional<std::uint64_t> m_cancelAfter;
};
