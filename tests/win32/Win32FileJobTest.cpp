// A long file job on Windows shows a real window over the whole job: it
// follows the work's files and bytes, its キャンセル stops the work, and the
// job's questions and errors come on top of it and are answered there.
#include "platform/win32/desktop/Win32Controls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/framework/WinApp.h"
#include "platform/win32/WideText.h"
#include "platform/win32/desktop/Win32Desktop.h"
#include "platform/win32/desktop/Win32FileJob.h"

namespace {
using namespace std::chrono_literals;

// Bounds every wait below; a wait that runs out returns null or false instead of hanging the test.
constexpr auto kPatience = 15s;

std::wstring Wide(std::string_view text)
{
    return WideFromUtf8(text).value_or(L"");
}

// Reads a window's text into a 1024-character buffer; longer text would be cut.
std::wstring Text(HWND window)
{
    wchar_t buffer[1024] = {};
    ::SendMessageW(window, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

// Waits for a shown dialog box of this caption; null when none came.
HWND WaitForBox(const std::wstring& caption)
{
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
        // #32770 is the system's dialog box class, and the caption picks the box; it is polled
        // every 20 ms until it exists and is visible.
        HWND box = ::FindWindowW(L"#32770", caption.c_str());
        if (box && ::IsWindowVisible(box))
            return box;
        std::this_thread::sleep_for(20ms);
    }
    return nullptr;
}

// Polls the condition every 20 ms and returns false if it never held within kPatience.
bool WaitUntil(const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

void Click(HWND box, int id)
{
    HWND button = ::GetDlgItem(box, id);
    // An ASSERT in a void helper ends only this helper, not the calling test, so a missing button
    // skips just the click.
    ASSERT_NE(button, nullptr) << "no button " << id;
    ::SendMessageW(button, BM_CLICK, 0, 0);
}

// The program's caption for the error boxes.
std::wstring AppCaption()
{
    return Wide(AfxGetAppName().view());
}

FileOperationUi& Questions(FileJob& job)
{
    // The job handed to the work must also be a FileOperationUi; the reference dynamic_cast throws
    // std::bad_cast if it is not.
    return dynamic_cast<FileOperationUi&>(job);
}

// work runs as the job's work under RunFileJob; user plays the user from a second thread at the
// same time.
struct JobRun {
    std::function<void(FileJob&)> work;
    // Runs on a thread of its own while the job runs, as the user.
    std::function<void()> user;
};

void RunJob(Win32Desktop& desktop, const FileJobRequest& request, const JobRun& run)
{
    // The user thread starts before the job, so it can wait for and answer the windows the job
    // shows; the join keeps both closures' captures alive until it is done.
    std::thread user(run.user);
    desktop.RunFileJob(request, run.work);
    user.join();
}

TEST(Win32FileJob, ShowsFilesAndBytesAndStopsOnCancel)
{
    Win32Desktop desktop;
    // Twenty files of 1000 bytes each, 20000 bytes in all, as the request's totals.
    const FileJobRequest request{"ファイルをコピーしています", 20, 20 * 1000};
    std::atomic<int> started{0};
    std::atomic<bool> refused{false};
    std::wstring shown;
    int barWhileRunning = -1;
    bool shownWhileRunning = false;
    RunJob(desktop, request,
           {[&](FileJob& job) {
                for (int file = 0; file < 20; ++file) {
                    // A false StartFile is taken as the job having been stopped.
                    if (!job.StartFile("C:\\data\\動画" + std::to_string(file) + ".mkv", 1000)) {
                        refused = true;
                        return;
                    }
                    ++started;
                    // Ten steps of 100 bytes per file, 15 ms apart, so the whole job would take
                    // about three seconds, long enough for the window to appear; a false
                    // FileProgress ends the file early.
                    for (int step = 1; step <= 10 && job.FileProgress(static_cast<std::uint64_t>(step) * 100); ++step)
                        std::this_thread::sleep_for(15ms);
                    job.FinishFile();
                }
            },
            [&] {
                HWND window = WaitForBox(Wide(request.title));
                ASSERT_NE(window, nullptr) << "the job's window never came";
                // Read as soon as the window is found: fewer than 20 started files means it was
                // shown before the work was done.
                shownWhileRunning = started < 20;
                // Waits until the bar has moved and the text shows the file count, so what is read
                // next is mid-job progress.
                ASSERT_TRUE(WaitUntil([&] {
                    return ::SendDlgItemMessageW(window, kFileJobBarId, PBM_GETPOS, 0, 0) > 0 &&
                           Text(::GetDlgItem(window, kFileJobTextId)).find(L"/ 20 ファイル") != std::wstring::npos;
                }));
                shown = Text(::GetDlgItem(window, kFileJobTextId));
                barWhileRunning = static_cast<int>(::SendDlgItemMessageW(window, kFileJobBarId, PBM_GETPOS, 0, 0));
                Click(window, IDCANCEL);
            }});
    EXPECT_TRUE(shownWhileRunning);
    EXPECT_TRUE(refused) << "キャンセル did not stop the work";
    EXPECT_LT(started, 20);
    EXPECT_NE(shown.find(L"動画"), std::wstring::npos) << Utf8FromWide(shown);
    EXPECT_NE(shown.find(L"KB"), std::wstring::npos) << Utf8FromWide(shown);
    EXPECT_GT(barWhileRunning, 0);
    EXPECT_LT(barWhileRunning, 1000);
    // Once RunJob has returned, the job's window must already be gone.
    EXPECT_EQ(::FindWindowW(L"#32770", Wide(request.title).c_str()), nullptr) << "the window outlived its job";
}

TEST(Win32FileJob, AQuickJobShowsNoWindow)
{
    Win32Desktop desktop;
    // One file of 10 bytes with no waiting, so the work ends before any window is shown.
    const FileJobRequest request{"一覧を書き出しています", 1, 10};
    bool sawWindow = false;
    desktop.RunFileJob(request, [&](FileJob& job) {
        job.StartFile("a.txt", 10);
        job.FileProgress(10);
        job.FinishFile();
        // Checked from inside the work, while the job is still running.
        sawWindow = ::FindWindowW(L"#32770", Wide(request.title).c_str()) != nullptr &&
                    ::IsWindowVisible(::FindWindowW(L"#32770", Wide(request.title).c_str()));
    });
    EXPECT_FALSE(sawWindow);
}

// The replace question, answered by its buttons: what each answer gives the
// three questions of one job, and how many boxes the user saw.
TEST(Win32FileJob, ReplaceQuestionsAreAnsweredOnTopOfTheWindow)
{
    struct Case {
        const char* name;
        int button;
        std::vector<bool> replaced;
        int boxes;
        bool stopped;
    };
    // boxes counts the replace questions seen: with either to-all answer or キャンセル only the first
    // is asked and the rest are settled without a box.
    const Case cases[] = {
        {"はい each time", IDYES, {true, true, true}, 3, false},
        {"いいえ each time", IDNO, {false, false, false}, 3, false},
        {"以降すべてはい", kReplaceYesToAllId, {true, true, true}, 1, false},
        {"以降すべていいえ", kReplaceNoToAllId, {false, false, false}, 1, false},
        {"キャンセル", IDCANCEL, {false, false, false}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Win32Desktop desktop;
        const FileJobRequest request{"ファイルを移動しています", 3, 3};
        std::vector<bool> replaced;
        bool stopped = false;
        std::atomic<int> boxes{0};
        std::atomic<bool> finished{false};
        std::wstring question;
        bool ownedByWindow = false;
        RunJob(desktop, request,
               {[&](FileJob& job) {
                    for (int file = 0; file < 3; ++file) {
                        const std::string name = "譜面" + std::to_string(file) + ".txt";
                        replaced.push_back(Questions(job).ConfirmReplace("C:\\in\\" + name, "C:\\out\\" + name));
                    }
                    stopped = job.Stopped();
                    finished = true;
                },
                [&] {
                    // Answers each replace box as it appears until the work has finished.
                    while (!finished) {
                        HWND box = ::FindWindowW(L"#32770", Wide(kReplaceCaption).c_str());
                        if (!box || !::IsWindowVisible(box)) {
                            std::this_thread::sleep_for(10ms);
                            continue;
                        }
                        HWND window = ::FindWindowW(L"#32770", Wide(request.title).c_str());
                        // The question's owner must be the job's own window, still visible.
                        ownedByWindow = window && ::GetWindow(box, GW_OWNER) == window && ::IsWindowVisible(window);
                        for (HWND child = ::GetWindow(box, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
                            if (question.empty() && Text(child).find(L"置き換えますか") != std::wstring::npos)
                                question = Text(child);
                        }
                        ++boxes;
                        Click(box, c.button);
                        // Waits until this box is gone or replaced by another, so one box is never
                        // clicked twice.
                        WaitUntil(
                            [&] { return finished || ::FindWindowW(L"#32770", Wide(kReplaceCaption).c_str()) != box; });
                    }
                }});
        EXPECT_EQ(replaced, c.replaced);
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(stopped, c.stopped);
        EXPECT_TRUE(ownedByWindow) << "the question is not on top of the job's window";
        EXPECT_NE(question.find(L"「譜面0.txt」"), std::wstring::npos) << Utf8FromWide(question);
        EXPECT_NE(question.find(L"C:\\out"), std::wstring::npos) << Utf8FromWide(question);
    }
}

TEST(Win32FileJob, AnErrorIsShownAndTheJobGoesOn)
{
    Win32Desktop desktop;
    const FileJobRequest request{"ファイルをコピーしています", 2, 2};
    int filesAfterError = 0;
    std::wstring reported;
    RunJob(desktop, request,
           {[&](FileJob& job) {
                job.StartFile("a.txt", 1);
                // The user thread answers the error box with OK; after that the second file must
                // still start.
                Questions(job).ReportError("「a.txt」をコピーできません。");
                job.FinishFile();
                if (job.StartFile("b.txt", 1)) {
                    ++filesAfterError;
                    job.FinishFile();
                }
            },
            [&] {
                // Error boxes carry the program's name as their caption.
                HWND box = WaitForBox(AppCaption());
                ASSERT_NE(box, nullptr) << "no error box";
                for (HWND child = ::GetWindow(box, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
                    if (Text(child).find(L"a.txt") != std::wstring::npos)
                        reported = Text(child);
                }
                Click(box, IDOK);
            }});
    EXPECT_EQ(filesAfterError, 1);
    EXPECT_NE(reported.find(L"コピーできません"), std::wstring::npos) << Utf8FromWide(reported);
}

TEST(Win32FileJob, TheOwnerTakesNoInputWhileTheJobRuns)
{
    // A visible top-level window made only to be the job's owner.
    HWND owner = ::CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                   nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    bool enabledDuring = true;
    // The owner is checked from inside the work, while the job runs, and again after
    // RunWin32FileJob has returned.
    RunWin32FileJob(owner, nullptr, FileJobRequest{"ファイルをコピーしています", 1, 1}, [&](FileJob& job) {
        job.StartFile("a.txt", 1);
        enabledDuring = ::IsWindowEnabled(owner) != FALSE;
        job.FinishFile();
    });
    EXPECT_FALSE(enabledDuring);
    EXPECT_TRUE(::IsWindowEnabled(owner));
    ::DestroyWindow(owner);
}
} // namespace
