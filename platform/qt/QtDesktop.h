#pragma once
// The desktop of the real program: Qt windows for the dialogs, Qt's boxes for
// messages, folders and file names. Construct it after the QApplication.
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

#include "platform/desktop/BusyTicker.h"
#include "platform/desktop/Desktop.h"

class QWidget;
class QTranslator;
class QtDialogWindow;
class QtFileOperationUi;

class QtDesktop : public Desktop {
public:
    // programIconId: the resource id of the program's icon, which a dialog
    // without an icon of its own shows in its icon controls; 0 for none.
    explicit QtDesktop(int programIconId = 0);
    ~QtDesktop() override;

    int RunModal(CDialog& dialog) override;
    int MessageBox(const MessageBoxRequest& request) override;
    FolderPick BrowseForFolder(CDialog* owner, const CString& title) override;
    std::optional<CString> SaveFileDialog(const SaveFileRequest& request) override;
    bool OpenDocument(const CString& path) override;
    void SetWaitCursor(bool waiting) override;
    FileOperationUi* file_operation_ui() override;
    void RunFileJob(const FileJobRequest& request, const std::function<void(FileJob&)>& work) override;

    // The innermost dialog window running now, or nullptr.
    QtDialogWindow* active_window() const;
    // The window of a running dialog, or nullptr.
    QtDialogWindow* window_of(const CDialog* dialog) const;
    // The window that boxes belong to: the innermost modal window.
    QWidget* owner_window() const;

    // A command that has shown the wait cursor this long gets its windows
    // painted (the wait cursor with them), and then this often, until it
    // returns.
    static constexpr int kPaintAfterMs = 40;
    static constexpr int kPaintEveryMs = 80;

protected:
    void WhileBusy() override;
    void CurrentChanged(bool current) override;

private:
    // How long an opener may take to report that it failed.
    static constexpr int kOpenerWaitMs = 2000;
    // How long after its start an opener's failure is still the opening's.
    static constexpr qint64 kOpenerLateMs = 60000;
    void CantOpen(const QString& message);

    std::vector<QtDialogWindow*> m_windows;
    std::unique_ptr<QtFileOperationUi> m_fileUi;
    // The context of the openers still running: none reports to a desktop that is gone.
    std::unique_ptr<QObject> m_openers;
    std::unique_ptr<QTranslator> m_fallback;
    std::unique_ptr<QTranslator> m_translator;
    int m_programIconId;
    int m_waitCursors = 0;
    BusyTicker m_busyTicker{std::chrono::milliseconds(kPaintAfterMs), std::chrono::milliseconds(kPaintEveryMs)};
};
