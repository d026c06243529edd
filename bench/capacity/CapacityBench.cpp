// The check commands and a memo recall over 100,000 rows, through the dialog
// on the scripted desktop. Each changed row recomputes the meter, so one
// command means 100,000 recomputations.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <system_error>
#include <vector>

#include "dialogs/PackingDlg.h"
#include "platform/registry/Registry.h"
#include "platform/scripted/ScriptedDesktop.h"
#include "resources/ProgramResources.h"
#include "settings/RegistryKey.h"

namespace fs = std::filesystem;

namespace {
// main stops unless the scan finds exactly this many rows. The per-row counters divide by it.
constexpr int kRows = 100000;
const char* const kFolder = "/tmp/lumora-bench-100k";

// Dialog control ids. The folder edit (1000) and the list (1003) are used by number below.
constexpr int kScanButton = 1002;
constexpr int kUnitCombo = 1008;
constexpr int kMemoButton = 1011;
constexpr int kMemoList = 1012;
constexpr int kClearButton = 1018;
constexpr int kCheckHighlightedButton = 1022;

// Counts regular files only. If the folder cannot be read, the error code is set, the loop does
// not run, and the count is 0.
std::size_t CountFiles(const fs::path& folder)
{
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.is_regular_file())
            ++count;
    }
    return count;
}

// Another run may build the same folder at the same time: each builds under
// its own name and renames it into place, so the folder is either whole or absent.
bool EnsureFolder()
{
    // An existing folder is taken as complete without recounting. main checks the row count after
    // the scan.
    if (fs::is_directory(kFolder))
        return true;
    const fs::path building = std::string(kFolder) + ".building-" + std::to_string(::getpid());
    std::error_code error;
    // Removes leftovers of an earlier run that had the same process id.
    fs::remove_all(building, error);
    if (!fs::create_directory(building, error))
        return false;
    for (int i = 0; i < kRows; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "file%06d.dat", i);
        const std::string path = (building / name).string();
        // O_EXCL makes an existing file an error rather than reusing it.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return false;
        // Sizes from 0 to about 64 KB, sparse: small files with varied KB cells.
        const off_t size = static_cast<off_t>((static_cast<long long>(i) * 7919) % 65536);
        const bool sized = ::ftruncate(fd, size) == 0;
        ::close(fd);
        if (!sized)
            return false;
    }
    // If another run put the folder in place first, this copy is removed and that folder is used.
    // Any other failure leaves no folder, and the function returns false.
    if (::rename(building.c_str(), kFolder) != 0) {
        fs::remove_all(building, error);
        return fs::is_directory(kFolder);
    }
    return true;
}

// One dialog with the folder scanned, shared by every benchmark.
class ScannedDialog {
public:
    ScannedDialog()
    {
        char pattern[] = "/tmp/lumora-capacity-bench-XXXXXX";
        if (::mkdtemp(pattern))
            m_config = pattern;
        // The store path must be set before the dialog is created, so every settings call of the
        // dialog goes to this private folder. The destructor removes the folder.
        RegistrySetStorePath((m_config / "registry.db").string());
        AfxSetResources(&ProgramResources());
        AfxSetAppNameForTesting("lumora");
        Desktop::SetCurrent(&m_desktop);
        m_dialog = std::make_unique<CPackingDlg>();
        m_dialog->Create();
        // The unit entry is chosen before the scan, so the scan fills the rows in that unit.
        m_dialog->Control<ComboBoxModel>(kUnitCombo)->UserSelect(1);
        m_dialog->GetDlgItem(1000)->set_text(kFolder);
        const auto start = std::chrono::steady_clock::now();
        // Only the scan is timed here. main prints scanSeconds.
        Click(kScanButton);
        scanSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ~ScannedDialog()
    {
        // The dialog is destroyed first, while the desktop and the store it was made with are
        // still current.
        m_dialog.reset();
        Desktop::SetCurrent(nullptr);
        RegistrySetStorePath("");
        std::error_code error;
        fs::remove_all(m_config, error);
    }

    CPackingDlg& dialog() { return *m_dialog; }
    ListViewModel& list() { return *m_dialog->Control<ListViewModel>(1003); }
    void Click(int id) { m_dialog->Control<ButtonModel>(id)->UserClick(); }
    void SelectMemo(int index) { m_dialog->Control<ListBoxModel>(kMemoList)->UserSelect(index); }

    void HighlightAll()
    {
        // Returns at once when every row is already highlighted, so setting up each iteration
        // costs little after the first.
        if (list().GetSelectedCount() == list().GetItemCount())
            return;
        std::vector<int> rows(static_cast<std::size_t>(list().GetItemCount()));
        std::iota(rows.begin(), rows.end(), 0);
        list().UserSetHighlight(rows);
    }

    void CheckAll()
    {
        HighlightAll();
        Click(kCheckHighlightedButton);
    }

    // Two memos: the rows at even positions, then those at odd positions.
    // The odd ones stay checked, so recalling either memo flips every row.
    void TakeAlternatingMemos()
    {
        // The memos are taken once per process. Later calls reuse the two from the first call.
        if (m_dialog->memo_count() == 2)
            return;
        Click(kClearButton);
        for (int parity = 0; parity < 2; ++parity) {
            std::vector<int> rows;
            for (int row = parity; row < list().GetItemCount(); row += 2)
                rows.push_back(row);
            // Clearing before each highlight makes each memo hold only its own parity. After the
            // loop, only the odd rows are still checked.
            Click(kClearButton);
            list().UserSetHighlight(rows);
            Click(kCheckHighlightedButton);
            Click(kMemoButton);
        }
        // Set to 1 so that the first NextMemo returns 0: recalling the even memo while the odd
        // rows are checked.
        m_lastRecalled = 1;
    }
    // Returns 0, 1, 0, … in turn, so each recall differs from the current checks in every row.
    int NextMemo() { return m_lastRecalled = 1 - m_lastRecalled; }

    double scanSeconds = 0;

private:
    fs::path m_config;
    ScriptedDesktop m_desktop { ScriptedDesktop::Mode::Lenient };
    std::unique_ptr<CPackingDlg> m_dialog;
    int m_lastRecalled = 1;
};

ScannedDialog& Shared()
{
    static ScannedDialog dialog;
    return dialog;
}

// Seconds per changed row, and settings transactions written per command.
void ReportPerRow(benchmark::State& state, std::uint64_t writes)
{
    // A rate over kRows, inverted, gives time per row. For example, 500 ms per iteration / 100,000
    // rows = 5 µs per row.
    state.counters["per_row"] =
        benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // The average number of settings transactions per timed command, summed only across the timed
    // click.
    state.counters["settings_writes"] = static_cast<double>(writes) / static_cast<double>(state.iterations());
}

void BM_CheckHighlighted(benchmark::State& state)
{
    ScannedDialog& shared = Shared();
    std::uint64_t writes = 0;
    for (auto _ : state) {
        // Clearing and highlighting are not timed. Only the click on the check button is measured.
        state.PauseTiming();
        shared.Click(kClearButton);
        shared.HighlightAll();
        const std::uint64_t before = RegistryGetStats().writeTransactions;
        state.ResumeTiming();
        shared.Click(kCheckHighlightedButton);
        state.PauseTiming();
        writes += RegistryGetStats().writeTransactions - before;
        if (shared.list().checked_count() != kRows)
            state.SkipWithError("not every row was checked");
        state.ResumeTiming();
    }
    ReportPerRow(state, writes);
}

void BM_ClearChecks(benchmark::State& state)
{
    ScannedDialog& shared = Shared();
    std::uint64_t writes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Every row is checked before the timed clear, so the clear changes all 100,000 rows.
        shared.CheckAll();
        const std::uint64_t before = RegistryGetStats().writeTransactions;
        state.ResumeTiming();
        shared.Click(kClearButton);
        state.PauseTiming();
        writes += RegistryGetStats().writeTransactions - before;
        if (shared.list().checked_count() != 0)
            state.SkipWithError("rows stayed checked");
        state.ResumeTiming();
    }
    ReportPerRow(state, writes);
}

