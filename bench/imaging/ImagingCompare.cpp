// Two tables for RESULTS.md.
//
// 1. The size model: for synthetic sets, the file-system sectors that
//    libisofs lays out (exact) against the bound a filler adds up, and what
//    each costs to compute.
// 2. Mastering time: MasterImage against `xorriso -as mkisofs` on the same
//    files (random bytes, Japanese names), same disk. Variants per round, in
//    rotating order:
//      ours         - MasterImage, which fsyncs the image before renaming it
//      xorriso+sync - xorriso, then `sync IMAGE` (flushed, as ours is)
//      xorriso      - xorriso alone, nothing flushed
//    Images are removed, the disk synced and the sources dropped from the
//    page cache, untimed, before every run, so every variant reads them cold
//    (MasterImage drops what it has read; xorriso does not).
//
// Usage: lumora_imaging_compare [--dir=/var/tmp] [--rounds=3] [--no-master] [--no-model]
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/imaging/SyntheticSets.h"
#include "imaging/ImageLayout.h"
#include "imaging/ImageMaster.h"

// Declared here so Spawn can hand the current environment to the child process.
extern char** environ;

namespace {

using namespace lumora::imaging;
using Clock = std::chrono::steady_clock;

// Defaults match the usage line at the top; main overwrites them from the command line before
// either table runs.
struct Options {
    std::string dir = "/var/tmp";
    int rounds = 3;
    bool master = true;
    bool model = true;
};
Options g_options;

// perror appends the text for the current errno, so the message is most useful right after a
// failing system call; exit code 2 is the same one main returns on a bad argument.
[[noreturn]] void Die(const std::string& what)
{
    std::perror(what.c_str());
    std::exit(2);
}

// Runs args[0], looked up on PATH, with stdout and stderr sent to /dev/null, and blocks until it
// ends. It returns the child's exit code, or 128 when the child did not exit normally, for example
// when killed by a signal.
int Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        Die("posix_spawnp " + args[0]);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // waitpid is retried for as long as it fails, so an interrupted wait does not lose the child's
    // status.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Offset 0 and length 0 ask the kernel to drop the whole file from the page cache. Paths that
// cannot be opened are skipped silently. Only pages already written back can be dropped, which is
// why MasterTable syncs first.
void DropFromCache(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
}

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each set is timed once per call, so the ms columns come from a single run, not from a mean.
void ModelTable()
{
    using namespace imaging_bench;
    std::vector<NamedSet> sets = {CameraSet(1000), CameraSet(10000), JapaneseSet(1000), JapaneseSet(5000),
                                  ShiftJisSet(2000), LongSet(500), LongSet(3000)};
    std::printf("| set | files | exact fs sectors | bound fs sectors | slack sectors | slack %% of fs | "
                "slack per 1000 files | exact ms | bound ms |\n|---|---|---|---|---|---|---|---|---|\n");
    for (const NamedSet& set : sets) {
        // data is each file's byte size rounded up to whole sectors and summed; a file one byte
        // longer than one sector counts as two.
        std::uint64_t data = 0;
        for (const auto& entry : set.entries)
            data += (entry.size + kImageSectorBytes - 1) / kImageSectorBytes;
        auto start = Clock::now();
        std::uint64_t exact = ImageSectorsFor(set.entries);
        double exactMs = Seconds(start) * 1000;
        start = Clock::now();
        std::uint64_t bound = ImageSectorsBound(set.entries);
        double boundMs = Seconds(start) * 1000;
        // A bound below the exact count, or an exact count of zero, would make every column below
        // meaningless, so the run stops.
        if (exact == 0 || bound < exact)
            Die(std::string("model broken on ") + set.name);
        // Subtracting the data sectors from both totals leaves only the file-system part, which is
        // where exact and bound differ.
        std::uint64_t fsExact = exact - data, fsBound = bound - data;
        // Slack per 1000 files scales the gap to the set size: a gap of 50 sectors over 500 files
        // prints 100.0.
        std::printf("| %s | %zu | %llu | %llu | %llu | %.1f | %.1f | %.1f | %.2f |\n", set.name, set.entries.size(),
                    static_cast<unsigned long long>(fsExact), static_cast<unsigned long long>(fsBound),
                    static_cast<unsigned long long>(bound - exact), 100.0 * (bound - exact) / fsExact,
                    1000.0 * (bound - exact) / set.entries.size(), exactMs, boundMs);
    }
}

struct DataSet {
    const char* name;
    std::vector<std::uint64_t> sizes;
};

// Writes size bytes from a stream seeded by seed, one 1 MiB block at a time with the last block
// cut short; the fsync makes the sources durable before any timed run.
void MakeFile(const std::string& path, std::uint64_t size, std::uint64_t seed)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Die(path);
    constexpr std::size_t kBlock = 1 << 20;
    std::vector<std::uint64_t> block(kBlock / 8);
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::uint64_t done = 0; done < size;) {
        for (auto& word : block)
            word = imaging_bench::Next(x);
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size - done));
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n))
            Die("write " + path);
        done += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0)
        Die("fsync " + path);
}

