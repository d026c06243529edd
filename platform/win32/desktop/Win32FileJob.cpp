/*
 * Runs a file job's work on a worker thread while the calling thread pumps messages for a modeless
 * progress dialog built from an in-memory template. The dialog starts hidden and appears after
 * kFileJobWindowDelay, or sooner when the work asks a replace question or reports an error. A
 * repeating timer redraws its text and bar from the tracker's state. The worker's hooks reach the
 * window through SendMessageW, so every question and error box runs on this thread while the
 * worker blocks for the answer. When the work returns, the worker posts kDoneMessage, the loop
 * ends, the owner is re-enabled, the dialog is destroyed and any quit request is posted again.
 */
#include "platform/win32/desktop/Win32FileJob.h"

#include "platform/win32/desktop/Win32Controls.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include "platform/framework/WinApp.h"
#include "platform/text/CodePage.h"
#include "platform/win32/WideText.h"
#include "platform/win32/desktop/Win32DialogTemplate.h"

namespace {
// The bar's range is 0 to kBarSteps, set at WM_INITDIALOG; Refresh scales the job's progress into
// it.
constexpr int kBarSteps = 1000;
// Timer ids on the progress window: kRefreshTimer repeats every kRefreshMs, while kShowTimer is
// killed on its first tick or by Show.
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT_PTR kShowTimer = 2;
constexpr UINT kRefreshMs = 100;
// Before this the rate says too little to promise a time.
constexpr std::chrono::milliseconds kEstimateAfter{1000};
// Sent by the work's thread, which waits for the answer.
constexpr UINT kAskReplaceMessage = WM_APP + 10;
// Also sent and waited on; lParam points to the worker's error text, which lives only while that
// SendMessageW blocks.
constexpr UINT kReportErrorMessage = WM_APP + 11;
// Posted when the work has returned.
constexpr UINT kDoneMessage = WM_APP + 12;

// Text that fails UTF-8 conversion becomes an empty string, so a bad name blanks a line instead of
// failing the call.
std::wstring Wide(std::string_view text)
{
    std::optional<std::wstring> wide = WideFromUtf8(text);
    return wide ? std::move(*wide) : std::wstring();
}

// Below 1024 the count is shown in whole bytes; otherwise it is divided by 1024 until it is under
// 1024 or the unit is TB. For example, 1,572,864 becomes 1536.0 KB and then 1.5 MB.
std::string Bytes(std::uint64_t bytes)
{
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    char text[64];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%llu バイト", static_cast<unsigned long long>(bytes));
        return text;
    }
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

// Below a minute it shows seconds, below an hour minutes and seconds, and beyond that hours and
// minutes with the seconds dropped; 3725 gives 1 hour 2 minutes.
std::string Duration(std::uint64_t seconds)
{
    char text[64];
    const auto s = static_cast<unsigned long long>(seconds);
    if (seconds < 60)
        std::snprintf(text, sizeof text, "約 %llu 秒", s);
    else if (seconds < 3600)
        std::snprintf(text, sizeof text, "約 %llu 分 %llu 秒", s / 60, s % 60);
    else
        std::snprintf(text, sizeof text, "約 %llu 時間 %llu 分", s / 3600, s % 3600 / 60);
    return text;
}

// With no separator the whole path is the name; a trailing separator gives an empty name.
std::string_view BaseName(std::string_view path)
{
    const std::size_t slash = FindLastSeparator(path);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A bare name with no separator has an empty folder.
std::string_view Folder(std::string_view path)
{
    const std::size_t slash = FindLastSeparator(path);
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// A template with the system's own window switched off, to be shown later.
std::optional<std::vector<DWORD>> HiddenTemplate(const DialogTemplate& dialog)
{
    // A failed build stays nullopt, which makes RunWin32FileJob run the job without a window.
    std::optional<std::vector<DWORD>> words = BuildDialogTemplate(dialog);
    // The style is the fourth DWORD of an extended template.
    if (words && words->size() > 3)
        (*words)[3] &= ~static_cast<DWORD>(WS_VISIBLE);
    return words;
}

// Sizes are in dialog units: a multiline text over the bar and the cancel button at the bottom
// right. The text starts empty and Refresh fills it.
DialogTemplate ProgressTemplate(const std::string& title)
{
    DialogTemplate d;
    d.caption = CString(title);
    d.fontName = "MS UI Gothic";
    d.fontPoints = 9;
    d.cx = 260;
    d.cy = 92;
    ControlTemplate text = MakeControl(ControlKind::Static, kFileJobTextId, "", 8, 7, 244, 42);
    text.multiline = true;
    d.controls = {
        text,
        MakeControl(ControlKind::Progress, kFileJobBarId, "", 8, 53, 244, 10),
        MakeControl(ControlKind::Button, IDCANCEL, "キャンセル", 196, 71, 56, 14),
    };
    return d;
}

// Each button's id is what DialogBoxIndirectParamW returns through ReplaceProc; the question text
// takes -1, since nothing looks it up.
DialogTemplate ReplaceTemplate(const std::string& question)
{
    DialogTemplate d;
    d.caption = kReplaceCaption;
    d.fontName = "MS UI Gothic";
    d.fontPoints = 9;
    d.cx = 330;
    d.cy = 96;
    ControlTemplate text = MakeControl(ControlKind::Static, -1, question.c_str(), 8, 8, 314, 58);
    text.multiline = true;
    d.controls = {
        text,
        MakeControl(ControlKind::DefaultButton, IDYES, "はい(&Y)", 8, 74, 50, 14),
        MakeControl(ControlKind::Button, IDNO, "いいえ(&N)", 62, 74, 50, 14),
        MakeControl(ControlKind::Button, kReplaceYesToAllId, "以降すべてはい(&A)", 116, 74, 74, 14),
        MakeControl(ControlKind::Button, kReplaceNoToAllId, "以降すべていいえ(&L)", 194, 74, 78, 14),
        MakeControl(ControlKind::Button, IDCANCEL, "キャンセル", 276, 74, 46, 14),
    };
    return d;
}

// Any button click ends the box with that button's id, and closing the box counts as IDCANCEL.
INT_PTR CALLBACK ReplaceProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        ::EndDialog(hwnd, LOWORD(wParam));
        return TRUE;
    }
    if (message == WM_CLOSE) {
        ::EndDialog(hwnd, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

// One replace question handed across threads: the worker fills target and the UI thread writes
// answer while the worker waits in SendMessageW; it stays Cancel if nothing writes it.
struct ReplaceCall {
    std::string target;
    ReplaceAnswer answer = ReplaceAnswer::Cancel;
};

// What the progress window's procedure works on; lives on RunWin32FileJob's stack.
struct JobWindow {
    FileJobTracker* tracker = nullptr;
    std::chrono::steady_clock::time_point started;
    // Set by the kDoneMessage handler; RunWin32FileJob's loop stops once it reads true.
    std::atomic<bool> done{false};
    // The last bar position and text sent, so Refresh touches a control only on change; -1 makes
    // the first Refresh always set the bar.
    int shownStep = -1;
    std::wstring shownText;

    void Refresh(HWND hwnd)
    {
        const FileJobState state = tracker->State();
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        std::wstring text = Wide(FileJobText(state, elapsed));
        if (text != shownText) {
            ::SetDlgItemTextW(hwnd, kFileJobTextId, text.c_str());
            shownText = std::move(text);
        }
        // The bar follows bytes when the total size is known, otherwise finished files, otherwise
        // stays at 0. bytesDone is clamped to the total so the bar never passes the end: 250 of
        // 1000 bytes gives 250, and 3 of 4 files with no byte total gives 750.
        const int step =
            state.totalBytes == 0
                ? (state.totalFiles == 0 ? 0 : state.filesFinished * kBarSteps / state.totalFiles)
                : static_cast<int>(std::min(state.bytesDone, state.totalBytes) * kBarSteps / state.totalBytes);
        if (step != shownStep) {
            ::SendDlgItemMessageW(hwnd, kFileJobBarId, PBM_SETPOS, static_cast<WPARAM>(step), 0);
            shownStep = step;
        }
    }

    // A question or an error comes with the window up, so that it is never
    // covered by the window appearing later.
    void Show(HWND hwnd)
    {
        ::KillTimer(hwnd, kShowTimer);
        // The show timer is killed first so a later tick cannot show it again; Refresh runs before
        // showing so the window never appears with empty text.
        if (!::IsWindowVisible(hwnd)) {
            Refresh(hwnd);
            ::ShowWindow(hwnd, SW_SHOW);
        }
    }
};

// The JobWindow pointer arrives as WM_INITDIALOG's lParam and is kept in DWLP_USER; any message
// before that finds null and gets default handling.
INT_PTR CALLBACK ProgressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        ::SendDlgItemMessageW(hwnd, kFileJobBarId, PBM_SETRANGE32, 0, kBarSteps);
        return TRUE;
    }
    auto* job = reinterpret_cast<JobWindow*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!job)
        return FALSE;
    switch (message) {
    case WM_TIMER:
        // A job already stopped skips the delayed show, so a cancelled job that is winding down
        // never pops its window up.
        if (wParam == kShowTimer) {
            ::KillTimer(hwnd, kShowTimer);
            if (!job->tracker->Stopped())
                job->Show(hwnd);
        } else {
            job->Refresh(hwnd);
        }
        return TRUE;
    case WM_COMMAND:
        // Cancel only asks the tracker to stop, and the window stays until the work returns. The
        // button is disabled so it cannot be pressed twice, and Refresh shows the stopping line at
        // once.
        if (LOWORD(wParam) == IDCANCEL) {
            job->tracker->Stop();
            ::EnableWindow(::GetDlgItem(hwnd, IDCANCEL), FALSE);
            job->Refresh(hwnd);
        }
        return TRUE;
    // The close box takes the same path as the cancel button.
    case WM_CLOSE:
        ::SendMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
        return TRUE;
    // The modal box runs its own message loop on this thread while the worker waits for
    // call->answer.
    case kAskReplaceMessage: {
        job->Show(hwnd);
        auto* call = reinterpret_cast<ReplaceCall*>(lParam);
        call->answer = AskReplace(hwnd, call->target);
        return TRUE;
    }
    // The string is the worker's and is read before SendMessageW returns to it.
    case kReportErrorMessage: {
        job->Show(hwnd);
        const std::wstring text = Wide(*reinterpret_cast<const std::string*>(lParam));
        const std::wstring caption = Wide(AfxGetAppName().view());
        ::MessageBoxW(hwnd, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
        return TRUE;
    }
    case kDoneMessage:
        job->done = true;
        return TRUE;
    default:
        return FALSE;
    }
}
} // namespace

// Lines are joined with CRLF for the multiline static. A time left appears only after
// kEstimateAfter, with something done and no more than the total, and it comes from the average
// rate so far. For example, 10,485,760 bytes in 2000 ms is 5242.88 bytes per ms, so 31,457,280
// bytes left take 6000 ms, which rounds to 6 seconds; a stopped job shows the stopping line
// instead.
std::string FileJobText(const FileJobState& state, std::chrono::milliseconds elapsed)
{
    std::string text(BaseName(state.current));
    text += "\r\n" + std::to_string(state.fileNumber) + " / " + std::to_string(state.totalFiles) + " ファイル";
    text += "\r\n" + Bytes(state.bytesDone) + " / " + Bytes(state.totalBytes);
    if (state.stopped) {
        text += "\r\n中止しています...";
    } else if (elapsed >= kEstimateAfter && state.bytesDone > 0 && state.bytesDone <= state.totalBytes) {
        const double perMs = static_cast<double>(state.bytesDone) / static_cast<double>(elapsed.count());
        const double leftMs = static_cast<double>(state.totalBytes - state.bytesDone) / perMs;
        text += "\r\n残り時間: " + Duration(static_cast<std::uint64_t>(leftMs / 1000.0 + 0.5));
    } else {
        text += "\r\n残り時間を計算しています...";
    }
    return text;
}

// The file's name and its folder are split by BaseName and Folder and placed apart in the
// question.
std::string ReplaceQuestion(const std::string& existingTarget)
{
    return "宛先のフォルダには既に「" + std::string(BaseName(existingTarget)) +
           "」という名前のファイルがあります。\r\n\r\nこのファイルを置き換えますか？\r\n\r\n場所: " +
           std::string(Folder(existingTarget));
}

// The template is rebuilt for every question, and a failed build answers Cancel. The box is modal
// on owner, or on nothing when owner is null. Any result other than the four listed ids, including
// a failed box, also maps to Cancel.
ReplaceAnswer AskReplace(void* owner, const std::string& existingTarget)
{
    const std::optional<std::vector<DWORD>> words =
        BuildDialogTemplate(ReplaceTemplate(ReplaceQuestion(existingTarget)));
    if (!words)
        return ReplaceAnswer::Cancel;
    const INT_PTR answer =
        ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(words->data()),
                                  static_cast<HWND>(owner), &ReplaceProc, 0);
    switch (answer) {
    case IDYES:
        return ReplaceAnswer::Yes;
    case IDNO:
        return ReplaceAnswer::No;
    case kReplaceYesToAllId:
        return ReplaceAnswer::YesToAll;
    case kReplaceNoToAllId:
        return ReplaceAnswer::NoToAll;
    default:
        return ReplaceAnswer::Cancel;
    }
}