void BM_MemoRecall(benchmark::State& state)
{
    ScannedDialog& shared = Shared();
    // The memos are taken before the loop, so their cost never enters the timing.
    shared.TakeAlternatingMemos();
    std::uint64_t writes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int memo = shared.NextMemo();
        const std::uint64_t before = RegistryGetStats().writeTransactions;
        state.ResumeTiming();
        shared.SelectMemo(memo);
        state.PauseTiming();
        writes += RegistryGetStats().writeTransactions - before;
        // Each recall must leave kRows / 2 = 50,000 rows checked, and the recalled memo must hold
        // that many rows.
        if (shared.list().checked_count() != kRows / 2 || shared.dialog().memo_slot(memo).GetCount() != kRows / 2)
            state.SkipWithError("the recall did not check the memo's rows");
        state.ResumeTiming();
    }
    ReportPerRow(state, writes);
}

// The parts of one recomputation, to see where a command's time goes.
void BM_RecalcCapacityOnce(benchmark::State& state)
{
    ScannedDialog& shared = Shared();
    for (auto _ : state)
        shared.dialog().RecalcCapacity();
}

void BM_SettingsWritesOfOneRecalc(benchmark::State& state)
{
    // Called only so the private store is set up. The loop writes the same key creation and two
    // values directly, to compare with settings_writes.
    Shared();
    for (auto _ : state) {
        CRegistryKey settings(kSettingsKey);
        settings.CreateKey(kHiveCurrentUser);
        settings.WriteDword(kHiveCurrentUser, kValueUnit, 1);
        settings.WriteDword(kHiveCurrentUser, kValueMedia, 0);
    }
}

// The iteration count is fixed because each iteration changes 100,000 rows. Wall time is reported.
BENCHMARK(BM_CheckHighlighted)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ClearChecks)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_MemoRecall)->Unit(benchmark::kMillisecond)->Iterations(6)->UseRealTime();
BENCHMARK(BM_RecalcCapacityOnce)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_SettingsWritesOfOneRecalc)->Unit(benchmark::kNanosecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The folder must exist before Shared() scans it on its first call.
    if (!EnsureFolder()) {
        std::fprintf(stderr, "cannot prepare %s\n", kFolder);
        return 1;
    }
    const std::size_t files = CountFiles(kFolder);
    std::fprintf(stderr, "folder %s: %zu files\n", kFolder, files);
    ScannedDialog& shared = Shared();
    std::fprintf(stderr, "scan of %d rows: %.2f s\n", shared.list().GetItemCount(), shared.scanSeconds);
    // A different row count would make every per-row figure wrong, so the run stops.
    if (shared.list().GetItemCount() != kRows) {
        std::fprintf(stderr, "expected %d rows\n", kRows);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
