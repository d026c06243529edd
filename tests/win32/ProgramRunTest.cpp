// lumora.exe as a user meets it: started as a process of its own and driven
// only by window messages from this one, over a folder of real files, from
// the scan to the copied files and the written list, and started once more
// to find its settings again.
#include "platform/win32/desktop/Win32Controls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/WideText.h"

namespace {
using namespace std::chrono_literals;

// Upper bound for every WaitUntil; a condition still false after it makes the waiting assertion
// fail rather than hang the run.
constexpr auto kPatience = 20s;
// Key under HKEY_CURRENT_USER that the fixture empties before the test, so the first start sees
// defaults and the second start can find only what the first one saved.
constexpr const wchar_t* kSettingsKey = L"SOFTWARE\\Dravik\\Zelvano";
// Sibling key that holds a copy of the user's settings while the test runs; SetUp removes any copy
// left by an earlier run before making a new one.
constexpr const wchar_t* kSettingsBackup = L"SOFTWARE\\Dravik\\Zelvano.before-test";

// Control ids of the main dialog.
constexpr int kSource = 1000, kScan = 1002, kList = 1003, kOutput = 1004, kTotal = 1005, kTarget = 1006;
// These must equal the dialog's own ids: GetDlgItem gives null for a wrong one, and messages sent
// to null do nothing.
constexpr int kMedia = 1009, kAddMemo = 1011, kMemos = 1012, kRun = 1013, kOperation = 1014, kClear = 1018;
constexpr int kCheckHighlighted = 1022, kAutoFill = 1025, kPlanDiscs = 1026, kExit = 1017;
// The file name field of the save dialog, in its two forms.
constexpr int kSaveNameEdit = 0x480, kSaveNameCombo = 0x47C;

// Text that is not valid UTF-8 becomes an empty wide string rather than stopping the test, so a
// bad literal shows up later as a mismatch.
std::wstring Wide(std::string_view text)
{
    return WideFromUtf8(text).value_or(L"");
}

// Used for failure messages and to turn the expected list into the UTF-8 bytes the written file is
// compared with.
std::string Narrow(const std::wstring& text)
{
    return Utf8FromWide(text);
}

// Polls every 25 ms; the final check after the deadline lets a condition that became true during
// the last sleep still count.
bool WaitUntil(const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
        if (condition())
            return true;
        std::this_thread::sleep_for(25ms);
    }
    return condition();
}

// A send with a timeout, so a busy program cannot block the test: it gives up after 10 s, or at
// once if the target is hung, and result then stays 0, which callers read as zero or an empty
// answer.
LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 10000, &result);
    return static_cast<LRESULT>(result);
}

