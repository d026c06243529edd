// The scan of a large folder through the main dialog, timed next to find(1)
// listing the same folder with sizes and times, and header sorts of its rows.
// LUMORA_BENCH_FILES sets the file count (default 100000); the folder is made
// once under /tmp and reused.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "catalogue/FileCells.h"
#include "dialogs/PackingDlg.h"
#include "platform/system/FileApi.h"
#include "platform/registry/Registry.h"
#include "platform/scripted/ScriptedDesktop.h"
#include "resources/ProgramResources.h"

namespace {

namespace fs = std::filesystem;

int FileCount()
{
    const char* text = std::getenv("LUMORA_BENCH_FILES");
    int count = text ? std::atoi(text) : 0;
    return count > 0 ? count : 100000;
}

std::string Folder()
{
    return "/tmp/lumora-bench-" + std::to_string(FileCount());
}

// Small sparse files with varied sizes, so that KB cells tie often but not always.
bool EnsureFolder()
{
    const std::string folder = Folder();
    const std::string marker = folder + ".complete";
    // The marker is written only after every file exists, so its presence means a whole folder;
    // the folder's contents are not checked again.
    if (fs::exists(marker))
        return true;
    std::error_code error;
    // Without the marker, any earlier partial folder is wiped and rebuilt from scratch; only the
    // error left by create_directories decides failure.
    fs::remove_all(folder, error);
    fs::create_directories(folder, error);
    if (error)
        return false;
    const int count = FileCount();
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/file-%06d.dat", i);
        int fd = ::open((folder + name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0)
            return false;
        // Sizes follow i * 7919 mod 2,000,000 bytes: file 0 is empty, file 3 gets 23,757 bytes and
        // file 300 gets 375,700 (2,375,700 wrapped).
        const off_t size = static_cast<off_t>((static_cast<long long>(i) * 7919) % 2000000);
        // ftruncate extends the new empty file without writing data, leaving a hole; a zero size
        // needs no call.
        bool ok = size == 0 || ::ftruncate(fd, size) == 0;
        ::close(fd);
        if (!ok)
            return false;
    }
    std::ofstream(marker) << count << "\n";
    return true;
}

long CurrentRssKb()
{
    // The second field of statm is the resident page count; the first is read only to step past
    // it.
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    // Pages to KB: with 4096-byte pages each resident page counts 4 KB.
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

long PeakRssKb()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is already in kilobytes, the same unit as CurrentRssKb.
    return usage.ru_maxrss;
}

// The dialog on a lenient scripted desktop with its own settings store.
struct Session {
    Session()
    {
        // configFolder already holds its value here, because default member initializers run
        // before the constructor body.
        fs::create_directories(configFolder);
        // The settings store, resources, application name and current desktop are process-wide;
        // all are set before the dialog is created and Create runs.
        RegistrySetStorePath(configFolder + "/registry.db");
        AfxSetResources(&ProgramResources());
        AfxSetAppNameForTesting("lumora");
        Desktop::SetCurrent(&desktop);
        dialog = std::make_unique<CPackingDlg>();
        dialog->Create();
    }
    ListViewModel& list() { return *dialog->Control<ListViewModel>(1003); }
    void Scan(const std::string& folder)
    {
        dialog->Control<EditModel>(1000)->UserSetText(CString(folder));
        dialog->Control<ButtonModel>(1002)->UserClick();
    }

