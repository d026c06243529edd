/*
 * Tests that a folder scan in the dialog fills its list with one row per regular file, or per link
 * to one, and sorts the rows by KB. It also checks the output folder, the saved setting and the
 * reset of checks and memos. ScanTest forces UTC so that dates and pack names come out fixed, and
 * its helpers read the six list columns and the saved source folder. ExpectedScanOrder works out
 * the row order on its own from the directory, which gives the tests something to check the dialog
 * against. HangGuard turns a blocked scan into an abort, and CurrentDirectory changes the working
 * directory for the relative-path cases. Every test calls Open() before Scan() or Click() and then
 * reads results through list(), Text(id) and dialog().
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/Time.h"
#include "settings/RegistryKey.h"
#include "tests/support/DialogFixture.h"

namespace {

namespace fs = std::filesystem;

// The digits read as two-digit year, month, day, hour, minute and second: moving the clock 3661
// seconds on turns 103000 into 113101 in the memo test.
const std::string kPackName = "pack041225103000";  // the fixture's clock, in UTC

// Local time is UTC while a test runs, so dates and pack names are fixed.
class ScanTest : public DialogFixture {
protected:
    // TZ is saved before it is overridden so TearDown can put it back, and it is set before the
    // base SetUp so the fixture already runs under UTC. tzset makes the C library read TZ again.
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        m_oldTz = tz ? tz : "";
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        DialogFixture::SetUp();
    }
    // The base TearDown runs first, while UTC still holds. A TZ that was absent is unset rather
    // than set to empty, because an empty TZ does not mean the same as no TZ.
    void TearDown() override
    {
        DialogFixture::TearDown();
        if (m_hadTz)
            ::setenv("TZ", m_oldTz.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    // Columns, as the tests use them: 0 name, 1 KB, 2 MB, 3 GB, 4 date, 5 full path.
    std::vector<std::string> Cells(int row)
    {
        std::vector<std::string> cells;
        for (int column = 0; column < 6; ++column)
            cells.push_back(list().ItemText(row, column).str());
        return cells;
    }
    std::vector<std::vector<std::string>> AllCells()
    {
        std::vector<std::vector<std::string>> rows;
        for (int row = 0; row < list().GetItemCount(); ++row)
            rows.push_back(Cells(row));
        return rows;
    }
    // The buffer starts as "(not saved)" so that, unless the read writes over it, the result can't
    // be mistaken for a saved empty folder, which EmptyFolderTextScansTheRoot expects.
    std::string SavedFolder()
    {
        char buffer[kSourceFolderBufferSize] = "(not saved)";
        CRegistryKey(kSettingsKey).ReadString(kHiveCurrentUser, kValueSourceFolder, buffer, sizeof buffer);
        return buffer;
    }

private:
    bool m_hadTz = false;
    std::string m_oldTz;
};

// Aborts the run when a scan hangs (a FIFO opened for reading blocks until a
// writer comes), so a hang shows as a failure instead of a stuck test.
class HangGuard {
public:
    // The watcher waits up to 120 seconds for m_finished, and the predicate covers spurious
    // wakeups. It aborts the whole process because a scan blocked in open() can't be interrupted
    // from here.
    explicit HangGuard(const char* what) : m_what(what)
    {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, std::chrono::seconds(120), [this] { return m_finished; })) {
                std::fprintf(stderr, "%s did not return: it blocked\n", m_what);
                std::abort();
            }
        });
    }
    // The flag is set under the mutex so the watcher can't miss it between its check and its wait.
    // The join comes before the members the thread uses are destroyed.
    ~HangGuard()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    // Not owned; callers pass string literals, which outlive the guard.
    const char* m_what;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    // Declared last so it is constructed after the mutex, condition and flag its thread uses.
    std::thread m_thread;
};

// Switches the working directory for its lifetime and restores the old one in the destructor,
// which ignores errors because it must not throw. Copies are deleted so the restore happens once.
class CurrentDirectory {
public:
    // m_previous is captured in the initializer, before the directory changes.
    explicit CurrentDirectory(const fs::path& folder) : m_previous(fs::current_path()) { fs::current_path(folder); }
    ~CurrentDirectory()
    {
        std::error_code ignored;
        fs::current_path(m_previous, ignored);
    }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    fs::path m_previous;
};

// Gives the date cell expected for a file: its birth time when the filesystem reports one,
// otherwise its modification time, formatted in UTC. If statx fails, the returned text matches no
// real cell.
std::string DateOf(const fs::path& file)
{
    struct statx info;
    if (::statx(AT_FDCWD, file.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BTIME | STATX_MTIME, &info) != 0)
        return "(no such file)";
    std::time_t when = (info.stx_mask & STATX_BTIME) ? info.stx_btime.tv_sec : info.stx_mtime.tv_sec;
    std::tm fields {};
    gmtime_r(&when, &fields);
    char text[64];
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M", &fields);
    return text;
}

// Floors to whole KB with a minimum of 1: 0 and 2047 bytes give 1, and 2048 gives 2.
long long KbOf(long long size)
{
    return std::max(1LL, size / 1024);
}

// The rows a scan must show, in the order it must show them: the entries that
// are regular files (links followed), in reverse directory order, then sorted
// by KB with ties left as they were.
std::vector<std::string> ExpectedScanOrder(const fs::path& folder)
{
    struct Entry {
        std::string name;
        long long kb;
    };
    std::vector<Entry> entries;
    // An unreadable folder yields no rows.
    DIR* directory = ::opendir(folder.c_str());
    if (!directory)
        return {};
    while (dirent* entry = ::readdir(directory)) {
        struct stat info;
        std::string path = (folder / entry->d_name).string();
        // stat follows links, so a link to a file counts and a dangling link drops out.
        // Directories, FIFOs, ".", ".." and links to folders are not regular files.
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            entries.push_back({ entry->d_name, KbOf(info.st_size) });
    }
    ::closedir(directory);
    // Reversing before a stable sort leaves tied KB values in reverse directory order: entries A,
    // B, C at 1, 2 and 1 KB become C, A, B.
    std::reverse(entries.begin(), entries.end());
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.kb < b.kb; });
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    return names;
}

// Keeps printable ASCII, backslash included, and writes every other byte as \xNN, so failure
// messages show raw name bytes.
std::string Hex(const std::string& text)
{
    std::string shown;
    for (unsigned char c : text) {
        char byte[8];
        std::snprintf(byte, sizeof byte, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
        shown += byte;
    }
    return shown;
}

// Expected KB, MB and GB cell text for a file of the given byte size.
struct SizeCase {
    const char* name;
    std::uint64_t size;
    const char* kb;
    const char* mb;
    const char* gb;
};

// The table shows the rules. KB and MB are floored with a minimum of 1, so 1048575 bytes is 1023
// KB and 1 MB. GB has two decimals and rounds halves up: 0.125 gives 0.13.
const SizeCase kSizeCases[] = {
    { "empty.bin", 0, "1", "1", "0.00" },
    { "s2047.bin", 2047, "1", "1", "0.00" },
    { "s2048.bin", 2048, "2", "1", "0.00" },
    { "s1048575.bin", 1048575, "1023", "1", "0.00" },
    { "s1048576.bin", 1048576, "1024", "1", "0.00" },
    { "s2097152.bin", 2097152, "2048", "2", "0.00" },
    { "s5368709.bin", 5368709, "5242", "5", "0.00" },      // 0.0049999... GB
    { "s5368710.bin", 5368710, "5242", "5", "0.01" },      // 0.0050000... GB
    { "eighth.bin", 134217728, "131072", "128", "0.13" },  // exactly 0.125 GB
    { "threeeighths.bin", 402653184, "393216", "384", "0.38" },
    { "fiveeighths.bin", 671088640, "655360", "640", "0.63" },
    { "gib.bin", 1073741824, "1048576", "1024", "1.00" },
    // 2^31 KB and more: the true count, never the low 32 bits.
    { "two-tib.bin", 2199023255552ULL, "2147483648", "2097152", "2048.00" },
    { "three-tb.bin", 3298534883328ULL, "3221225472", "3145728", "3072.00" },
};

// Rows are found by name because order is not the point here. The path cell is the folder, one "/"
// and the name.
TEST_F(ScanTest, SizeCellsFollowTheUnitRules)
{
    for (const auto& c : kSizeCases)
        m_files.MakeFile(c.name, c.size);
    Open();
    Scan(m_files.str());
    ASSERT_EQ(list().GetItemCount(), static_cast<int>(std::size(kSizeCases)));
    for (const auto& c : kSizeCases) {
        int row = RowOf(c.name);
        ASSERT_GE(row, 0);
        EXPECT_EQ(list().ItemText(row, 1), c.kb) << c.name;
        EXPECT_EQ(list().ItemText(row, 2), c.mb) << c.name;
        EXPECT_EQ(list().ItemText(row, 3), c.gb) << c.name;
        EXPECT_EQ(list().ItemText(row, 4), DateOf(m_files.path() / c.name)) << c.name;
        EXPECT_EQ(list().ItemText(row, 5), m_files.str() + "/" + c.name) << c.name;
    }
}

// Names with leading, repeated or trailing dots, a backslash, UTF-8 and 255 bytes must all show
// whole in the name cell. Both lists are sorted, so only the set of names is compared.
TEST_F(ScanTest, NameCellIsTheWholeFileName)
{
    const std::string names[] = {
        ".hidden", ".config.json", "archive.tar.gz", "a.b.c.d", "README", "trailing.", "..double", "a\\b.txt",
        "\xE8\xA1\xA8\xE7\xA4\xBA.mkv", std::string(255, 'n'),
    };
    std::vector<std::string> expected;
    for (const std::string& name : names) {
        m_files.MakeFile(name, 10);
        expected.push_back(name);
    }
    // 255 bytes is the longest a name can be here; both halves stay whole.
    std::string longWithDot = std::string(200, 'x') + "." + std::string(54, 'e');
    m_files.MakeFile(longWithDot, 10);
    expected.push_back(longWithDot);
    Open();
    Scan(m_files.str());
    std::vector<std::string> shown = Names();
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
}

// Of everything made here, only plain.txt, .hidden, target.bin and link.bin are regular files or
// links to one. Hidden files stay, and folders, dangling links, links to folders or devices, the
// FIFO and the socket drop out.
TEST_F(ScanTest, OnlyFilesAndLinksToFilesBecomeRows)
{
    m_files.MakeFile("plain.txt", 100);
    m_files.MakeFile(".hidden", 3000);
    m_files.MakeFile("target.bin", 5000);
    m_files.MakeFile("sub/inner.txt", 10);
    m_files.MakeFile(".hiddenfolder/x.txt", 10);
    fs::create_symlink("target.bin", m_files.path() / "link.bin");
    fs::create_symlink("nowhere", m_files.path() / "dangling");
    fs::create_symlink("sub", m_files.path() / "folderlink");
    fs::create_symlink("/dev/null", m_files.path() / "devicelink");
    ASSERT_EQ(::mkfifo((m_files.path() / "pipe").c_str(), 0600), 0);
    // A socket file, bound and left behind.
    int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string socketPath = (m_files.path() / "sock").string();
    // Strictly less, so the zeroed address keeps a terminating zero after the copy.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    Open();
    {
        // Opening the FIFO for reading would block, so the guard watches the scan.
        HangGuard guard("the scan of a folder with a FIFO");
        Scan(m_files.str());
    }
    ::close(socketFd);

    std::vector<std::string> names = Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { ".hidden", "link.bin", "plain.txt", "target.bin" }));
    // The link shows its target's size under its own name and path.
    int link = RowOf("link.bin");
    ASSERT_GE(link, 0);
    // target.bin is 5000 bytes, which floors to 4 KB. .hidden is 3000 bytes, which gives 2.
    EXPECT_EQ(list().ItemText(link, 1), "4");
    EXPECT_EQ(list().ItemText(link, 5), m_files.str() + "/link.bin");
    EXPECT_EQ(list().ItemText(RowOf(".hidden"), 1), "2");
}

TEST_F(ScanTest, RowsAscendByKbWithTiesInReverseDirectoryOrder)
{
    // Sizes that tie in KB, and entries that are no rows in between.
    const std::uint64_t sizes[] = { 0, 1000, 2048, 3000, 5000, 2047, 4096, 1 };
    // The eight sizes give KB values of 1, 1, 2, 2, 4, 1, 4 and 1, so most rows tie and the tie
    // order decides the result.
    for (int i = 0; i < 64; ++i)
        m_files.MakeFile("f" + std::to_string(i) + ".dat", sizes[i % 8]);
    m_files.MakeFile("dir1/x", 1);
    m_files.MakeFile("dir2/x", 1);
    ASSERT_EQ(::mkfifo((m_files.path() / "pipe").c_str(), 0600), 0);
    fs::create_symlink("f3.dat", m_files.path() / "link-to-f3");

    const std::vector<std::string> expected = ExpectedScanOrder(m_files.path());
    // 64 files plus link-to-f3; the two folders and the FIFO are not rows.
    ASSERT_EQ(expected.size(), 65u);
    Open();
    Scan(m_files.str());
    EXPECT_EQ(Names(), expected);
    // After a scan the list is sorted by the KB column in ascending order.
    EXPECT_EQ(dialog().sort_column(), 1);
    EXPECT_EQ(dialog().sort_toggle(), 0);
    // The renumbering before the sort left every key at its row's old place;
    // the KB cells ascend.
    for (int row = 1; row < list().GetItemCount(); ++row)
        EXPECT_LE(std::atoll(list().ItemText(row - 1, 1)), std::atoll(list().ItemText(row, 1))) << row;
}

TEST_F(ScanTest, FinalSeparatorMakesNoDifference)
{
    m_files.MakeFile("a.txt", 5000);
    m_files.MakeFile("b.txt", 100);
    m_files.MakeFile("c/inner", 1);
    Open();

    struct Result {
        std::vector<std::vector<std::string>> rows;
        CString output;
        CString shown;
        std::string saved;
    };
    // Each call scans again and captures the rows, the output edit 1004, the folder edit 1000 and
    // the saved setting.
    auto scan = [&](const std::string& folder) {
        Scan(folder);
        return Result { AllCells(), Text(1004), Text(1000), SavedFolder() };
    };
    const std::string folder = m_files.str();
    Result without = scan(folder);
    Result with = scan(folder + "/");

    ASSERT_EQ(without.rows.size(), 2u);
    EXPECT_EQ(with.rows, without.rows);
    // b.txt is 100 bytes, the smallest, so it is row 0, with a single slash in its path.
    EXPECT_EQ(without.rows[0][5], folder + "/b.txt");
    EXPECT_EQ(without.output, CString(folder + "/" + kPackName));
    EXPECT_EQ(with.output, without.output);
    EXPECT_EQ(dialog().output_folder(), without.output);
    // The folder stays as typed, in the edit and in the settings.
    EXPECT_EQ(without.shown, CString(folder));
    EXPECT_EQ(with.shown, CString(folder + "/"));
    EXPECT_EQ(without.saved, folder);
    EXPECT_EQ(with.saved, folder + "/");
}

struct RelativeCase {
    const char* typed;
    const char* output;
};

TEST_F(ScanTest, RelativeFolderGivesAbsolutePathsAndARelativeOutputFolder)
{
    m_files.MakeFile("sub/one.txt", 3000);
    m_files.MakeFile("sub/two.txt", 10);
    m_files.MakeFile("sub/deeper/no.txt", 10);
    m_files.MakeFile("top.txt", 10);
    CurrentDirectory inParent(m_files.path());
    // Ends in "/" so that file names can be appended directly.
    const std::string absolute = fs::current_path().string() + "/sub/";

    // The output folder keeps the typed relative form and gets one "/" added only when the text
    // lacks one. Row paths are absolute.
    const RelativeCase cases[] = {
        { "sub", "sub/" },
        { "sub/", "sub/" },
        { "./sub", "./sub/" },
        { "sub/../sub", "sub/../sub/" },
        { "sub/deeper/..", "sub/deeper/../" },
        { "./sub/./", "./sub/./" },
    };
    Open();
    for (const auto& c : cases) {
        Scan(c.typed);
        // two.txt is 1 KB and one.txt is 2 KB, and sub/deeper is a folder, not a row.
        ASSERT_EQ(Names(), (std::vector<std::string> { "two.txt", "one.txt" })) << c.typed;
        EXPECT_EQ(list().ItemText(0, 5).str(), absolute + "two.txt") << c.typed;
        EXPECT_EQ(list().ItemText(1, 5).str(), absolute + "one.txt") << c.typed;
        EXPECT_EQ(Text(1004).str(), std::string(c.output) + kPackName) << c.typed;
        EXPECT_EQ(SavedFolder(), c.typed);
    }
}

TEST_F(ScanTest, EmptyFolderTextScansTheRoot)
{
    Open();
    // Empty text yields the root: the output becomes "/" plus the pack name, and each row's path
    // is "/" plus its name. No row count is checked because the root's contents vary.
    Scan("");
    EXPECT_EQ(Text(1004).str(), "/" + kPackName);
    EXPECT_EQ(Text(1000), "");
    EXPECT_EQ(SavedFolder(), "");
    for (int row = 0; row < list().GetItemCount(); ++row)
        EXPECT_EQ(list().ItemText(row, 5).str(), "/" + list().ItemText(row, 0).str());
}

TEST_F(ScanTest, UnreadableFolderLeavesTheListEmptyButSetsOutputAndSettings)
{
    m_files.MakeFile("good/a.txt", 10);
    m_files.MakeFile("regular.txt", 10);
    ASSERT_EQ(::mkfifo((m_files.path() / "pipe").c_str(), 0600), 0);
    fs::create_symlink("missing", m_files.path() / "dangling");
    const std::string good = m_files.str() + "/good";
    // Missing folder, regular file, FIFO, dangling link, and a folder whose parent is missing.
    const std::string cases[] = {
        m_files.str() + "/does-not-exist",
        m_files.str() + "/regular.txt",
        m_files.str() + "/pipe",
        m_files.str() + "/dangling",
        "/nonexistent-lumora-folder/deeper",
    };
    Open();
    for (const std::string& folder : cases) {
        // Scanning good first leaves one row, so an empty list afterwards proves the failed scan
        // cleared old rows.
        Scan(good);
        ASSERT_EQ(list().GetItemCount(), 1);
        {
            HangGuard guard("a scan of something that is no folder");
            Scan(folder);
        }
        EXPECT_EQ(list().GetItemCount(), 0) << folder;
        // Even a failed scan sets the output folder and saves the typed text.
        EXPECT_EQ(Text(1004).str(), folder + "/" + kPackName) << folder;
        EXPECT_EQ(dialog().output_folder().str(), folder + "/" + kPackName) << folder;
        EXPECT_EQ(Text(1000).str(), folder);
        EXPECT_EQ(SavedFolder(), folder);
    }
}

TEST_F(ScanTest, SecondScanBringsTheSameRowsBackUncheckedAndForgetsMemos)
{
    m_files.MakeFile("a.txt", 5000);
    m_files.MakeFile("b.txt", 100);
    m_files.MakeFile("c.txt", 3000);
    Open();
    Scan(m_files.str());
    const auto first = AllCells();
    Check("a.txt");
    Check("c.txt");
    Click(1011);  // memo of the checked rows
    ASSERT_EQ(dialog().memo_count(), 1);
    ASSERT_EQ(dialog().Control<ListBoxModel>(1012)->GetCount(), 1);
    ASSERT_NE(Text(1005), "0");
    // Sorting by name first shows that a new scan goes back to column 1 in ascending order.
    list().UserClickHeader(0);
    ASSERT_EQ(dialog().sort_column(), 0);

    // The pack name follows the clock: 103000 becomes 113101.
    SetFixedCurrentTimeForTesting(1103970600 + 3661);  // one hour, one minute and one second later
    // 1002 is the scan button.
    Click(1002);

    EXPECT_EQ(AllCells(), first);
    for (int row = 0; row < list().GetItemCount(); ++row)
        EXPECT_EQ(list().GetCheck(row), 0) << row;
    EXPECT_EQ(list().checked_count(), 0);
    EXPECT_EQ(dialog().memo_count(), 0);
    EXPECT_EQ(dialog().Control<ListBoxModel>(1012)->GetCount(), 0);
    // The 1005 text goes back to "0", which the earlier ASSERT_NE showed it was not.
    EXPECT_EQ(Text(1005), "0");
    EXPECT_EQ(dialog().sort_column(), 1);
    EXPECT_EQ(dialog().sort_toggle(), 0);
    EXPECT_EQ(Text(1004).str(), m_files.str() + "/pack041225113101");
}

TEST_F(ScanTest, FolderTypedButNeverPulledIsTheOneScanned)
{
    m_files.MakeFile("x/one.txt", 10);
    m_files.MakeFile("y/two.txt", 10);
    Open();
    Scan(m_files.str() + "/x");
    // Typing raises no pull; the scan button pulls first.
    Type(1000, m_files.str() + "/y");
    // Typing alone leaves source_folder at the old folder.
    EXPECT_EQ(dialog().source_folder().str(), m_files.str() + "/x");
    Click(1002);
    EXPECT_EQ(Names(), (std::vector<std::string> { "two.txt" }));
    EXPECT_EQ(SavedFolder(), m_files.str() + "/y");
}

TEST_F(ScanTest, NamesThatAreNotUtf8KeepTheirBytes)
{
    const std::string names[] = {
        "bad\xFF\xFE.bin",
        "cp932-\x95\x5C.txt",  // 表 in code page 932: its second byte is a backslash here
        "lone-lead-\xE8",
        "\x82\xA0\x82\xA2",
    };
    for (const auto& name : names)
        m_files.MakeFile(name, 4096);
    Open();
    Scan(m_files.str());
    ASSERT_EQ(list().GetItemCount(), static_cast<int>(std::size(names)));
    // Names are compared byte for byte, and failures print them through Hex.
    for (const auto& name : names) {
        int row = -1;
        for (int r = 0; r < list().GetItemCount(); ++r) {
            if (list().ItemText(r, 0).str() == name)
                row = r;
        }
        ASSERT_GE(row, 0) << Hex(name);
        EXPECT_EQ(Hex(list().ItemText(row, 5).str()), Hex(m_files.str() + "/" + name));
        // 4096 bytes is exactly 4 KB.
        EXPECT_EQ(list().ItemText(row, 1), "4") << Hex(name);
        // The path in the row names the file itself.
        EXPECT_TRUE(fs::exists(fs::path(list().ItemText(row, 5).str()))) << Hex(name);
    }
}

TEST_F(ScanTest, FolderWhoseNameIsNotUtf8)
{
    // The folder name has a byte that is a backslash, and every later path must keep it as is.
    const std::string folder = m_files.str() + "/\x95\x5C";
    m_files.MakeFile("\x95\x5C/inside.txt", 10);
    Open();
    Scan(folder);
    ASSERT_EQ(Names(), (std::vector<std::string> { "inside.txt" }));
    EXPECT_EQ(Hex(list().ItemText(0, 5).str()), Hex(folder + "/inside.txt"));
    EXPECT_EQ(Hex(Text(1004).str()), Hex(folder + "/" + kPackName));
}

// Counts background changes only, and each recomputation of the meter makes exactly one.
class CountingObserver : public ControlObserver {
public:
    void ModelChanged(ControlModel&, ModelChange change, int) override
    {
        if (change == ModelChange::Background)
            ++recomputations;
    }
    int recomputations = 0;
};

// Each recomputation sets the difference field's background once.
TEST_F(ScanTest, EachInsertionRecomputesTheMeterOnce)
{
    for (int i = 0; i < 5; ++i)
        m_files.MakeFile("f" + std::to_string(i), 1024 * (i + 1));
    Open();
    CountingObserver meter;
    dialog().GetDlgItem(1016)->add_observer(&meter);
    Scan(m_files.str());
    // Five files and five background changes, one for each inserted row.
    EXPECT_EQ(meter.recomputations, 5);
    // Detached before the local meter is destroyed.
    dialog().GetDlgItem(1016)->remove_observer(&meter);
}

TEST_F(ScanTest, ChangeNotificationsRaisedByAPushAreDropped)
{
    Open();
    CountingObserver meter;
    dialog().GetDlgItem(1016)->add_observer(&meter);
    ASSERT_EQ(Text(1006), "4596100");

    // The unit change empties edit 1006 by a push, then recomputes, and that
    // recomputation's push writes the target again: neither write may start
    // another recomputation.
    Select(1008, 1);
    EXPECT_EQ(meter.recomputations, 1);
    // Exactly one recomputation shows that neither push started another.
    EXPECT_EQ(Text(1006), "4488");

    // Typing is a user's change: it recomputes once, and the push that puts
    // the preset back is dropped.
    meter.recomputations = 0;
    Type(1006, "123");
    EXPECT_EQ(meter.recomputations, 1);
    // The typed "123" does not stay: the push puts the preset back.
    EXPECT_EQ(Text(1006), "4488");
    dialog().GetDlgItem(1016)->remove_observer(&meter);
}

} // namespace
