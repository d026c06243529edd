#pragma once
// The questions and the progress window of a move or copy.
#include <QPointer>
#include <QProgressDialog>

#include <functional>
#include <memory>

#include "platform/fileop/ShellFileOperation.h"

class QtFileOperationUi final : public FileOperationUi {
public:
    // owner: the window the boxes belong to (the innermost open dialog).
    explicit QtFileOperationUi(std::function<QWidget*()> owner);
    ~QtFileOperationUi() override;

    bool ConfirmReplace(const std::string& source, const std::string& existingTarget) override;
    void BeginProgress(const std::string& title, const std::string& source, std::uint64_t totalBytes) override;
    bool UpdateProgress(std::uint64_t bytesDone) override;
    void EndProgress() override;
    void ReportError(const std::string& text) override;

    // The progress window while one is shown (tests).
    QProgressDialog* progress_dialog() const { return m_progress.data(); }
    // The question the replace box asks about a file.
    static QString ReplaceQuestion(const std::string& existingTarget);

private:
    std::function<QWidget*()> m_owner;
    QPointer<QProgressDialog> m_progress;
    std::uint64_t m_total = 0;
};