    // The process id keeps concurrent runs from sharing one settings store; main removes this
    // folder at the end.
    std::string configFolder = "/tmp/lumora-bench-config-" + std::to_string(::getpid());
    ScriptedDesktop desktop { ScriptedDesktop::Mode::Lenient };
    std::unique_ptr<CPackingDlg> dialog;
};

Session& TheSession()
{
    // A function-local static built on the first call and then shared by the scan, sort and toggle
    // benchmarks, so sorts and toggles work on the rows a scan left in the list.
    static Session session;
    return session;
}

struct Totals {
    double seconds = 0;
    long long runs = 0;
    // Yields 0 instead of dividing by zero when nothing ran.
    double mean() const { return runs ? seconds / static_cast<double>(runs) : 0; }
};
Totals g_scan;
Totals g_find;
Totals g_sort;
long g_rssBeforeScan = 0;
long g_rssAfterScan = 0;

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double ChildCpuSeconds()
{
    // Covers only children already waited for; std::system waits for its command, so a
    // before/after difference around it is the command's CPU time.
    rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double SelfCpuSeconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // User plus system time as seconds plus microseconds over 1e6, e.g. 1 s 250000 µs user and 0 s
    // 500000 µs system give 1.75.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double g_findCpu = 0;
double g_scanCpu = 0;

void BM_ScanThroughDialog(benchmark::State& state)
{
    Session& session = TheSession();
    // Taken only on the first entry, so the before figure is the memory before any scan ran in
    // this process.
    if (!g_rssBeforeScan)
        g_rssBeforeScan = CurrentRssKb();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        double cpu = SelfCpuSeconds();
        session.Scan(Folder());
        double seconds = Seconds(start);
        g_scanCpu += SelfCpuSeconds() - cpu;
        // With UseManualTime the reported time is this wall time, not the library's own
        // measurement.
        state.SetIterationTime(seconds);
        g_scan.seconds += seconds;
        ++g_scan.runs;
    }
    g_rssAfterScan = CurrentRssKb();
    // Checked once after the loop: a list whose row count differs from the folder's file count
    // marks the run as failed.
    if (session.list().GetItemCount() != FileCount())
        state.SkipWithError("the scan did not list every file");
    state.counters["rows"] = session.list().GetItemCount();
}

void BM_FindListing(benchmark::State& state)
{
    // The same command main runs to warm the caches; output goes to /dev/null so only the listing
    // work is timed.
    const std::string command = "find " + Folder() + " -maxdepth 1 -printf '%s %T@ %p\\n' > /dev/null";
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        double cpu = ChildCpuSeconds();
        int status = std::system(command.c_str());
        double seconds = Seconds(start);
        g_findCpu += ChildCpuSeconds() - cpu;
        // A nonzero status marks the benchmark as failed, but the time is still recorded.
        if (status != 0)
            state.SkipWithError("find failed");
        state.SetIterationTime(seconds);
        g_find.seconds += seconds;
        ++g_find.runs;
    }
}

// The platform calls of a scan without the dialog, one layer more per step:
// 0 the directory walk, 1 with attributes, 2 with size and date, 3 with the
// cell texts.
void BM_ScanPieces(benchmark::State& state)
{
    // DenseRange(0, 3) registers depths 0 to 3, which also index the label table at the end.
    const int depth = static_cast<int>(state.range(0));
    long long rows = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        rows = 0;
        CFileFind finder;
        auto visit = [&](const CString& path) {
            // From depth 1 on, directories and devices return before being counted.
            if (depth >= 1 && (GetFileAttributesA(path) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
                return;
            CString date;
            // Below depth 2 the size stays 0 and the date empty, so each deeper layer adds only
            // its own cost.
            std::int64_t size = depth >= 2 ? GetFileSizeAndDate(path, date) : 0;
            if (depth >= 3) {
                CString cells[] = { NameCell(path), KbCell(size), MbCell(size), GbCell(size), path };
                // DoNotOptimize keeps the cell texts from being optimized away, since nothing else
                // reads them.
                benchmark::DoNotOptimize(cells);
            }
            ++rows;
        };
        if (finder.FindFile(CString(Folder() + "/*"))) {
            // Each entry is visited after the FindNextFile call that moved to it returned true;
            // the visit after the loop covers the entry current when it returned false.
            while (finder.FindNextFile())
                visit(finder.GetFilePath());
            visit(finder.GetFilePath());
        }
        state.SetIterationTime(Seconds(start));
    }
    state.counters["rows"] = static_cast<double>(rows);
    const char* labels[] = { "walk", "walk+attributes", "walk+attributes+size/date", "walk+attributes+size/date+cells" };
    state.SetLabel(labels[depth]);
}

// One header click per iteration on the scanned rows; the toggle flips each time.
void BM_HeaderSort(benchmark::State& state)
{
    Session& session = TheSession();
    // Benchmarks run in registration order, so after BM_ScanThroughDialog the list is full and no
    // scan happens here; it scans when a filter left the dialog scan out.
    if (session.list().GetItemCount() != FileCount())
        session.Scan(Folder());
    const int column = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        session.list().UserClickHeader(column);
        double seconds = Seconds(start);
        state.SetIterationTime(seconds);
        // Keeps the slowest single click over all columns and iterations, which main prints as the
        // slowest sort.
        g_sort.seconds = std::max(g_sort.seconds, seconds);
    }
    // Arguments 1, 0, 3 and 5 are registered; 5 takes the last label.
    state.SetLabel(column == 0 ? "name" : column == 1 ? "KB" : column == 3 ? "GB" : "path");
}

