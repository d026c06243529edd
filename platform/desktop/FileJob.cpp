/*
 * Keeps one job's counts and stop request under one mutex. StartFile, FileProgress and
 * ConfirmReplace each call CheckStop first, which gives the stopNow hook a copy of the state. The
 * job's bytes done are the bytes of finished files plus the current file's progress, clamped to
 * that file's size. A to-all answer is remembered for the rest of the job.
 */
#include "platform/desktop/FileJob.h"

#include <algorithm>

FileJobTracker::FileJobTracker(const FileJobRequest& request, Hooks hooks)
    : m_request(request), m_hooks(std::move(hooks))
{
    m_state.totalFiles = request.totalFiles;
    m_state.totalBytes = request.totalBytes;
}

bool FileJobTracker::CheckStop()
{
    if (m_hooks.stopNow) {
        // A copy is taken so that the hook runs without the mutex held and can call State or Stop
        // itself.
        FileJobState state = State();
        if (!state.stopped && m_hooks.stopNow(state))
            Stop();
    }
    return !Stopped();
}

bool FileJobTracker::StartFile(const std::string& path, std::uint64_t bytes)
{
    if (!CheckStop())
        return false;
    std::lock_guard lock(m_mutex);
    m_state.current = path;
    ++m_state.fileNumber;
    m_fileBytes = bytes;
    m_state.fileBytesDone = 0;
    // Restarts at the finished total, dropping partial progress from a file that was started but
    // never finished.
    m_state.bytesDone = m_finishedBytes;
    return true;
}

bool FileJobTracker::FileProgress(std::uint64_t bytesDone)
{
    {
        std::lock_guard lock(m_mutex);
        // Clamped to the size given to StartFile: with 500 bytes finished and a 100-byte file, a
        // report of 150 gives fileBytesDone 100 and bytesDone 600.
        m_state.fileBytesDone = std::min(bytesDone, m_fileBytes);
        m_state.bytesDone = m_finishedBytes + m_state.fileBytesDone;
    }
    return CheckStop();
}

void FileJobTracker::FinishFile()
{
    std::lock_guard lock(m_mutex);
    // The file's full size counts as done, whether it landed or not.
    m_finishedBytes += m_fileBytes;
    m_fileBytes = 0;
    m_state.fileBytesDone = 0;
    ++m_state.filesFinished;
    m_state.bytesDone = m_finishedBytes;
}

bool FileJobTracker::Stopped() const
{
    std::lock_guard lock(m_mutex);
    return m_state.stopped;
}

void FileJobTracker::Stop()
{
    std::lock_guard lock(m_mutex);
    m_state.stopped = true;
}

FileJobState FileJobTracker::State() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

bool FileJobTracker::ConfirmReplace(const std::string& source, const std::string& existingTarget)
{
    if (!CheckStop())
        return false;
    {
        std::lock_guard lock(m_mutex);
        if (m_replaceAll)
            return *m_replaceAll;
    }
    // Without anyone to ask, an existing file is never replaced.
    const ReplaceAnswer answer = m_hooks.askReplace ? m_hooks.askReplace(source, existingTarget) : ReplaceAnswer::No;
    // The question was asked without the lock held, so a Stop from another thread is not blocked
    // while the user answers.
    std::lock_guard lock(m_mutex);
    switch (answer) {
    case ReplaceAnswer::Yes:
        return true;
    case ReplaceAnswer::No:
        return false;
    case ReplaceAnswer::YesToAll:
        m_replaceAll = true;
        return true;
    case ReplaceAnswer::NoToAll:
        m_replaceAll = false;
        return false;
    case ReplaceAnswer::Cancel:
        break;
    }
    // Cancel stops the whole job and declines this replacement.
    m_state.stopped = true;
    return false;
}

void FileJobTracker::ReportError(const std::string& text)
{
    if (m_hooks.reportError)
        m_hooks.reportError(text);
}
