#pragma once
// Whatever shows things to the user. The program reaches it only through the
// framework; the Qt window and the scripted desktop of the tests implement it.
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/desktop/FileJob.h"
#include "platform/text/CString.h"
#include "platform/types/WinTypes.h"

class CDialog;
class FileOperationUi;

struct MessageBoxRequest {
    CString caption;
    CString text;
    UINT type = MB_OK;
};

struct FolderPick {
    enum class Outcome { Picked, NoFileSystemPath, Cancelled } outcome = Outcome::Cancelled;
    CString path;
};

struct SaveFileRequest {
    CString initialPath;     // folder and file name the dialog opens with
    CString defaultExtension; // added to a name typed without one
    CString filter;           // "description|pattern||"
    bool confirmOverwrite = true;
};

class Desktop {
public:
    virtual ~Desktop() = default;

    // Shows the dialog (already created) and runs until it ends; returns its result.
    virtual int RunModal(CDialog& dialog) = 0;
    virtual int MessageBox(const MessageBoxRequest& request) = 0;
    virtual FolderPick BrowseForFolder(CDialog* owner, const CString& title) = 0;
    virtual std::optional<CString> SaveFileDialog(const SaveFileRequest& request) = 0;
    // Opens a document with the desktop's opener; false when it could not be started.
    virtual bool OpenDocument(const CString& path) = 0;
    virtual void SetWaitCursor(bool waiting) = 0;
    // The questions and progress of a move or copy.
    virtual FileOperationUi* file_operation_ui() = 0;
    // Runs work as one job: one progress window over all its files, a replace
    // question with answers for the rest of the job, and a キャンセル that stops
    // it. Returns when the work has returned; takes no other input meanwhile.
    virtual void RunFileJob(const FileJobRequest& request, const std::function<void(FileJob&)>& work) = 0;

    static Desktop* Current();
    static void SetCurrent(Desktop* desktop);

    // Called from every step of a long loop of the dialog: the current desktop
    // may let its windows paint meanwhile. Cheap enough for every row.
    static void StillBusy();

    // Runs work on a worker thread and lets the desktop paint while it waits,
    // for a long computation that has no loop of the dialog's to call
    // StillBusy from. The work must touch no window, control or dialog state.
    template <typename Work>
    static auto BusyWith(Work work) -> decltype(work())
    {
        std::future<decltype(work())> result;
        try {
            result = std::async(std::launch::async, work);
        } catch (const std::system_error&) {
            return work(); // no thread to be had: the window waits unpainted
        }
        while (result.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            StillBusy();
        return result.get();
    }

protected:
    // What StillBusy does on this desktop: nothing unless it has windows.
    virtual void WhileBusy() {}
    // This desktop has become the current one, or stopped being it. A desktop
    // whose file_operation_ui() answers the file operation installs it here,
    // so that the desktop itself needs the file operation's interface only.
    virtual void CurrentChanged(bool /*current*/) {}
};
