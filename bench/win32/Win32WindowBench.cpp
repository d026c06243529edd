// The main dialog's slow commands through the native Windows window, run by
// window messages as a user's clicks arrive:
//
//     lumora_win32_window_bench FOLDER [ROUNDS]     (1 round when left out)
//
// A step counts from its message until the window has handled everything the
// command left in the queue, redraws included.
#include "platform/win32/desktop/Win32Controls.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/PackingDlg.h"
#include "platform/framework/Resources.h"
#include "platform/win32/WideText.h"
#include "platform/win32/desktop/Win32Desktop.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"

namespace {
// Dialog control ids that the steps drive through messages.
constexpr int kSource = 1000, kScan = 1002, kList = 1003, kClear = 1018, kCheckHighlighted = 1022;

// Handles every waiting message and paint of the thread's windows.
void Settle(HWND dialog)
{
    MSG message;
    for (;;) {
        // Messages go through IsDialogMessageW first, as in a dialog's own loop, so the dialog
        // handles them the way it would for a user.
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (!::IsDialogMessageW(dialog, &message)) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
        }
        ::RedrawWindow(dialog, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        // Handling and redrawing can queue more messages, so the loop repeats until a peek after
        // the redraw finds the queue empty.
        if (!::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE))
            return;
    }
}

// One timed command: the label printed in the table, and the action that sends the command's
// messages to the dialog.
struct Step {
    const char* name;
    std::function<void(HWND)> act;
};

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sorts by a column the way a click would: it reads the header item's rectangle and sends a move,
// a press and a release at its centre. For example, a rectangle 0..120 by 0..24 gives the point
// (60, 12).
void ClickHeader(HWND dialog, int column)
{
    HWND list = ::GetDlgItem(dialog, kList);
    HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
    Win32RECT place{};
    ::SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&place));
    const LPARAM point = MAKELPARAM((place.left + place.right) / 2, (place.top + place.bottom) / 2);
    ::SendMessageW(header, WM_MOUSEMOVE, 0, point);
    ::SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, point);
    ::SendMessageW(header, WM_LBUTTONUP, 0, point);
}
// Reads the text of item 0, subitem 0 (both zero in the zeroed LVITEMW), up to 259 characters, and
// returns it as UTF-8.
std::string FirstName(HWND dialog)
{
    wchar_t text[260] = {};
    LVITEMW item{};
    item.pszText = text;
    item.cchTextMax = static_cast<int>(std::size(text));
    ::SendDlgItemMessageW(dialog, kList, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item));
    return Utf8FromWide(text);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: lumora_win32_window_bench FOLDER [ROUNDS]\n", stderr);
        return 2;
    }
    const std::wstring folder = WideFromUtf8(argv[1]).value_or(L"");
    // A ROUNDS value below 1, or one that is not a number, becomes 1.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    // The first row before and after the sort: a sort that did not happen shows.
    std::string firstBeforeSort;
    std::string firstAfterSort;
    const std::vector<Step> steps = {
        {"scan",
         [&](HWND dialog) {
             ::SendDlgItemMessageW(dialog, kSource, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
             ::SendDlgItemMessageW(dialog, kScan, BM_CLICK, 0, 0);
         }},
        {"header sort (name)",
         [&](HWND dialog) {
             firstBeforeSort = FirstName(dialog);
             ClickHeader(dialog, 0);
         }},
        {"highlight all (setup)",
         [](HWND dialog) {
             // Item index -1 in LVM_SETITEMSTATE applies the selected state to every row.
             LVITEMW item{};
             item.state = LVIS_SELECTED;
             item.stateMask = LVIS_SELECTED;
             ::SendDlgItemMessageW(dialog, kList, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                                   reinterpret_cast<LPARAM>(&item));
         }},
        {"一括", [](HWND dialog) { ::SendDlgItemMessageW(dialog, kCheckHighlighted, BM_CLICK, 0, 0); }},
        {"クリア", [](HWND dialog) { ::SendDlgItemMessageW(dialog, kClear, BM_CLICK, 0, 0); }},
    };
    // Each step keeps its fastest round; the huge start value makes the first round's time always
    // replace it.
    std::vector<double> best(steps.size(), 1e300);
    int rows = 0;

    AfxSetResources(&ProgramResources());
    Win32Desktop desktop(IDR_MAINFRAME);
    Desktop::SetCurrent(&desktop);
    // Each round shows a new dialog and runs every step on it in order.
    for (int round = 0; round < rounds; ++round) {
        CPackingDlg dialog;
        // The hook runs once the dialog's window is shown. It settles first, so the time spent
        // showing the window is not charged to the scan, then times the steps and posts WM_CLOSE
        // so DoModal returns and the next round can start.
        desktop.SetShownHook([&](CDialog&, void* window) {
            HWND box = static_cast<HWND>(window);
            Settle(box);
            for (std::size_t i = 0; i < steps.size(); ++i) {
                // Each step is timed together with its Settle, so the queued work and redraws the
                // command leaves behind count toward it.
                best[i] = std::min(best[i], Seconds([&] {
                                       steps[i].act(box);
                                       Settle(box);
                                   }));
            }
            // The row count and the first name after the sort are read after the last step, so
            // they come from the last round only.
            rows = static_cast<int>(::SendDlgItemMessageW(box, kList, LVM_GETITEMCOUNT, 0, 0));
            firstAfterSort = FirstName(box);
            ::PostMessageW(box, WM_CLOSE, 0, 0);
        });
        dialog.DoModal();
    }
    Desktop::SetCurrent(nullptr);

    std::printf("%d rows, best of %d round%s; first row %s before the sort, %s after\n\n", rows, rounds,
                rounds > 1 ? "s" : "", firstBeforeSort.c_str(), firstAfterSort.c_str());
    std::printf("| Step | Window s |\n|---|---|\n");
    for (std::size_t i = 0; i < steps.size(); ++i)
        std::printf("| %s | %.3f |\n", steps[i].name, best[i]);
    return 0;
}
