#pragma once
// The desktop of the Windows program: dialog boxes, message boxes, the
// folder and save pickers and the shell of the system.
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/desktop/BusyTicker.h"
#include "platform/desktop/Desktop.h"

class Win32DialogWindow;
class Win32FileOperationUi;

class Win32Desktop final : public Desktop {
public:
    // programIconId: the resource id of the program's icon, which a dialog
    // that has set no icon of its own shows in its icon controls.
    explicit Win32Desktop(int programIconId = 0);
    ~Win32Desktop() override;
    Win32Desktop(const Win32Desktop&) = delete;
    Win32Desktop& operator=(const Win32Desktop&) = delete;

    int RunModal(CDialog& dialog) override;
    int MessageBox(const MessageBoxRequest& request) override;
    FolderPick BrowseForFolder(CDialog* owner, const CString& title) override;
    std::optional<CString> SaveFileDialog(const SaveFileRequest& request) override;
    bool OpenDocument(const CString& path) override;
    void SetWaitCursor(bool waiting) override;
    FileOperationUi* file_operation_ui() override;
    void RunFileJob(const FileJobRequest& request, const std::function<void(FileJob&)>& work) override;

    // Called with each dialog's window once it is up, inside its modal run:
    // what drives the program from outside (tests) starts there.
    void SetShownHook(std::function<void(CDialog&, void* window)> hook) { m_shown = std::move(hook); }

protected:
    void WhileBusy() override;
    void CurrentChanged(bool current) override;

private:
    // The window of the innermost dialog shown, the owner of what comes next.
    void* OwnerWindow() const;

    std::vector<Win32DialogWindow*> m_windows;
    std::function<void(CDialog&, void*)> m_shown;
    std::unique_ptr<Win32FileOperationUi> m_fileUi;
    // A long loop paints now and then, not at every step: each look into the
    // queue is a round trip to the system.
    BusyTicker m_busyTicker{std::chrono::milliseconds(40), std::chrono::milliseconds(80)};
    int m_programIconId;
    bool m_comReady = false;
};
