#pragma once
// Reports how long a copy goes and lets the user cancel it: shown at once for
// a large file, otherwise only once the copy has taken a while.
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/syscalls/SystemCalls.h"

class FileOperationUi;

class CopyProgress {
public:
    // ui may be nullptr: nothing is shown and nothing cancels.
    CopyProgress(SystemCalls& fs, FileOperationUi* ui, const std::string& title, const std::string& source,
                 std::uint64_t total);
    CopyProgress(const CopyProgress&) = delete;
    CopyProgress& operator=(const CopyProgress&) = delete;
    ~CopyProgress();

    // False when the user cancelled.
    bool Update(std::uint64_t done);

private:
    void Begin();

    SystemCalls& m_fs;
    FileOperationUi* m_ui;
    const std::string& m_title;
    const std::string& m_source;
    std::uint64_t m_total;
    std::chrono::steady_clock::time_point m_start{};
    bool m_begun = false;
};
