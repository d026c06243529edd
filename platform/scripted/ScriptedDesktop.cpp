/*
 * Answers each prompt of the desktop and file-operation interfaces from queues a script filled, in
 * the order they were queued, and appends what was shown to public record vectors that tests
 * inspect. An empty queue gives a refusing default (OK or No, no folder, no path, don't replace).
 * In Strict mode it also adds a line to unexpected, except for a plain message box, which needs no
 * answer. File jobs run at once on the caller's thread through a FileJobTracker whose hooks draw
 * on the same replace queue and on the stop and cancel limits.
 */
#include "platform/scripted/ScriptedDesktop.h"

#include "platform/framework/Dialog.h"
#include "platform/text/CodePage.h"

int ScriptedDesktop::RunModal(CDialog& dialog)
{
    modalTemplates.push_back(dialog.template_id());
    if (m_modalRunner)
        m_modalRunner(dialog);
    // A dialog still open once the runner returns answers 0; one the runner closed gives its
    // modal_result.
    return dialog.is_open() ? 0 : dialog.modal_result();
}

int ScriptedDesktop::MessageBox(const MessageBoxRequest& request)
{
    // Only a Yes/No button set counts as a question. With nothing queued it gets IDNO, and any
    // other box gets IDOK.
    const bool question = (request.type & MB_TYPEMASK) == MB_YESNO;
    int answer = question ? IDNO : IDOK;
    if (!m_messageAnswers.empty()) {
        answer = m_messageAnswers.front();
        m_messageAnswers.pop_front();
        // A box without a question can only be dismissed with OK, so a queued IDYES, say, is
        // recorded and returned as IDOK; that answer is still used up.
        if (!question && answer != IDOK)
            answer = IDOK;
    } else if (m_mode == Mode::Strict && question) {
        unexpected.push_back("question nobody answered: " + request.text.str());
    }
    messages.push_back(ShownMessage { request.caption, request.text, request.type, answer });
    return answer;
}

FolderPick ScriptedDesktop::BrowseForFolder(CDialog*, const CString& title)
{
    folderPickerTitles.push_back(title);
    if (m_folderPicks.empty()) {
        if (m_mode == Mode::Strict)
            unexpected.push_back("folder picker nobody answered");
        // An empty FolderPick stands for a cancelled picker.
        return FolderPick {};
    }
    FolderPick pick = m_folderPicks.front();
    m_folderPicks.pop_front();
    return pick;
}

std::optional<CString> ScriptedDesktop::SaveFileDialog(const SaveFileRequest& request)
{
    saveRequests.push_back(request);
    if (m_savePaths.empty()) {
        if (m_mode == Mode::Strict)
            unexpected.push_back("save dialog nobody answered");
        return std::nullopt;
    }
    // A queued nullopt is a scripted cancel: it is returned as it is and is not counted as
    // unexpected.
    std::optional<CString> path = m_savePaths.front();
    m_savePaths.pop_front();
    // The dialog adds the default extension to a name typed without one.
    if (path && !request.defaultExtension.IsEmpty()) {
        const std::string& text = path->str();
        // Only the last path part is checked, so a dot in a folder name does not count:
        // "dir.v2/report" with default extension "csv" becomes "dir.v2/report.csv", while
        // "report.txt" stays as it is.
        std::size_t slash = FindLastSeparator(text);
        std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
        if (name.find('.') == std::string::npos)
            *path += "." + request.defaultExtension;
    }
    return path;
}

bool ScriptedDesktop::OpenDocument(const CString& path)
{
    documentsOpened.push_back(path);
    return true;
}

void ScriptedDesktop::SetWaitCursor(bool waiting)
{
    waitCursor = waiting;
    // Only shows are counted, so a test can tell how many times the cursor was turned on.
    if (waiting)
        ++waitCursorShows;
}

namespace {
// Callers check that answers is not empty first; front on an empty deque is undefined.
ReplaceAnswer TakeReplaceAnswer(std::deque<ReplaceAnswer>& answers)
{
    ReplaceAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}
} // namespace

bool ScriptedDesktop::ConfirmReplace(const std::string& source, const std::string& existingTarget)
{
    replaceQuestions.push_back(existingTarget);
    if (m_replaceAnswers.empty()) {
        if (m_mode == Mode::Strict)
            unexpected.push_back("replace question nobody answered: " + source);
        return false;
    }
    // Outside a job the box has only はい and いいえ.
    const ReplaceAnswer answer = TakeReplaceAnswer(m_replaceAnswers);
    // YesToAll counts as yes here; No and Cancel both refuse.
    return answer == ReplaceAnswer::Yes || answer == ReplaceAnswer::YesToAll;
}

void ScriptedDesktop::RunFileJob(const FileJobRequest& request, const std::function<void(FileJob&)>& work)
{
    FileJobTracker::Hooks hooks;
    // Unlike ConfirmReplace, the job hook hands the tracker the queued answer itself, so YesToAll
    // and Cancel reach it unchanged.
    hooks.askReplace = [this](const std::string& source, const std::string& target) {
        replaceQuestions.push_back(target);
        if (m_replaceAnswers.empty()) {
            if (m_mode == Mode::Strict)
                unexpected.push_back("replace question nobody answered: " + source);
            return ReplaceAnswer::No;
        }
        return TakeReplaceAnswer(m_replaceAnswers);
    };
    hooks.reportError = [this](const std::string& text) { ReportError(text); };
    // The file limit is taken and cleared, so it stops only this job. The byte limit is copied but
    // kept, so it still applies to later jobs and to UpdateProgress.
    const std::optional<int> stopAfterFiles = m_stopAfterFiles;
    const std::optional<std::uint64_t> cancelAfter = m_cancelAfter;
    m_stopAfterFiles.reset();
    // With StopJobAfterFiles(2), the job stops once two files are finished. The byte test also
    // needs fileBytesDone above 0, so a limit of 0 stops nothing before the first bytes.
    hooks.stopNow = [stopAfterFiles, cancelAfter](const FileJobState& state) {
        if (stopAfterFiles && state.filesFinished >= *stopAfterFiles)
            return true;
        return cancelAfter && state.fileBytesDone > 0 && state.fileBytesDone >= *cancelAfter;
    };
    FileJobTracker tracker(request, std::move(hooks));
    // Run returns once the work is done, so the state recorded next is the one the job ended with.
    tracker.Run(work, this);
    jobs.push_back(ShownJob { request, tracker.State() });
}

void ScriptedDesktop::BeginProgress(const std::string&, const std::string&, std::uint64_t)
{
    ++progressWindows;
}

bool ScriptedDesktop::UpdateProgress(std::uint64_t bytesDone)
{
    // With CancelProgressAfter(4096), 4095 bytes carry on and 4096 cancel; with no limit set,
    // progress always continues.
    return !(m_cancelAfter && bytesDone >= *m_cancelAfter);
}

void ScriptedDesktop::EndProgress() {}

void ScriptedDesktop::ReportError(const std::string& text)
{
    errorsReported.push_back(text);
}

std::vector<ShownMessage> ScriptedDesktop::TakeMessages()
{
    std::vector<ShownMessage> taken;
    // Swapping leaves messages empty, so the next call returns only what was shown since.
    taken.swap(messages);
    return taken;
}
