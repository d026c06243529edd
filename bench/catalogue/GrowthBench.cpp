// How the dialog's big operations grow with the rows: the scan next to find(1)
// on the same folder, the first header clicks, adding a memo of every row, a
// list export of every row, and the heap each row keeps after a scan.
//
//   lumora_growth_bench [ROWS...]      (default 10000 100000 1000000)
//
// Each count has its folder /tmp/lumora-growth-ROWS of small sparse files
// (file-NNNNNNN.dat, 0 to 2 MB), made once and reused; with
// LUMORA_GROWTH_NAMES=real the folder is /tmp/lumora-growth-real-ROWS and its
// names are like a user's (a quarter Japanese, camera and document names of
// the usual lengths). Everything runs through the dialog on a lenient
// scripted desktop, as a user's clicks would.
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "dialogs/PackingDlg.h"
#include "platform/registry/Registry.h"
#include "platform/scripted/ScriptedDesktop.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"

namespace {

namespace fs = std::filesystem;

// Only the exact value "real" selects user-like names; any other value, or none, keeps the
// numbered names.
bool RealNames()
{
    const char* names = std::getenv("LUMORA_GROWTH_NAMES");
    return names && std::string(names) == "real";
}

std::string FolderFor(int rows)
{
    // The two kinds of names get separate folders, so switching the variable never reuses files of
    // the other kind.
    return (RealNames() ? "/tmp/lumora-growth-real-" : "/tmp/lumora-growth-") + std::to_string(rows);
}

// Names as a user's folders hold them: camera files, documents named with a
// few words, a year and a part, and a quarter in Japanese. A name drawn twice
// gets a number, as a copy would.
class NameMaker {
public:
    // Returns a name this maker has not returned before: a repeat is numbered from 2 up until
    // unused, e.g. a second "IMG_0042.jpg" becomes "IMG_0042 (2).jpg" and a third "IMG_0042
    // (3).jpg".
    std::string Next()
    {
        std::string name = Draw();
        if (!m_used.insert(name).second) {
            // Every name Draw makes ends in one of the extensions, each starting with a dot, so
            // rfind finds the extension's dot and the number goes before it.
            const std::size_t dot = name.rfind('.');
            for (int copy = 2;; ++copy) {
                std::string numbered = name.substr(0, dot) + " (" + std::to_string(copy) + ")" + name.substr(dot);
                if (m_used.insert(numbered).second)
                    return numbered;
            }
        }
        return name;
    }

private:
    // Uniform over all N entries of a fixed array, with N taken from the array's type.
    template <std::size_t N>
    const char* Pick(const char* const (&words)[N])
    {
        return words[std::uniform_int_distribution<std::size_t>(0, N - 1)(m_random)];
    }
    int Number(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    std::string Draw()
    {
        static const char* const kJapanese[] = {
            "夏休み",   "運動会", "入学式", "卒業式", "旅行",     "家族写真", "レシピ", "ドライブ", "誕生日", "お正月",
            "会議資料", "見積書", "請求書", "議事録", "花火大会", "紅葉",     "東京",   "京都",     "北海道", "子ども"};
        static const char* const kWords[] = {"holiday",  "summer",  "report",  "backup", "invoice",
                                             "family",   "beach",   "meeting", "slides", "recording",
                                             "birthday", "archive", "final",   "scan",   "interview",
                                             "mountain", "photo",   "video",   "draft",  "notes"};
        static const char* const kExtensions[] = {".jpg",  ".JPG", ".png",  ".mp4",  ".mov", ".mkv", ".mp3",
                                                  ".flac", ".pdf", ".docx", ".xlsx", ".zip", ".txt"};
        static const char* const kSeparators[] = {" ", "-", "_"};
        char text[160];
        // kind splits the draws about 25% Japanese names (0 to 24), 20% camera names (25 to 44)
        // and 55% word names.
        const int kind = Number(0, 99);
        if (kind < 25) {
            switch (Number(0, 2)) {
            case 0:
                std::snprintf(text, sizeof text, "%s %d年%d月%s", Pick(kJapanese), Number(2000, 2025), Number(1, 12),
                              Pick(kExtensions));
                break;
            case 1:
                std::snprintf(text, sizeof text, "%s_%s_%d_%04d%s", Pick(kJapanese), Pick(kJapanese),
                              Number(2000, 2025), Number(0, 9999), Pick(kExtensions));
                break;
            default:
                std::snprintf(text, sizeof text, "%s（%d）%s", Pick(kJapanese), Number(1, 200), Pick(kExtensions));
                break;
            }
        } else if (kind < 45) {
            std::snprintf(text, sizeof text, Number(0, 1) ? "DSC%05d.JPG" : "IMG_%04d.jpg", Number(0, 99999));
        } else {
            // One to four words joined by random separators, then a year in half the draws and a
            // part number in a quarter.
            std::string words = Pick(kWords);
            for (int extra = Number(0, 3); extra > 0; --extra)
                words += std::string(Pick(kSeparators)) + Pick(kWords);
            if (Number(0, 1))
                words += " " + std::to_string(Number(2000, 2025));
            if (Number(0, 3) == 0)
                words += " part " + std::to_string(Number(1, 9));
            std::snprintf(text, sizeof text, "%s%s", words.c_str(), Pick(kExtensions));
        }
        return text;
    }

    // A fixed seed gives the same name sequence each time a folder is built.
    std::mt19937 m_random{26};
    // Every name handed out, numbered copies included, so later draws are checked against all of
    // them.
    std::unordered_set<std::string> m_used;
};

// Built under a private name and renamed into place, so a folder is whole or absent.
bool EnsureFolder(int rows)
{
    const std::string folder = FolderFor(rows);
    // Only the marker beside the folder counts as finished; a folder without it is removed and
    // rebuilt.
    if (fs::exists(folder + ".complete"))
        return true;
    // The pid in the building name keeps two processes building the same count from writing into
    // one folder.
    const std::string building = folder + ".building-" + std::to_string(::getpid());
    std::error_code error;
    fs::remove_all(building, error);
    fs::remove_all(folder, error);
    if (!fs::create_directories(building, error))
        return false;
    NameMaker names;
    for (int i = 0; i < rows; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/file-%07d.dat", i);
        // With real names the numbered name is left unused and the next NameMaker name is taken
        // instead; sizes still follow the index.
        const std::string path = RealNames() ? building + "/" + names.Next() : building + name;
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        // Sizes are i * 7919 mod 2,000,000 bytes, e.g. file 253 gives 2,003,507, which wraps to
        // 3,507 bytes.
        const off_t size = static_cast<off_t>((static_cast<long long>(i) * 7919) % 2000000);
        const bool sized = size == 0 || ::ftruncate(fd, size) == 0;
        ::close(fd);
        if (!sized)
            return false;
    }
    // rename moves the finished folder into place in one step; the marker is written only after it
    // succeeds.
    if (::rename(building.c_str(), folder.c_str()) != 0)
        return false;
    std::ofstream(folder + ".complete") << rows << "\n";
    return true;
}

// Declared ahead so SecondsOf can call it before its definition below.
double CpuSeconds(int who);
// The CPU time (user and system) of the last SecondsOf: less shaken than the
// wall time by other work on the machine.
double g_lastCpu = 0;

// Returns wall seconds and leaves the CPU seconds in g_lastCpu; each call overwrites it, so
// callers read it right after.
double SecondsOf(const std::function<void()>& work)
{
    // CPU is sampled outside the wall clock on both ends, so the CPU window encloses the wall
    // window.
    const double cpu = CpuSeconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    work();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_lastCpu = CpuSeconds(RUSAGE_SELF) - cpu;
    return seconds;
}

std::size_t HeapInUse()
{
    // glibc's count of bytes in allocated blocks; Measure compares it before and after a scan to
    // get the scan's heap growth.
    return mallinfo2().uordblks;
}

double CpuSeconds(int who)
{
    rusage usage {};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakRssKb()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class Session {
public:
    Session()
    {
        // mkdtemp replaces the XXXXXX in place with a unique suffix and creates the folder.
        char pattern[] = "/tmp/lumora-growth-config-XXXXXX";
        if (::mkdtemp(pattern))
            m_config = pattern;
        RegistrySetStorePath((m_config / "registry.db").string());
        AfxSetResources(&ProgramResources());
        AfxSetAppNameForTesting("lumora");
        Desktop::SetCurrent(&m_desktop);
        m_dialog = std::make_unique<CPackingDlg>();
        m_dialog->Create();
    }
    // The dialog goes first, while the desktop and settings store it used are still set; then both
    // are cleared and the folder removed.
    ~Session()
    {
        m_dialog.reset();
        Desktop::SetCurrent(nullptr);
        RegistrySetStorePath("");
        std::error_code error;
        fs::remove_all(m_config, error);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    ListViewModel& list() { return *m_dialog->Control<ListViewModel>(IDC_FILE_LIST); }
    CPackingDlg& dialog() { return *m_dialog; }
    ScriptedDesktop& desktop() { return m_desktop; }
    const fs::path& config() const { return m_config; }
    void Click(int id) { m_dialog->Control<ButtonModel>(id)->UserClick(); }
    void Type(int id, const std::string& text) { m_dialog->Control<EditModel>(id)->UserSetText(CString(text)); }
    void Select(int id, int index) { m_dialog->Control<ComboBoxModel>(id)->UserSelect(index); }
    void Scan(const std::string& folder)
    {
        Type(IDC_SOURCE_FOLDER, folder);
        Click(IDC_SCAN);
    }
    // Scans the "empty" path under the configuration folder; Measure calls it before each timed
    // scan and at the end of each row count.
    void Empty()
    {
        Scan((m_config / "empty").string());
    }

private:
    fs::path m_config;
    ScriptedDesktop m_desktop { ScriptedDesktop::Mode::Lenient };
    std::unique_ptr<CPackingDlg> m_dialog;
};

// Times are in seconds; bytesPerRow is heap growth per listed row.
struct Figures {
    int rows = 0;
    double find = 0;
    double scan = 0;
    // CPU time (user and system) of the same runs: less shaken by other work on the machine.
    double findCpu = 0;
    double scanCpu = 0;
    double bytesPerRow = 0;
    double clickKb = 0;
    double clickGb = 0;
    double clickName = 0;
    double clickDate = 0;
    double clickPath = 0;
    double memo = 0;
    double checkAll = 0;
    double clear = 0;
    double recall = 0;
    double csv = 0;
    double text = 0;
    double clickKbCpu = 0;
    double clickNameCpu = 0;
    double clickPathCpu = 0;
    double memoCpu = 0;
    double csvCpu = 0;
};

// The best of three runs, wall and CPU.
std::pair<double, double> BestFind(const std::string& folder)
{
    const std::string command = "find " + folder + " -maxdepth 1 -printf '%s %T@ %p\\n' > /dev/null";
    // Starting at 1e9 lets the first run's figures win the first min.
    double best = 1e9;
    double bestCpu = 1e9;
    for (int run = 0; run < 3; ++run) {
        const double cpu = CpuSeconds(RUSAGE_CHILDREN);
        // The wall time includes the shell std::system starts; the CPU time counts every
        // waited-for descendant, the shell and find alike.
        best = std::min(best, SecondsOf([&] { (void)std::system(command.c_str()); }));
        bestCpu = std::min(bestCpu, CpuSeconds(RUSAGE_CHILDREN) - cpu);
    }
    return { best, bestCpu };
}

Figures Measure(Session& session, int rows)
{
    Figures f;
    f.rows = rows;
    const std::string folder = FolderFor(rows);
    // Drops rows from any earlier count before the first find runs.
    session.Empty();
    // find and the scan take turns, so both see the same caches and load.
    f.find = f.scan = f.findCpu = f.scanCpu = 1e9;
    // LUMORA_GROWTH_QUICK=1: one scan and no find, to look at the rest under a profiler.
    const bool quick = std::getenv("LUMORA_GROWTH_QUICK") != nullptr;
    for (int run = 0; run < (quick ? 1 : 2); ++run) {
        // In quick mode find is skipped and its figures are set to 1, so each scan/find ratio
        // prints the scan seconds themselves.
        const auto [findWall, findCpu] = quick ? std::pair<double, double>(1, 1) : BestFind(folder);
        f.find = std::min(f.find, findWall);
        f.findCpu = std::min(f.findCpu, findCpu);
        // Each scan starts from the empty-path scan with freed heap trimmed, so the heap
        // difference covers only the new rows.
        session.Empty();
        malloc_trim(0);
        const std::size_t before = HeapInUse();
        const double cpu = CpuSeconds(RUSAGE_SELF);
        f.scan = std::min(f.scan, SecondsOf([&] { session.Scan(folder); }));
        f.scanCpu = std::min(f.scanCpu, CpuSeconds(RUSAGE_SELF) - cpu);
        // Overwritten each run and kept from the last, unlike the times which keep the minimum:
        // e.g. 30,000,000 more bytes over 100,000 rows gives 300 per row.
        f.bytesPerRow = static_cast<double>(HeapInUse() - before) / rows;
    }
    if (session.list().GetItemCount() != rows)
        std::fprintf(stderr, "the scan listed %d rows of %d\n", session.list().GetItemCount(), rows);

    // The first click on each column after the scan.
    f.clickKb = SecondsOf([&] { session.list().UserClickHeader(1); });
    // Read right after its SecondsOf; only the KB, name and path clicks keep their CPU time.
    f.clickKbCpu = g_lastCpu;
    f.clickGb = SecondsOf([&] { session.list().UserClickHeader(3); });
    f.clickName = SecondsOf([&] { session.list().UserClickHeader(0); });
    f.clickNameCpu = g_lastCpu;
    f.clickDate = SecondsOf([&] { session.list().UserClickHeader(4); });
    f.clickPath = SecondsOf([&] { session.list().UserClickHeader(5); });
    f.clickPathCpu = g_lastCpu;

    // Every row checked, then one memo of them all.
    std::vector<int> all(static_cast<std::size_t>(rows));
    // Indices 0 to rows-1, all highlighted, so the check command and the memo cover every row.
    std::iota(all.begin(), all.end(), 0);
    session.list().UserSetHighlight(all);
    f.checkAll = SecondsOf([&] { session.Click(IDC_CHECK_HIGHLIGHTED); });
    f.memo = SecondsOf([&] { session.Click(IDC_ADD_MEMO); });
    f.memoCpu = g_lastCpu;
    // Exactly one memo is expected after one click; any other count is reported on stderr but does
    // not stop the run.
    if (session.dialog().memo_count() != 1)
        std::fprintf(stderr, "the memo was not added\n");
    // Checks are cleared before the memo is recalled, so the recall alone must bring every row
    // back checked, which the count below verifies.
    f.clear = SecondsOf([&] { session.Click(IDC_CLEAR_CHECKS); });
    f.recall = SecondsOf([&] { session.dialog().Control<ListBoxModel>(IDC_MEMO_LIST)->UserSelect(0); });
    if (session.list().checked_count() != rows)
        std::fprintf(stderr, "the recall checked %d rows of %d\n", session.list().checked_count(), rows);

    // Lists of every row into the configuration folder.
    session.Type(IDC_OUTPUT_FOLDER, session.config().string());
    // Each entry pairs an operation index for the combo box with its output file name and the
    // figure that receives its time.
    const struct {
        int operation;
        const char* name;
        double* seconds;
    } exports[] = { { 2, "package.csv", &f.csv }, { 3, "package.txt", &f.text } };
    for (const auto& e : exports) {
        const std::string path = (session.config() / e.name).string();
        session.Select(IDC_OPERATION, e.operation);
        // The save path is queued before the click, for the scripted desktop to supply during the
        // run.
        session.desktop().QueueSavePath(CString(path));
        *e.seconds = SecondsOf([&] { session.Click(IDC_RUN_PACKAGING); });
        if (e.operation == 2)
            f.csvCpu = g_lastCpu;
        std::error_code error;
        // An empty file or a size error is reported as not written; the file is then removed so
        // the next export starts without it.
        if (fs::file_size(path, error) == 0 || error)
            std::fprintf(stderr, "%s was not written\n", e.name);
        fs::remove(path, error);
    }
    // Memos and rows are cleared so the next row count starts from the same state as this one.
    session.Click(IDC_CLEAR_MEMOS);
    session.Empty();
    return f;
}

void Print(const std::vector<Figures>& all)
{
    // Markdown tables: the CPU table first, then wall time, then the growth lines and the check
    // commands.
    std::printf("\nCPU time (user and system):\n\n| rows | find | scan | scan / find | click KB | click name | "
                "click path | memo | CSV list |\n|---|---|---|---|---|---|---|---|---|\n");
    for (const Figures& f : all)
        std::printf("| %d | %.3f s | %.3f s | %.2f | %.3f s | %.3f s | %.3f s | %.3f s | %.3f s |\n", f.rows, f.findCpu,
                    f.scanCpu, f.scanCpu / f.findCpu, f.clickKbCpu, f.clickNameCpu, f.clickPathCpu, f.memoCpu, f.csvCpu);
    std::printf("\nWall time:\n");
    std::printf("\n| rows | find | scan | scan / find | bytes per row | first click KB | GB | name | date | path | "
                "memo of all rows | CSV list | text list |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Figures& f : all) {
        std::printf("| %d | %.3f s | %.3f s | %.2f | %.0f | %.3f s | %.3f s | %.3f s | %.3f s | %.3f s | %.3f s | %.3f s | "
                    "%.3f s |\n",
                    f.rows, f.find, f.scan, f.scan / f.find, f.bytesPerRow, f.clickKb, f.clickGb, f.clickName,
                    f.clickDate, f.clickPath, f.memo, f.csv, f.text);
    }
    // Growth needs two counts: each line divides a figure by the previous count's, e.g. 10000 then
    // 100000 rows with scans of 0.05 and 0.6 s prints x10 and scan x12.0.
    if (all.size() >= 2) {
        std::printf("\ngrowth per step (ratio of each figure to the one of the previous row count):\n");
        for (std::size_t i = 1; i < all.size(); ++i) {
            const Figures& a = all[i - 1];
            const Figures& b = all[i];
            std::printf("%d -> %d rows (x%.0f): scan x%.1f, click KB x%.1f, GB x%.1f, name x%.1f, memo x%.1f, "
                        "CSV x%.1f\n",
                        a.rows, b.rows, static_cast<double>(b.rows) / a.rows, b.scan / a.scan, b.clickKb / a.clickKb,
                        b.clickGb / a.clickGb, b.clickName / a.clickName, b.memo / a.memo, b.csv / a.csv);
        }
    }
    std::printf(
        "\nCheck commands over every row (wall):\n\n| rows | 一括 | クリア | memo recall |\n|---|---|---|---|\n");
    for (const Figures& f : all)
        std::printf("| %d | %.3f s | %.3f s | %.3f s |\n", f.rows, f.checkAll, f.clear, f.recall);
    // Peak over the whole process, all counts together, not per count.
    std::printf("\npeak RSS of the process: %.1f MB\n", PeakRssKb() / 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> counts;
    // atoi turns a non-number into 0, which the check below rejects.
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = { 10000, 100000, 1000000 };
    for (int rows : counts) {
        // Every folder is made before any measuring starts, so folder building never overlaps the
        // timed work.
        if (rows <= 0 || !EnsureFolder(rows)) {
            std::fprintf(stderr, "could not make the folder for %d rows\n", rows);
            return 1;
        }
    }
    std::vector<Figures> all;
    {
        // The session's scope ends before Print, so the dialog is freed and its configuration
        // folder removed before the tables are printed.
        Session session;
        for (int rows : counts) {
            all.push_back(Measure(session, rows));
            std::fprintf(stderr, "%d rows done\n", rows);
        }
    }
    Print(all);
    return 0;
}