// A check change on the full list: one recomputation of the meter.
void BM_ToggleOneCheck(benchmark::State& state)
{
    Session& session = TheSession();
    if (session.list().GetItemCount() != FileCount())
        session.Scan(Folder());
    int row = 0;
    for (auto _ : state) {
        session.list().UserToggleCheck(row);
        // Steps rows by 7919 modulo the file count so they stay in range: with 100000 files the
        // rows go 0, 7919, 15838 and wrap past the end.
        row = (row + 7919) % FileCount();
    }
}

// Registration order is run order: find first, then the pieces, the dialog scan, the sorts on its
// rows, and the toggles.
BENCHMARK(BM_FindListing)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanPieces)->DenseRange(0, 3)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanThroughDialog)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeaderSort)->Arg(1)->Arg(0)->Arg(3)->Arg(5)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);
// No fixed iteration count and no manual time: the library picks the number of toggles and times
// them itself.
BENCHMARK(BM_ToggleOneCheck)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The folder is made before the library parses its flags and before any benchmark needs it.
    if (!EnsureFolder()) {
        std::fprintf(stderr, "could not create %s\n", Folder().c_str());
        return 1;
    }
    // Warm the directory and inode caches for both sides alike.
    std::system(("find " + Folder() + " -maxdepth 1 -printf '%s %T@ %p\\n' > /dev/null").c_str());

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nfiles: %d in %s\n", FileCount(), Folder().c_str());
    if (g_scan.runs && g_find.runs) {
        // Mean wall seconds per run of each side; the printed goal compares their ratio with 3.
        std::printf("scan through the dialog: %.3f s, find: %.3f s, ratio %.2f (goal: within 3)\n", g_scan.mean(),
                    g_find.mean(), g_scan.mean() / g_find.mean());
        // find's total CPU is floored at a nanosecond so a zero cannot divide the ratio.
        std::printf("CPU time (user+system) per run: scan %.3f s, find %.3f s, ratio %.2f\n", g_scanCpu / g_scan.runs,
                    g_findCpu / g_find.runs, g_scanCpu / std::max(1e-9, g_findCpu));
    }
    if (g_sort.seconds > 0)
        std::printf("slowest header sort: %.3f s (goal: well under 1 s)\n", g_sort.seconds);
    std::printf("RSS before the first scan: %.1f MB, after it: %.1f MB, peak: %.1f MB (goal: well under 200 MB)\n",
                g_rssBeforeScan / 1024.0, g_rssAfterScan / 1024.0, PeakRssKb() / 1024.0);

    // The dialog is destroyed while its desktop is still current, then the desktop is cleared and
    // the settings folder removed.
    TheSession().dialog.reset();
    Desktop::SetCurrent(nullptr);
    std::error_code ignored;
    fs::remove_all(TheSession().configFolder, ignored);
    return 0;
}
