// 自動選択 and 振り分け through the dialog on files of huge sizes (sparse, up
// to the largest a file can be) and on targets far past any disc: the time of
// each command and the memory it takes beyond the scanned rows. Each case runs
// in a child process of its own, so that its peak is its own; a child that
// ran away would be stopped by its limits and reported as such.
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "dialogs/PackingDlg.h"
#include "platform/registry/Registry.h"
#include "platform/scripted/ScriptedDesktop.h"
#include "resources/ProgramResources.h"

namespace fs = std::filesystem;

namespace {
constexpr int kAutoFill = 1025;
constexpr int kPlanDiscs = 1026;
constexpr std::uint64_t kLargest = 9223372036854775807ULL;

struct Case {
    std::string what;
    std::vector<std::uint64_t> sizes;
    std::string targetKB;
};

// Peak and current resident memory of this process, in KB.
long StatusKB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::string(field).size());
    }
    return -1;
}

bool MakeSparse(const fs::path& file, std::uint64_t size)
{
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool made = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    return made;
}

// Runs in the child: scan, set the target, then the command alone measured.
int RunCase(const fs::path& folder, const fs::path& settings, const Case& c, int button)
{
    RegistrySetStorePath(settings.string());
    AfxSetResources(&ProgramResources());
    ScriptedDesktop desktop { ScriptedDesktop::Mode::Lenient };
    Desktop::SetCurrent(&desktop);
    CPackingDlg dialog;
    dialog.Create();
    dialog.Control<EditModel>(1000)->UserSetText(CString(folder.string()));
    dialog.Control<ButtonModel>(1002)->UserClick();
    dialog.Control<ComboBoxModel>(1008)->UserSelect(0);
    dialog.Control<ComboBoxModel>(1009)->UserSelect(4);
    dialog.Control<EditModel>(1006)->UserSetText(CString(c.targetKB));
    desktop.TakeMessages();

    // Resets the peak to what the rows take now.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusKB("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    dialog.Control<ButtonModel>(button)->UserClick();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const long peak = StatusKB("VmHWM:");
    auto* list = dialog.Control<ListViewModel>(1003);
    const std::vector<ShownMessage> messages = desktop.TakeMessages();
    std::printf("| %s | %s | %zu | %s | %.0f ms | %ld KB | %.1f MB | %d checked, %d memos, %zu messages |\n",
                c.what.c_str(), button == kAutoFill ? "自動選択" : "振り分け", c.sizes.size(), c.targetKB.c_str(), ms,
                before, static_cast<double>(peak - before) / 1024.0, list->checked_count(), dialog.memo_count(),
                messages.size());
    for (const ShownMessage& message : messages)
        std::fprintf(stderr, "%s, %s: %s\n", c.what.c_str(), button == kAutoFill ? "自動選択" : "振り分け",
                     message.text.str().c_str());
    std::fflush(stdout);
    return 0;
}

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    for (const int bits : { 40, 54, 58, 62 }) {
        const std::uint64_t size = std::uint64_t { 1 } << bits;
        cases.push_back({ "one file of 2^" + std::to_string(bits) + " B and 3 small", { size, 1000, 70000, 3 << 20 },
                          std::to_string(size / 1024 * 2) });
    }
    cases.push_back({ "the largest file and 3 small", { kLargest, 1000, 70000, 3 << 20 }, "9223372036854775807" });
    std::mt19937_64 random(11);
    auto spread = [&](std::size_t count, double low, double high) {
        std::uniform_real_distribution<double> exponent(low, high);
        std::vector<std::uint64_t> sizes;
        for (std::size_t i = 0; i < count; ++i)
            sizes.push_back(static_cast<std::uint64_t>(std::exp2(exponent(random))));
        return sizes;
    };
    cases.push_back({ "10,000 files of 2^40 to 2^62 B", spread(10000, 40, 62), "1152921504606846976" });
    cases.push_back({ "10,000 files of 2^40 to 2^62 B, largest target", spread(10000, 40, 62), "9223372036854775807" });
    // A third of the data fits: the fill and the plan must choose.
    auto third = [](const std::vector<std::uint64_t>& sizes) {
        std::uint64_t total = 0;
        for (std::uint64_t size : sizes)
            total += size / 1024;
        return std::to_string(total / 3);
    };
    for (const auto& [what, count, low, high] : { std::tuple { "1,000 files of 1 to 100 MB", 1000, 20.0, 26.6 },
                                                  std::tuple { "1,000 files of 1 MB to 1 GB", 1000, 20.0, 30.0 },
                                                  std::tuple { "300 files of 1 GB to 64 GB", 300, 30.0, 36.0 },
                                                  std::tuple { "40 files of 256 MB to 8 GB", 40, 28.0, 33.0 },
                                                  std::tuple { "40 files of 1 GB to 32 GB", 40, 30.0, 35.0 },
                                                  std::tuple { "10,000 files of 1 KB to 1 MB", 10000, 10.0, 20.0 } }) {
        std::vector<std::uint64_t> sizes = spread(static_cast<std::size_t>(count), low, high);
        const std::string target = third(sizes);
        cases.push_back({ std::string(what) + ", a third of them as target", std::move(sizes), target });
    }
    return cases;
}
} // namespace

int main()
{
    // tmpfs holds sparse files of any size; most disk file systems stop at 16 TiB.
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "lumora-bench-huge-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = pattern;
    fs::create_directories(root / "settings");
    std::printf("| Case | Command | Files | Target KB | Time | Rows' memory | Peak beyond the rows | Result |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    int index = 0;
    for (const Case& c : Cases()) {
        const fs::path folder = root / ("case" + std::to_string(index++));
        fs::create_directories(folder);
        bool made = true;
        for (std::size_t i = 0; i < c.sizes.size() && made; ++i)
            made = MakeSparse(folder / ("f" + std::to_string(i) + ".bin"), c.sizes[i]);
        if (!made) {
            std::printf("| %s | | | | cannot make the files here | | | |\n", c.what.c_str());
            continue;
        }
        for (const int button : { kAutoFill, kPlanDiscs }) {
            const pid_t child = ::fork();
            if (child == 0) {
                // A runaway stops here instead of taking the machine.
                const rlimit memory { std::uint64_t { 4 } << 30, std::uint64_t { 4 } << 30 };
                ::setrlimit(RLIMIT_AS, &memory);
                ::alarm(120);
                std::_Exit(RunCase(folder, root / "settings" / "registry.db", c, button));
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                std::printf("| %s | %s | | | stopped (status %d) | | | |\n", c.what.c_str(),
                            button == kAutoFill ? "自動選択" : "振り分け", status);
        }
        fs::remove_all(folder);
    }
    fs::remove_all(root);
    return 0;
}
