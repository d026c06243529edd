// 振り分け and then one image per memo through the dialog, on 5,000 files of
// 100 KB to 8 MB drawn log-uniformly (about 9 GB of bytes with no zero runs,
// three DVD-R images, in /var/tmp), against
// writing the same images one by one with xorriso -as mkisofs.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dialogs/PackingDlg.h"
#include "platform/registry/Registry.h"
#include "platform/scripted/ScriptedDesktop.h"
#include "resources/ProgramResources.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
// The folder is reused between runs; EnsureFolder builds it only when it is absent.
const fs::path kFolder = "/var/tmp/lumora-bench-discset-5k";

void EnsureFolder()
{
    if (fs::exists(kFolder))
        return;
    // Building under a pid-named folder and renaming at the end means kFolder appears only when
    // complete; an interrupted build leaves the stray folder, not a partial kFolder.
    const fs::path building = kFolder.string() + ".building-" + std::to_string(::getpid());
    fs::create_directories(building);
    std::mt19937_64 random(11);
    // A uniform exponent between log(100 KiB) and log(8 MiB), passed through exp, gives
    // log-uniform file sizes.
    std::uniform_real_distribution<double> exponent(std::log(100.0 * 1024), std::log(8.0 * 1024 * 1024));
    // Bytes without zero runs: an image leaves zero runs as holes, which
    // would make the comparison one of sparse writing.
    std::vector<char> bytes(1 << 20);
    for (char& byte : bytes)
        byte = static_cast<char>(1 + random() % 255);
    for (int i = 0; i < 5000; ++i) {
        const fs::path file = building / ("f" + std::to_string(i) + ".bin");
        std::ofstream out(file, std::ios::binary);
        // Each file is the same 1 MiB buffer written over and over, with the last copy cut to fit.
        auto left = static_cast<std::size_t>(std::exp(exponent(random)));
        while (left > 0) {
            const std::size_t part = std::min(left, bytes.size());
            out.write(bytes.data(), static_cast<std::streamsize>(part));
            left -= part;
        }
    }
    fs::rename(building, kFolder);
}

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}
} // namespace

int main()
{
    EnsureFolder();
    // A throwaway settings folder keeps the registry store apart from any real one; it is removed
    // at the end.
    char settings[] = "/tmp/lumora-bench-discset-settings-XXXXXX";
    if (!::mkdtemp(settings))
        return 1;
    RegistrySetStorePath(std::string(settings) + "/registry.db");
    AfxSetResources(&ProgramResources());
    const fs::path ours = "/var/tmp/lumora-bench-discset-ours";
    const fs::path theirs = "/var/tmp/lumora-bench-discset-xorriso";
    fs::remove_all(ours);
    fs::remove_all(theirs);
    fs::create_directories(ours);
    fs::create_directories(theirs);

    ScriptedDesktop desktop { ScriptedDesktop::Mode::Lenient };
    Desktop::SetCurrent(&desktop);
    CPackingDlg dialog;
    dialog.Create();
    dialog.Control<EditModel>(1000)->UserSetText(kFolder.c_str());
    dialog.Control<ButtonModel>(1002)->UserClick();
    dialog.Control<ComboBoxModel>(1009)->UserSelect(0);

    const auto planStart = Clock::now();
    // Only this click is timed as planning; memo_count read afterwards gives the number of discs
    // the xorriso loop repeats.
    dialog.Control<ButtonModel>(1026)->UserClick();
    const double planSeconds = Seconds(planStart);
    const int discs = dialog.memo_count();

    dialog.Control<ComboBoxModel>(1014)->UserSelect(5);
    dialog.Control<EditModel>(1004)->UserSetText(ours.c_str());
    ::sync();
    // The sync before each timed phase writes back earlier data so it is not charged to the phase
    // being timed.
    const auto imagesStart = Clock::now();
    dialog.Control<ButtonModel>(1013)->UserClick();
    const double imagesSeconds = Seconds(imagesStart);
    // Messages the dialog showed during the run are printed so a failure shows up in the output.
    for (const ShownMessage& message : desktop.TakeMessages())
        std::printf("Shown: %s\n", message.text.c_str());

    // The same discs, one xorriso run each, as a user would type them.
    ::sync();
    const auto xorrisoStart = Clock::now();
    for (int disc = 0; disc < discs; ++disc) {
        const fs::path list = theirs / ("list" + std::to_string(disc));
        {
            std::ofstream out(list);
            for (int row = 0; row < dialog.Control<ListViewModel>(1003)->GetItemCount(); ++row) {
                // A row goes into this disc's list when its column 0 text is found in the disc's
                // memo slot; its column 5 text is written one per line for -path-list.
                if (dialog.memo_slot(disc).Find(dialog.Control<ListViewModel>(1003)->ItemText(row, 0)))
                    out << dialog.Control<ListViewModel>(1003)->ItemText(row, 5).str() << '\n';
            }
        }
        char name[32];
        std::snprintf(name, sizeof name, "disc%02d", disc + 1);
        const std::string command = "xorriso -as mkisofs -quiet -iso-level 3 -J -R -V " + std::string(name) + " -o " +
                                    (theirs / (std::string(name) + ".iso")).string() + " -path-list " + list.string();
        // A failing run is reported and the loop moves on, so that disc's image can be missing
        // from the byte total.
        if (std::system(command.c_str()) != 0)
            std::printf("xorriso failed: %s\n", command.c_str());
    }
    const double xorrisoSeconds = Seconds(xorrisoStart);

    std::uintmax_t ourBytes = 0;
    std::uintmax_t theirBytes = 0;
    // Every file in ours is counted, but only .iso files in theirs, because the list files sit
    // next to the xorriso images.
    for (const auto& entry : fs::directory_iterator(ours))
        ourBytes += entry.file_size();
    for (const auto& entry : fs::directory_iterator(theirs)) {
        if (entry.path().extension() == ".iso")
            theirBytes += entry.file_size();
    }
    std::printf("5,000 files, DVD-R: %d discs planned in %.2f s\n", discs, planSeconds);
    std::printf("operation 5: %.2f s, %.2f GB of images\n", imagesSeconds, static_cast<double>(ourBytes) / 1e9);
    std::printf("xorriso -as mkisofs one by one: %.2f s, %.2f GB of images\n", xorrisoSeconds,
                static_cast<double>(theirBytes) / 1e9);
    // The generated source folder is kept for the next run; only outputs and settings are removed.
    fs::remove_all(ours);
    fs::remove_all(theirs);
    fs::remove_all(settings);
    return 0;
}