// At most 2047 characters plus the terminator; the zeroed buffer makes a failed send read as an
// empty string. WM_GETTEXT is carried across processes by the system, unlike the list view
// messages that need RemoteBuffer.
std::wstring Text(HWND window)
{
    wchar_t buffer[2048] = {};
    Send(window, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

// A buffer in the program's memory, for the messages whose records the
// system does not carry from one process to another.
class RemoteBuffer {
public:
    // The region is committed in the other process; m_base stays null if the allocation fails.
    RemoteBuffer(HANDLE process, std::size_t size) : m_process(process)
    {
        m_base = static_cast<char*>(::VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
    // VirtualFreeEx with MEM_RELEASE takes size 0 and frees the whole region reserved by the
    // constructor.
    ~RemoteBuffer()
    {
        if (m_base)
            ::VirtualFreeEx(m_process, m_base, 0, MEM_RELEASE);
    }
    // Not copyable: a copy would free the same region twice.
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;
    // An address valid only inside the other process; it is handed to the program in messages and
    // never dereferenced here.
    char* at(std::size_t offset) const { return m_base + offset; }
    // Copies size bytes from this process to the region at offset; callers keep offset plus size
    // within the size given at construction.
    void Write(std::size_t offset, const void* data, std::size_t size)
    {
        ::WriteProcessMemory(m_process, m_base + offset, data, size, nullptr);
    }
    // The reverse copy, from the program's memory into a local buffer that stays as it was if the
    // read fails.
    void Read(std::size_t offset, void* data, std::size_t size) const
    {
        ::ReadProcessMemory(m_process, m_base + offset, data, size, nullptr);
    }

private:
    // Borrowed from Program and not closed here, so a RemoteBuffer must not outlive the Program
    // whose handle it uses.
    HANDLE m_process;
    char* m_base = nullptr;
};

// A message box found in the program: its window, the caption of the box and the text of its child
// with id 0xFFFF; window stays null when no box appeared in time.
struct Box {
    HWND window = nullptr;
    std::wstring caption;
    std::wstring text;
};

// Owns one started instance of the program; every control is reached through the main dialog's
// handle, so only the destructor and Ended work without m_dialog having been found.
class Program {
public:
    // m_dialog stays null if no visible dialog of this process with the program's caption appears
    // within kPatience, which tests check through dialog().
    explicit Program(const std::wstring& exe)
    {
        // The quoted path is the whole command line; CreateProcessW may write into it, hence a
        // writable string passed through data().
        std::wstring commandLine = L"\"" + exe + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        m_started = ::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                     &startup, &m_process) != FALSE;
        if (m_started)
            WaitUntil([&] { return (m_dialog = FindWindowOfCaption(L"Lumora")) != nullptr; });
    }
    // A program still running when the object goes is terminated with exit code 1 and waited on
    // for up to 10 s before both handles from CreateProcessW are closed.
    ~Program()
    {
        if (!m_started)
            return;
        // A zero wait only tests whether the process has already ended.
        if (::WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(m_process.hProcess, 1);
            ::WaitForSingleObject(m_process.hProcess, 10000);
        }
        ::CloseHandle(m_process.hThread);
        ::CloseHandle(m_process.hProcess);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    HWND dialog() const { return m_dialog; }
    // Null when the dialog has no control with that id.
    HWND Item(int id) const { return ::GetDlgItem(m_dialog, id); }
    std::wstring ItemText(int id) const { return Text(Item(id)); }
    // True once the process has exited, waiting at most wait for it.
    bool Ended(std::chrono::milliseconds wait) const
    {
        return ::WaitForSingleObject(m_process.hProcess, static_cast<DWORD>(wait.count())) == WAIT_OBJECT_0;
    }

    // The visible dialog boxes of the program other than its main dialog.
    std::vector<HWND> Boxes() const
    {
        // Passed to the callback through LPARAM, as EnumWindows carries no other context.
        struct Search {
            DWORD process;
            HWND main;
            std::vector<HWND> found;
        } search{m_process.dwProcessId, m_dialog, {}};
        ::EnumWindows(
            [](HWND window, LPARAM context) -> BOOL {
                // The lambda captures nothing, so it converts to the callback pointer; its state
                // arrives as the address of search.
                auto& s = *reinterpret_cast<Search*>(context);
                DWORD process = 0;
                ::GetWindowThreadProcessId(window, &process);
                // 32 characters are enough to compare with #32770; a longer class name is cut
                // short and cannot equal it.
                wchar_t className[32] = {};
                ::GetClassNameW(window, className, static_cast<int>(std::size(className)));
                // Any dialog class window counts, the save dialog included; the main dialog is
                // left out by its handle.
                if (process == s.process && window != s.main && ::IsWindowVisible(window) &&
                    std::wstring(className) == L"#32770")
                    s.found.push_back(window);
                // TRUE keeps the enumeration going through every top-level window.
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // Waits for the program's message box and reads it.
    Box WaitForBox() const
    {
        // Left empty, window null, when no box appears within kPatience.
        Box box;
        WaitUntil([&] {
            for (HWND window : Boxes()) {
                // Only a dialog with a child of id 0xFFFF counts; its text comes from that child
                // and the caption from the dialog itself.
                if (HWND text = ::GetDlgItem(window, 0xFFFF)) {
                    box = Box{window, Text(window), Text(text)};
                    return true;
                }
            }
            return false;
        });
        return box;
    }
    // Answers a message box with one of its buttons and waits for it to go.
    static void Answer(const Box& box, int button)
    {
        ::PostMessageW(::GetDlgItem(box.window, button), BM_CLICK, 0, 0);
        // Returns once the box is destroyed or hidden, or after kPatience.
        WaitUntil([&] { return !::IsWindow(box.window) || !::IsWindowVisible(box.window); });
    }

    // A button press whose handler may show boxes: posted, so that we are
    // free to answer them.
    void Click(int id) const { ::PostMessageW(Item(id), BM_CLICK, 0, 0); }
    // Typing into an edit: the edit tells its dialog itself (EN_CHANGE).
    void Type(int id, const std::wstring& text) const
    {
        // Sent, so the text is in place before Type returns.
        Send(Item(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    void Choose(int id, int index, bool listBox = false) const
    {
        // Setting the selection by message raises no notification, so the change a user's pick
        // would report is sent to the dialog by hand; both are sent, so the handler has run when
        // Choose returns.
        Send(Item(id), listBox ? LB_SETCURSEL : CB_SETCURSEL, static_cast<WPARAM>(index));
        Send(m_dialog, WM_COMMAND, MAKEWPARAM(id, listBox ? LBN_SELCHANGE : CBN_SELCHANGE),
             reinterpret_cast<LPARAM>(Item(id)));
    }
    // The zero-based index, or CB_ERR when nothing is selected.
    int Chosen(int id) const { return static_cast<int>(Send(Item(id), CB_GETCURSEL)); }

    // LVM_GETITEMCOUNT carries no pointer and works across processes as it is; a failed send reads
    // as 0 rows.
    int Rows() const { return static_cast<int>(Send(Item(kList), LVM_GETITEMCOUNT)); }
    // LVM_GETITEMTEXTW takes a pointer to an LVITEMW, so the record and its text both live in the
    // program's memory: the record at 0, the text at 512, pszText holding that remote address.
    // 1024 wide characters take 2048 bytes, ending at 2560 within the 4096 allocated.
    std::wstring Cell(int row, int column) const
    {
        RemoteBuffer remote(m_process.hProcess, 4096);
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = reinterpret_cast<LPWSTR>(remote.at(512));
        item.cchTextMax = 1024;
        remote.Write(0, &item, sizeof item);
        Send(Item(kList), LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote.at(0)));
        wchar_t text[1024] = {};
        // One character short of the local buffer, so its last wchar_t stays zero and the result
        // is always terminated.
        remote.Read(512, text, sizeof text - sizeof(wchar_t));
        return text;
    }
    std::vector<std::wstring> Column(int column) const
    {
        std::vector<std::wstring> cells;
        for (int row = 0; row < Rows(); ++row)
            cells.push_back(Cell(row, column));
        return cells;
    }
    int RowOf(const std::wstring& name) const
    {
        const std::vector<std::wstring> names = Column(0);
        const auto found = std::find(names.begin(), names.end(), name);
        // The first match only, so of two equal names the upper row is returned; -1 when the name
        // is not in column 0.
        return found == names.end() ? -1 : static_cast<int>(found - names.begin());
    }
    // Only the bits in mask change: INDEXTOSTATEIMAGEMASK(2) under LVIS_STATEIMAGEMASK sets the
    // check image and leaves selection alone, while LVIS_SELECTED under LVIS_SELECTED selects the
    // row and leaves its check.
    void SetState(int row, UINT state, UINT mask) const
    {
        RemoteBuffer remote(m_process.hProcess, sizeof(LVITEMW));
        LVITEMW item{};
        item.state = state;
        item.stateMask = mask;
        remote.Write(0, &item, sizeof item);
        Send(Item(kList), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote.at(0)));
    }
    // A click on the row's check box, found by the list's own hit test.
    void ClickCheckBox(int row) const
    {
        RemoteBuffer remote(m_process.hProcess, 256);
        Win32RECT bounds{};
        // LVM_GETITEMRECT reads from left which rectangle to return, so LVIR_BOUNDS is written
        // there before the send.
        bounds.left = LVIR_BOUNDS;
        remote.Write(0, &bounds, sizeof bounds);
        Send(Item(kList), LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote.at(0)));
        remote.Read(0, &bounds, sizeof bounds);
        const int y = (bounds.top + bounds.bottom) / 2;
        // Scans the first 40 pixels of the row at its vertical middle, asking the list's own hit
        // test at each until the state image lies under the point.
        for (int x = bounds.left; x < bounds.left + 40; ++x) {
            LVHITTESTINFO hit{};
            hit.pt = Win32POINT{x, y};
            // Offset 64 keeps the hit record apart from the rectangle at 0, both within the 256
            // bytes.
            remote.Write(64, &hit, sizeof hit);
            Send(Item(kList), LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(remote.at(64)));
            remote.Read(64, &hit, sizeof hit);
            if (hit.iItem == row && (hit.flags & LVHT_ONITEMSTATEICON) != 0) {
                ::PostMessageW(Item(kList), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x + 2, y));
                ::PostMessageW(Item(kList), WM_LBUTTONUP, 0, MAKELPARAM(x + 2, y));
                return;
            }
        }
        // A row with no state image in the scanned span records a failure and lets the test go on.
        ADD_FAILURE() << "no check box on row " << row;
    }
    bool Checked(int row) const
    {
        // The state image index sits in bits 12 to 15 of the state; 2 is the checked image, as
        // INDEXTOSTATEIMAGEMASK(2) shifts 2 left by 12 to 0x2000.
        return (Send(Item(kList), LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK) >> 12) == 2;
    }
    std::vector<std::wstring> CheckedNames() const
    {
        std::vector<std::wstring> names;
        for (int row = 0; row < Rows(); ++row) {
            if (Checked(row))
                names.push_back(Cell(row, 0));
        }
        // Sorted so that callers can compare with a fixed sorted list whatever the order of the
        // rows after a header sort.
        std::sort(names.begin(), names.end());
        return names;
    }
    // A click on a column's header, where the user's mouse would press it.
    void ClickHeader(int column) const
    {
        // The header's handle can be used from here; only HDM_GETITEMRECT needs the remote buffer,
        // since it writes through its pointer.
        HWND header = reinterpret_cast<HWND>(Send(Item(kList), LVM_GETHEADER));
        RemoteBuffer remote(m_process.hProcess, sizeof(Win32RECT));
        Send(header, HDM_GETITEMRECT, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(remote.at(0)));
        Win32RECT place{};
        remote.Read(0, &place, sizeof place);
        // The middle of the column's rectangle, in the header's client coordinates as its mouse
        // messages take them.
        const LPARAM point = MAKELPARAM((place.left + place.right) / 2, (place.top + place.bottom) / 2);
        ::PostMessageW(header, WM_MOUSEMOVE, 0, point);
        ::PostMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, point);
        ::PostMessageW(header, WM_LBUTTONUP, 0, point);
    }

private:
    HWND FindWindowOfCaption(const wchar_t* caption) const
    {
        HWND window = nullptr;
        // Each search starts after the last window found, so every dialog with that exact caption
        // is visited until one of this process is visible, and a window of another instance is not
        // taken.
        while ((window = ::FindWindowExW(nullptr, window, L"#32770", caption)) != nullptr) {
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            if (process == m_process.dwProcessId && ::IsWindowVisible(window))
                return window;
        }
        return nullptr;
    }

    // Zero when the start failed; the destructor then leaves it alone because m_started is false.
    PROCESS_INFORMATION m_process{};
    bool m_started = false;
    // Null until the constructor finds the main dialog.
    HWND m_dialog = nullptr;
};

std::wstring ProgramPath()
{
    // The path given at build time, made into a Windows path: a leading slash gets Z: in front and
    // every slash becomes a backslash, e.g. /out/x.exe becomes Z:\out\x.exe.
    std::wstring path = Wide(LUMORA_EXE);
    // The build names it by its Unix path when the test runs under Wine.
    if (!path.empty() && path.front() == L'/')
        path = L"Z:" + path;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// kilobytes times 1024 is the file's size in bytes; the list is expected to show the size in KB,
// e.g. 100 for the 102400-byte file.
struct FileCase {
    const char* name;
    std::uint64_t kilobytes;
};
// Names sort the other way round from sizes, so that a sort by name shows.
const FileCase kFiles[] = {
    {"a-600.bin", 600}, {"b-500.bin", 500}, {"c-400.bin", 400},
    {"d-300.bin", 300}, {"e-200.bin", 200}, {"動画-100.bin", 100},
};

// Each test gets a temporary tree named after this process's id, holding a source folder of the
// six files and the path of an output folder that does not yet exist, with the settings key
// emptied; TearDown removes both and restores the settings.
class ProgramRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program's settings of whoever runs the test are kept aside and
        // put back afterwards.
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsBackup);
        HKEY existing = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &existing) == ERROR_SUCCESS) {
            HKEY backup = nullptr;
            ::RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsBackup, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &backup,
                              nullptr);
            // Set only by a successful copy; the ASSERT below then returns before the user's key
            // is deleted, and TearDown restores only when a copy was made.
            m_hadSettings = ::RegCopyTreeW(existing, nullptr, backup) == ERROR_SUCCESS;
            ::RegCloseKey(backup);
            ::RegCloseKey(existing);
            ASSERT_TRUE(m_hadSettings) << "the settings could not be kept aside";
            ::RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
        }
        // The temporary path ends with a separator, so the root's name is appended directly.
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        m_root = std::wstring(temp) + L"lumora-run-" + std::to_wstring(::GetCurrentProcessId());
        m_source = m_root + L"\\素材";
        m_output = m_root + L"\\出力";
        ::CreateDirectoryW(m_root.c_str(), nullptr);
        // Unlike the root, the source folder must be new, so files left by an earlier run do not
        // enter the scan.
        ASSERT_TRUE(::CreateDirectoryW(m_source.c_str(), nullptr));
        for (const FileCase& file : kFiles) {
            HANDLE handle = ::CreateFileW((m_source + L"\\" + Wide(file.name)).c_str(), GENERIC_WRITE, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            ASSERT_NE(handle, INVALID_HANDLE_VALUE) << file.name;
            LARGE_INTEGER size{};
            // The size is made by moving the file pointer and cutting the file there, with no data
            // written, e.g. 600 KB gives 614400 bytes.
            size.QuadPart = static_cast<LONGLONG>(file.kilobytes * 1024);
            ::SetFilePointerEx(handle, size, nullptr, FILE_BEGIN);
            ::SetEndOfFile(handle);
            ::CloseHandle(handle);
        }
    }
    void TearDown() override
    {
        // The settings key is deleted whether or not the user had one, so the test's own settings
        // do not stay behind.
        RemoveTree(m_root);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsKey);
        if (m_hadSettings) {
            HKEY backup = nullptr;
            HKEY restored = nullptr;
            ::RegOpenKeyExW(HKEY_CURRENT_USER, kSettingsBackup, 0, KEY_READ, &backup);
            ::RegCreateKeyExW(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &restored,
                              nullptr);
            ::RegCopyTreeW(backup, nullptr, restored);
            ::RegCloseKey(restored);
            ::RegCloseKey(backup);
            ::RegDeleteTreeW(HKEY_CURRENT_USER, kSettingsBackup);
        }
    }
    // Depth first: files are deleted and subfolders emptied before RemoveDirectoryW, which removes
    // only an empty folder; . and .. are skipped so the walk does not climb or loop.
    static void RemoveTree(const std::wstring& folder)
    {
        WIN32_FIND_DATAW entry{};
        HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = entry.cFileName;
                if (name == L"." || name == L"..")
                    continue;
                if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                    RemoveTree(folder + L"\\" + name);
                else
                    ::DeleteFileW((folder + L"\\" + name).c_str());
            } while (::FindNextFileW(search, &entry));
            ::FindClose(search);
        }
        ::RemoveDirectoryW(folder.c_str());
    }
    static std::uint64_t FileSize(const std::wstring& path)
    {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        // A missing file reads as size 0, which is how the check that an unchecked file was not
        // copied works.
        if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
            return 0;
        // The two 32-bit halves joined, e.g. high 1 and low 0 give 4294967296.
        return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    // Answers every box until one whose text holds want; returns that box's text.
    static std::wstring AnswerUntil(const Program& program, const std::wstring& want, int button = IDOK)
    {
        // At most five boxes are taken; a box without want is answered with IDOK, the one with it
        // with button. (no box) means none appeared within kPatience, the other sentinel that five
        // boxes came without the text.
        for (int boxes = 0; boxes < 5; ++boxes) {
            const Box box = program.WaitForBox();
            if (!box.window)
                return L"(no box)";
            Program::Answer(box, box.text.find(want) != std::wstring::npos ? button : IDOK);
            if (box.text.find(want) != std::wstring::npos)
                return box.text;
        }
        return L"(no box with the text)";
    }

    bool m_hadSettings = false;
    // m_output is only a path at first; the program creates the folder when the copy's first box
    // is answered yes.
    std::wstring m_root, m_source, m_output;
};

