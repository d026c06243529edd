#pragma once
// The window of a long move, copy or list: one bar over the whole job.
#include <QString>

#include <chrono>
#include <functional>

#include "platform/desktop/FileJob.h"

class QWidget;

namespace lumora_qt {
// The window's object name, for finding it (tests).
inline constexpr const char* kFileJobWindowName = "lumoraFileJob";
// How long a job runs before its window appears.
inline constexpr std::chrono::milliseconds kFileJobWindowDelay{500};

// Runs work on a thread of its own while this thread's events keep flowing:
// windows repaint, input to them is dropped until the work returns. Replace
// questions and error reports come back to this thread and wait for the user.
void RunFileJob(QWidget* owner, FileOperationUi* previous, const FileJobRequest& request,
                const std::function<void(FileJob&)>& work);

// The window's text: the current file's name, "n / N", the bytes and the time left.
QString FileJobText(const FileJobState& state, std::chrono::milliseconds elapsed);
// Widens a small window so that the window manager's title bar can show its
// whole title, as far as the screen allows.
void FitTitle(QWidget& window);
// An error of the job's work, in a box with the program's caption.
void ShowJobError(QWidget* owner, const std::string& text);
// The replace question's box, with answers for the rest of the job.
ReplaceAnswer AskReplace(QWidget* owner, const std::string& existingTarget);
} // namespace lumora_qt