void RunWin32FileJob(void* owner, FileOperationUi* previous, const FileJobRequest& request,
                     const std::function<void(FileJob&)>& work)
{
    HWND ownerWindow = static_cast<HWND>(owner);
    HWND window = nullptr;
    FileJobTracker::Hooks hooks;
    // Both hooks capture window by reference; it is assigned before the worker starts, and each
    // call blocks the worker until the UI thread has handled the message.
    hooks.askReplace = [&](const std::string&, const std::string& target) {
        ReplaceCall call{target};
        ::SendMessageW(window, kAskReplaceMessage, 0, reinterpret_cast<LPARAM>(&call));
        return call.answer;
    };
    hooks.reportError = [&](const std::string& text) {
        ::SendMessageW(window, kReportErrorMessage, 0, reinterpret_cast<LPARAM>(&text));
    };
    FileJobTracker tracker(request, std::move(hooks));
    JobWindow job;
    job.tracker = &tracker;
    job.started = std::chrono::steady_clock::now();

    // The template has WS_VISIBLE cleared, so the dialog is created hidden and the show timer or
    // Show reveals it.
    const std::optional<std::vector<DWORD>> words = HiddenTemplate(ProgressTemplate(request.title));
    if (words)
        window =
            ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(words->data()),
                                         ownerWindow, &ProgressProc, reinterpret_cast<LPARAM>(&job));
    if (!window) {
        // No window to be had: the job runs as if nobody watched, asking nobody.
        FileJobTracker unwatched(request, {});
        unwatched.Run(work, previous);
        return;
    }
    // EnableWindow returns FALSE when the window was enabled before, so only an owner this call
    // disabled is enabled again at the end.
    const bool ownerWasEnabled = ownerWindow && ::EnableWindow(ownerWindow, FALSE) == FALSE;
    ::SetTimer(window, kRefreshTimer, kRefreshMs, nullptr);
    ::SetTimer(window, kShowTimer, static_cast<UINT>(kFileJobWindowDelay.count()), nullptr);

    // The lambda uses this frame's locals by reference; the join below keeps them alive until it
    // returns.
    std::thread worker([&] {
        tracker.Run(work, previous);
        ::PostMessageW(window, kDoneMessage, 0, 0);
    });
    std::optional<int> quit;
    MSG message;
    while (!job.done) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            // The program is asked to end: stop the job and pass the request on after it.
            quit = static_cast<int>(message.wParam);
            // Messages keep flowing after the stop so the worker can finish, post kDoneMessage and
            // end the loop; WM_QUIT is kept for later.
            tracker.Stop();
            continue;
        }
        if (got < 0)
            break;
        // IsDialogMessageW gives the modeless dialog keyboard handling, such as Tab and Esc
        // reaching the cancel button.
        if (!::IsDialogMessageW(window, &message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    // The worker must end before the window it posts to and the stack objects it uses go away.
    worker.join();
    if (ownerWasEnabled)
        ::EnableWindow(ownerWindow, TRUE);
    ::DestroyWindow(window);
    // Activation goes back to the owner once the dialog that held it is destroyed.
    if (ownerWindow)
        ::SetActiveWindow(ownerWindow);
    // The quit request taken from the queue is posted again so the outer message loop still ends.
    if (quit)
        ::PostQuitMessage(*quit);
}
