#pragma once
// The window of a long move, copy or list on Windows: one bar over the whole
// job, キャンセル, and the job's questions and errors on top of it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/desktop/FileJob.h"

// The window's control ids, for finding them (tests).
inline constexpr int kFileJobTextId = 200;
inline constexpr int kFileJobBarId = 201;
// The replace question's answers beyond IDYES, IDNO and IDCANCEL.
inline constexpr int kReplaceYesToAllId = 202;
inline constexpr int kReplaceNoToAllId = 203;
// The replace question's caption (tests find the box by it).
inline constexpr const char* kReplaceCaption = "ファイルの置き換えの確認";
// How long a job runs before its window appears.
inline constexpr std::chrono::milliseconds kFileJobWindowDelay{500};

// Runs work on a thread of its own while this thread's messages keep flowing:
// windows repaint, the owner takes no input until the work returns. owner is
// an HWND or null.
void RunWin32FileJob(void* owner, FileOperationUi* previous, const FileJobRequest& request,
                     const std::function<void(FileJob&)>& work);

// The window's text: the current file's name, "n / N", the bytes and the time left.
std::string FileJobText(const FileJobState& state, std::chrono::milliseconds elapsed);
// The replace question about an existing file.
std::string ReplaceQuestion(const std::string& existingTarget);
// The replace box with answers for the rest of the job, owned by owner.
ReplaceAnswer AskReplace(void* owner, const std::string& existingTarget);
