// The automatic fill and the disc plan through the dialog, on 100,000 files
// of 1 KB to 1 MB drawn log-uniformly (about 15 GB, four DVDs).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "dialogs/PackingDlg.h"
#include "platform/registry/Registry.h"
#include "platform/scripted/ScriptedDesktop.h"
#include "resources/ProgramResources.h"

namespace fs = std::filesystem;

namespace {
// Existence alone decides whether the folder is built. A leftover folder is used as it stands.
const fs::path kFolder = "/tmp/lumora-bench-discs-100k";

void EnsureFolder()
{
    if (fs::exists(kFolder))
        return;
    fs::path building = kFolder.string() + ".building-" + std::to_string(::getpid());
    fs::create_directories(building);
    std::mt19937_64 random(7);
    // The exponent is drawn uniformly between ln 1024 and ln 1048576, so the sizes are log-uniform
    // from 1 KB to 1 MB. The fixed seed 7 repeats the same sizes on every build.
    std::uniform_real_distribution<double> exponent(std::log(1024.0), std::log(1048576.0));
    for (int i = 0; i < 100000; ++i) {
        fs::path file = building / ("f" + std::to_string(i) + ".bin");
        int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0) {
            if (::ftruncate(fd, static_cast<off_t>(std::exp(exponent(random)))) != 0)
                std::perror("ftruncate");
            ::close(fd);
        }
    }
    std::error_code lost;
    // If the rename fails, for example because another run placed the folder first, this run's
    // copy is removed.
    fs::rename(building, kFolder, lost);
    if (lost)
        fs::remove_all(building);
}

struct ScannedDialog {
    // desktop is declared before dialog, so it is constructed first and destroyed after the
    // dialog.
    ScriptedDesktop desktop { ScriptedDesktop::Mode::Lenient };
    CPackingDlg dialog;
    ScannedDialog()
    {
        EnsureFolder();
        Desktop::SetCurrent(&desktop);
        dialog.Create();
        dialog.Control<EditModel>(1000)->UserSetText(kFolder.c_str());
        // Clicks the scan button (1002), so the rows exist before any benchmark runs.
        dialog.Control<ButtonModel>(1002)->UserClick();
    }
};

// The store keeps to a private folder (it refuses a shared one such as /tmp);
// without one every settings call would fail at once, and cost nothing.
struct PrivateSettings {
    PrivateSettings()
    {
        folder = (fs::temp_directory_path() / "lumora-bench-discs-settings-XXXXXX").string();
        if (!::mkdtemp(folder.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        RegistrySetStorePath(folder + "/registry.db");
    }
    ~PrivateSettings()
    {
        RegistrySetStorePath("");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string folder;
};

ScannedDialog& Shared()
{
    // The settings are static and made first, so they are built before the dialog and destroyed
    // after it. Resources are set before the dialog is created.
    static PrivateSettings settings;
    AfxSetResources(&ProgramResources());
    static ScannedDialog scanned;
    return scanned;
}

void BM_AutoFill(benchmark::State& state)
{
    ScannedDialog& s = Shared();
    for (auto _ : state) {
        state.PauseTiming();
        // The clear button (1018) is clicked without timing, so each timed fill starts from no
        // checks.
        s.dialog.Control<ButtonModel>(1018)->UserClick();
        state.ResumeTiming();
        s.dialog.Control<ButtonModel>(1025)->UserClick();
    }
    // The total after the last fill, reported with the timing.
    state.counters["total_kb"] = static_cast<double>(s.dialog.total_kb());
}

void BM_PlanDiscs(benchmark::State& state)
{
    ScannedDialog& s = Shared();
    // Each plan runs on whatever checks the previous plan left.
    for (auto _ : state)
        s.dialog.Control<ButtonModel>(1026)->UserClick();
    state.counters["memos"] = s.dialog.memo_count();
}
} // namespace

BENCHMARK(BM_AutoFill)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PlanDiscs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();