TEST_F(ProgramRun, AWholeRunAndItsSettingsAtTheNextStart)
{
    {
        // The first run lives in its own block, so the program is ended and its handles closed
        // before the second start reads what it saved.
        Program program(ProgramPath());
        ASSERT_NE(program.dialog(), nullptr) << "lumora.exe showed no window: " << Narrow(ProgramPath());
        // Defaults of a first start with the settings key emptied: nothing checked, and the target
        // the program starts with.
        EXPECT_EQ(program.ItemText(kTotal), L"0");
        EXPECT_EQ(program.ItemText(kTarget), L"4596100");

        // A disc of 1000 KB, typed as the user would.
        program.Choose(kMedia, 4);
        // Typed after the media choice, and the second start checks both: media 4 and target 1000.
        program.Type(kTarget, L"1000");

        program.Type(kSource, m_source);
        program.Click(kScan);
        // The click is posted, so the scan runs in the program while the row count is polled.
        ASSERT_TRUE(WaitUntil([&] { return program.Rows() == 6; })) << program.Rows() << " rows";
        // The scan sorts by size, smallest first.
        EXPECT_EQ(program.Column(1), (std::vector<std::wstring>{L"100", L"200", L"300", L"400", L"500", L"600"}));
        EXPECT_EQ(program.Cell(0, 0), L"動画-100.bin");
        // Column 5 holds the full path, the source folder joined to the name.
        EXPECT_EQ(program.Cell(0, 5), m_source + L"\\動画-100.bin");
        // Only checked to contain the source folder followed by pack.
        EXPECT_NE(program.ItemText(kOutput).find(m_source + L"\\pack"), std::wstring::npos);

        program.ClickHeader(0);
        ASSERT_TRUE(WaitUntil([&] { return program.Cell(0, 0) != L"動画-100.bin"; }))
            << "the header click sorted nothing";
        std::vector<std::wstring> names = program.Column(0);
        std::vector<std::wstring> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        // The direction of the sort is not fixed: ascending or descending name order both pass,
        // once the row that came first by size has moved.
        EXPECT_TRUE(names == sorted || std::equal(names.begin(), names.end(), sorted.rbegin()));

        // Checks, a memo, the checks cleared and the memo recalled.
        program.ClickCheckBox(program.RowOf(L"a-600.bin"));
        // Checking a-600.bin alone makes the total its 600 KB.
        ASSERT_TRUE(WaitUntil([&] { return program.ItemText(kTotal) == L"600"; })) << Narrow(program.ItemText(kTotal));
        // The second by the check image set through the list's own message.
        program.SetState(program.RowOf(L"c-400.bin"), INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
        // 600 + 400 = 1000, so the total must follow a check set by message as well as one made by
        // a click.
        ASSERT_TRUE(WaitUntil([&] { return program.ItemText(kTotal) == L"1000"; })) << Narrow(program.ItemText(kTotal));
        program.Click(kAddMemo);
        // The memo keeps the current checks; the list box count shows it was added.
        ASSERT_TRUE(WaitUntil([&] { return Send(program.Item(kMemos), LB_GETCOUNT) == 1; }));
        program.Click(kClear);
        ASSERT_TRUE(WaitUntil([&] { return program.ItemText(kTotal) == L"0"; }));
        EXPECT_TRUE(program.CheckedNames().empty());
        program.Choose(kMemos, 0, true);
        // Choose sends both its messages, so the checks and total are read at once, without
        // waiting.
        EXPECT_EQ(program.ItemText(kTotal), L"1000");
        EXPECT_EQ(program.CheckedNames(), (std::vector<std::wstring>{L"a-600.bin", L"c-400.bin"}));

        // 自動選択 fills the disc from nothing checked.
        program.Click(kClear);
        ASSERT_TRUE(WaitUntil([&] { return program.ItemText(kTotal) == L"0"; }));
        program.Click(kAutoFill);
        ASSERT_TRUE(WaitUntil([&] {
            for (const HWND box : program.Boxes())
                Program::Answer(Box{box, {}, {}}, IDOK);
            return program.ItemText(kTotal) != L"0";
        }));
        // The rows are checked one by one: the total is read once it rests.
        for (std::wstring last; last != program.ItemText(kTotal);) {
            // Read every 300 ms until two reads agree; last starts empty, so at least one pause
            // always comes first.
            last = program.ItemText(kTotal);
            std::this_thread::sleep_for(300ms);
        }
        const int filled = std::stoi(program.ItemText(kTotal));
        // More than 600 and at most 1000: the fill must beat the largest single file without going
        // over the 1000 KB disc.
        EXPECT_GT(filled, 600);
        EXPECT_LE(filled, 1000);

        // 振り分け spreads all 2100 KB over discs of 1000 KB, one memo each.
        program.Click(kPlanDiscs);
        ASSERT_TRUE(WaitUntil([&] {
            for (const HWND box : program.Boxes())
                Program::Answer(Box{box, {}, {}}, IDOK);
            return Send(program.Item(kMemos), LB_GETCOUNT) >= 3;
        }));
        // At least three, since 2100 KB, the sum of 100 to 600, does not fit on two 1000 KB discs,
        // and no more than four.
        EXPECT_LE(Send(program.Item(kMemos), LB_GETCOUNT), 4);

        // Two highlighted rows checked by 一括.
        program.Click(kClear);
        ASSERT_TRUE(WaitUntil([&] { return program.ItemText(kTotal) == L"0"; }));
        program.SetState(program.RowOf(L"動画-100.bin"), LVIS_SELECTED, LVIS_SELECTED);
        program.SetState(program.RowOf(L"e-200.bin"), LVIS_SELECTED, LVIS_SELECTED);
        program.Click(kCheckHighlighted);
        // The button checks the highlighted rows, 100 + 200 = 300 KB.
        ASSERT_TRUE(WaitUntil([&] { return program.ItemText(kTotal) == L"300"; })) << Narrow(program.ItemText(kTotal));

        // Copied into a folder the program offers to make.
        program.Choose(kOperation, 1);
        program.Type(kOutput, m_output);
        program.Click(kRun);
        // The output folder does not exist yet, so the first box is expected to ask whether to
        // make it, and is answered yes.
        const Box create = program.WaitForBox();
        EXPECT_NE(create.text.find(L"作成しますか"), std::wstring::npos) << Narrow(create.text);
        EXPECT_EQ(create.caption, L"lumora");
        Program::Answer(create, IDYES);
        // Boxes before the report of the copy are answered with OK; only a missing box fails this
        // check.
        EXPECT_NE(AnswerUntil(program, L"2個のファイルをコピーしました"), L"(no box)");
        EXPECT_EQ(FileSize(m_output + L"\\動画-100.bin"), 100u * 1024);
        EXPECT_EQ(FileSize(m_output + L"\\e-200.bin"), 200u * 1024);
        // Only the two checked files are copied, each at full size; the unchecked one is absent
        // and reads as 0.
        EXPECT_EQ(FileSize(m_output + L"\\a-600.bin"), 0u);

        // The list as CSV, through the save dialog.
        program.Choose(kOperation, 2);
        program.Click(kRun);
        HWND save = nullptr;
        ASSERT_TRUE(WaitUntil([&] {
            for (HWND box : program.Boxes()) {
                // The save dialog is told from message boxes by its file name field, whichever of
                // the two ids it has.
                if (::GetDlgItem(box, kSaveNameEdit) || ::GetDlgItem(box, kSaveNameCombo))
                    save = box;
            }
            return save != nullptr;
        })) << "no save dialog";
        const std::wstring listPath = m_output + L"\\一覧.csv";
        HWND name =
            ::GetDlgItem(save, kSaveNameEdit) ? ::GetDlgItem(save, kSaveNameEdit) : ::GetDlgItem(save, kSaveNameCombo);
        // The full path goes in the name field, then IDOK is posted as the dialog's own button
        // would report it, leaving this side free to answer what follows.
        Send(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(listPath.c_str()));
        ::PostMessageW(save, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(save, IDOK)));
        // The box reporting the written list must name the file; any earlier box is answered with
        // OK.
        const std::wstring written = AnswerUntil(program, L"一覧.csv");
        EXPECT_NE(written.find(L"一覧.csv"), std::wstring::npos) << Narrow(written);
        // Opened through std::filesystem::path so the wide path reaches the system intact; binary,
        // so the bytes compare exactly.
        std::ifstream list(std::filesystem::path(listPath), std::ios::binary);
        std::stringstream content;
        content << list.rdbuf();
        // The checked rows' paths in the order of the rows, each with its comma.
        std::wstring expected;
        // The expectation is built from the list as it stands: each checked row's full path and a
        // comma, in row order, with no line break.
        for (int row = 0; row < program.Rows(); ++row) {
            if (program.Checked(row))
                expected += program.Cell(row, 5) + L",";
        }
        // A check on the expectation itself: two paths of the source folder with their separator,
        // then the two names each with its comma, so exactly the two highlighted rows are checked.
        EXPECT_EQ(expected.size(), 2 * (m_source.size() + 1) + std::wstring(L"動画-100.bin,e-200.bin,").size());
        // The file must hold the UTF-8 form of the expected text, byte for byte.
        EXPECT_EQ(content.str(), Narrow(expected));

        program.Click(kExit);
        // The program must end within 10 s of the button press.
        EXPECT_TRUE(program.Ended(10s)) << "終了 did not end the program";
    }
    {
        // The next start shows what was chosen.
        Program program(ProgramPath());
        ASSERT_NE(program.dialog(), nullptr);
        // The second start shows source, media, target and operation as the first run left them,
        // read from the settings key the first run filled.
        EXPECT_EQ(program.ItemText(kSource), m_source);
        EXPECT_EQ(program.Chosen(kMedia), 4);
        EXPECT_EQ(program.ItemText(kTarget), L"1000");
        EXPECT_EQ(program.Chosen(kOperation), 2);
        // No scan has run in this start, so the list is empty.
        EXPECT_EQ(program.Rows(), 0);
        ::PostMessageW(program.dialog(), WM_CLOSE, 0, 0);
        // WM_CLOSE posted to the dialog stands for the close box, and must end the process within
        // 10 s.
        EXPECT_TRUE(program.Ended(10s)) << "the close box did not end the program";
    }
}
} // namespace