void MasterTable()
{
    std::vector<DataSet> sets;
    // Four files of 256 MiB (268435456 bytes) each.
    sets.push_back({"large", std::vector<std::uint64_t>(4, 256ull << 20)});
    DataSet small{"small", {}};
    // A fixed start state gives the same 2000 sizes every run, each between 4096 and 4096 + 409599
    // bytes.
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 2000; ++i)
        small.sizes.push_back(4096 + imaging_bench::Next(x) % (400 * 1024));
    sets.push_back(small);

    std::printf("\n| set | files | bytes | round | ours s | xorriso+sync s | xorriso s | ours/xorriso+sync | "
                "ours/xorriso | ours image sectors | xorriso image sectors | ImageSectorsFor |\n"
                "|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const DataSet& set : sets) {
        std::string pattern = g_options.dir + "/lumora-imaging-bench-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so pattern then holds the real directory path.
        if (!::mkdtemp(pattern.data()))
            Die("mkdtemp in " + g_options.dir);
        const std::string work = pattern, src = work + "/src";
        ::mkdir(src.c_str(), 0755);
        MasterRequest request;
        std::vector<ImageEntry> entries;
        std::uint64_t bytes = 0;
        for (std::size_t i = 0; i < set.sizes.size(); ++i) {
            // The index keeps every name unique; i % 7 makes parts of the names repeat.
            std::string name = "資料 " + std::to_string(i) + " 第" + std::to_string(i % 7) + "回.bin";
            MakeFile(src + "/" + name, set.sizes[i], i + 1);
            request.sources.push_back(src + "/" + name);
            entries.push_back({name, set.sizes[i]});
            bytes += set.sizes[i];
        }
        request.output = work + "/ours.iso";
        request.volumeLabel = "BENCH";
        const std::string theirs = work + "/xorriso.iso";
        // Computed once per set, since the entries stay the same across rounds.
        std::uint64_t exact = ImageSectorsFor(entries);
        double sum[3] = {0, 0, 0};
        std::uint64_t oursSectors = 0, theirSectors = 0;
        for (int round = 0; round < g_options.rounds; ++round) {
            double times[3] = {0, 0, 0};
            for (int k = 0; k < 3; ++k) {
                // Rotating the start varies the order: round 0 runs 0,1,2, round 1 runs 1,2,0 and
                // round 2 runs 2,0,1, so over three rounds each variant runs once in each
                // position.
                int variant = (round + k) % 3;
                ::unlink(request.output.c_str());
                ::unlink(theirs.c_str());
                ::sync();
                // Runs after both images are removed and the disk is synced, all before the clock
                // starts, so every variant reads cold sources.
                DropFromCache(request.sources);
                auto start = Clock::now();
                if (variant == 0) {
                    MasterResult result = MasterImage(request);
                    if (result.outcome != MasterOutcome::Written)
                        Die("MasterImage: " + result.message);
                    times[0] = Seconds(start);
                    // Whole sectors only; integer division drops any partial sector.
                    oursSectors = result.imageBytes / kImageSectorBytes;
                } else {
                    if (Spawn({"xorriso", "-as", "mkisofs", "-quiet", "-iso-level", "3", "-J", "-joliet-long", "-R",
                               "-V", "BENCH", "-o", theirs, src}) != 0)
                        Die("xorriso");
                    // For variant 1 the sync of the image is inside the timed span; variant 2
                    // stops the clock with the data possibly still unflushed.
                    if (variant == 1 && Spawn({"sync", theirs}) != 0)
                        Die("sync");
                    times[variant] = Seconds(start);
                    struct stat info;
                    // theirSectors holds the size from the latest xorriso run in the round,
                    // whichever of the two variants that was.
                    if (::stat(theirs.c_str(), &info) == 0)
                        theirSectors = static_cast<std::uint64_t>(info.st_size) / kImageSectorBytes;
                }
            }
            for (int v = 0; v < 3; ++v)
                sum[v] += times[v];
            // A ratio under 1 means ours was faster: 2.0 s against 4.0 s prints 0.50.
            std::printf("| %s | %zu | %llu | %d | %.2f | %.2f | %.2f | %.2f | %.2f | %llu | %llu | %llu |\n", set.name,
                        set.sizes.size(), static_cast<unsigned long long>(bytes), round + 1, times[0], times[1],
                        times[2], times[0] / times[1], times[0] / times[2],
                        static_cast<unsigned long long>(oursSectors), static_cast<unsigned long long>(theirSectors),
                        static_cast<unsigned long long>(exact));
            std::fflush(stdout);
        }
        double n = g_options.rounds;
        // The mean ratios divide the summed times, which equals dividing the mean times.
        std::printf("| %s | %zu | %llu | mean | %.2f | %.2f | %.2f | %.2f | %.2f | | | |\n", set.name,
                    set.sizes.size(), static_cast<unsigned long long>(bytes), sum[0] / n, sum[1] / n, sum[2] / n,
                    sum[0] / sum[1], sum[0] / sum[2]);
        std::error_code ignored;
        // Errors are dropped so a failed cleanup does not stop the next set.
        std::filesystem::remove_all(work, ignored);
    }
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // rfind with position 0 tests for a prefix. atoi gives 0 for a non-number, and max lifts
        // that to 1 round.
        if (arg.rfind("--dir=", 0) == 0)
            g_options.dir = arg.substr(6);
        else if (arg.rfind("--rounds=", 0) == 0)
            g_options.rounds = std::max(1, std::atoi(arg.c_str() + 9));
        else if (arg == "--no-master")
            g_options.master = false;
        else if (arg == "--no-model")
            g_options.model = false;
        else {
            std::fprintf(stderr, "usage: %s [--dir=D] [--rounds=N] [--no-master] [--no-model]\n", argv[0]);
            return 2;
        }
    }
    if (g_options.model)
        ModelTable();
    if (g_options.master)
        MasterTable();
    return 0;
}
