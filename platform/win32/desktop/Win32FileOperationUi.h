#pragma once
// The questions of a move or copy made outside a job: a box on the innermost
// open dialog.
#include <functional>

#include "platform/fileop/ShellFileOperation.h"

class Win32FileOperationUi final : public FileOperationUi {
public:
    // owner: the window the boxes belong to (an HWND or null).
    explicit Win32FileOperationUi(std::function<void*()> owner) : m_owner(std::move(owner)) {}

    bool ConfirmReplace(const std::string& source, const std::string& existingTarget) override;
    // A single file goes by without a window of its own; jobs show theirs.
    void BeginProgress(const std::string&, const std::string&, std::uint64_t) override {}
    bool UpdateProgress(std::uint64_t) override { return true; }
    void EndProgress() override {}
    void ReportError(const std::string& text) override;

private:
    std::function<void*()> m_owner;
};
