#pragma once
// A move, copy or list written as one job the user watches and can stop.
// The work runs through FileJob (possibly off the window's thread); the
// desktop shows FileJobTracker's state and answers its questions.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/fileop/ShellFileOperation.h"

struct FileJobRequest {
    std::string title;
    int totalFiles = 0;
    std::uint64_t totalBytes = 0;
};

// What the work sees. Every call may come from a thread other than the window's.
class FileJob {
public:
    virtual ~FileJob() = default;
    // Before each file. False: the user stopped the job; start no further file.
    virtual bool StartFile(const std::string& path, std::uint64_t bytes) = 0;
    // Bytes of the current file done so far. False: abandon it, the job is stopped.
    virtual bool FileProgress(std::uint64_t bytesDone) = 0;
    // After each started file, whether it landed or not.
    virtual void FinishFile() = 0;
    virtual bool Stopped() const = 0;
};

// A job nobody watches: it never stops.
class UnwatchedFileJob final : public FileJob {
public:
    bool StartFile(const std::string&, std::uint64_t) override { return true; }
    bool FileProgress(std::uint64_t) override { return true; }
    void FinishFile() override {}
    bool Stopped() const override { return false; }
};

enum class ReplaceAnswer { Yes, No, YesToAll, NoToAll, Cancel };

struct FileJobState {
    std::string current;      // the file in progress, or the last one
    int fileNumber = 0;       // 1-based number of the file in progress; 0 before the first
    int filesFinished = 0;    // landed or not
    int totalFiles = 0;
    std::uint64_t fileBytesDone = 0;  // of the file in progress
    std::uint64_t bytesDone = 0;
    std::uint64_t totalBytes = 0;
    bool stopped = false;
};

// The shared bookkeeping of a job: counts, the stop request and the replace
// answers that hold for the rest of the job. While the job runs it is also
// the file operation's user interface, so per-file progress and questions
// land here instead of in windows of their own.
class FileJobTracker final : public FileJob, public FileOperationUi {
public:
    struct Hooks {
        // Asked on the work's thread; the desktop brings it to the user.
        std::function<ReplaceAnswer(const std::string& source, const std::string& target)> askReplace;
        std::function<void(const std::string& text)> reportError;
        // Consulted at each step of the work; true stops the job (scripted cancels).
        std::function<bool(const FileJobState&)> stopNow;
    };
    FileJobTracker(const FileJobRequest& request, Hooks hooks);

    bool StartFile(const std::string& path, std::uint64_t bytes) override;
    bool FileProgress(std::uint64_t bytesDone) override;
    void FinishFile() override;
    bool Stopped() const override;

    bool ConfirmReplace(const std::string& source, const std::string& existingTarget) override;
    // The job's own window shows progress: none per file.
    void BeginProgress(const std::string&, const std::string&, std::uint64_t) override {}
    bool UpdateProgress(std::uint64_t bytesDone) override { return FileProgress(bytesDone); }
    void EndProgress() override {}
    void ReportError(const std::string& text) override;

    // The user's キャンセル, from any thread.
    void Stop();
    FileJobState State() const;
    const FileJobRequest& request() const { return m_request; }

    // Runs work with this tracker as the file operation's interface, then puts
    // previous back. Here, so that only the desktops that run jobs link the
    // file operation.
    void Run(const std::function<void(FileJob&)>& work, FileOperationUi* previous)
    {
        SetFileOperationUi(this);
        work(*this);
        SetFileOperationUi(previous);
    }

private:
    bool CheckStop();

    FileJobRequest m_request;
    Hooks m_hooks;
    mutable std::mutex m_mutex;
    FileJobState m_state;
    std::uint64_t m_finishedBytes = 0;
    std::uint64_t m_fileBytes = 0;
    std::optional<bool> m_replaceAll;  // set by 以降すべてはい / 以降すべていいえ
};
