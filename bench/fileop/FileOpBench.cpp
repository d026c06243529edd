// Times our shell copy against cp on the same files and the same disk.
//
// Three data sets (real bytes, no holes): a few large files (2 GiB), 5,000
// files of 4 KiB to 1 MiB (about 2.5 GB) and 20,000 files of 1 to 64 KiB
// (about 650 MB). Each round runs, in rotating order:
//   ours     - one SHFileOperationA(FO_COPY) with every file of the slice in
//              pFrom: small files flushed together, then placed
//   job      - what the dialog does: TransferFiles in a watched job, one
//              SHFileOperationA per file, the job's batch flushing small
//              files together
//   per file - SHFileOperationA once per file outside any job (each file
//              flushed on its own)
//   cp+sync  - one cp of all files, then `sync` of the copies (flushed too)
//   cp       - one cp of all files, unflushed
// Each variant copies twice: "fresh" into a folder emptied and synced before,
// and "again" right after its own copies were deleted (not synced), as when a
// user repeats a job. Only the copies count; the deletes are untimed.
// The small sets are run in slices, the variants taking turns on each slice,
// so that all of them meet the disk's drifting speed alike. Every round is
// reported; nothing is dropped.
//
// Usage: lumora_fileop_bench [--dir=/var/tmp] [--rounds=3] [--sets=large,small,tiny]
//                            [--variants=ours,job,perfile,cpsync,cp] [benchmark flags]
#include "packaging/FileTransfer.h"
#include "platform/desktop/FileJob.h"
#include "platform/fileop/ShellFileOperation.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Options {
    std::string dir = "/var/tmp";
    int rounds = 3;
    bool large = true;
    bool small = true;
    bool tiny = true;
    std::string variants = "ours,job,perfile,cpsync,cp";
};

Options g_options;

struct DataSet {
    const char* name;
    std::vector<std::uint64_t> sizes;
    // The disk's speed drifts over minutes; the variants take turns on
    // slices of the set so that each meets the same drift.
    std::size_t batches;
};

DataSet LargeSet()
{
    return {"large", std::vector<std::uint64_t>(4, 512ull << 20), 1};
}

// count sizes from low to high bytes, odd sizes included.
DataSet SizesBetween(const char* name, int count, std::uint64_t low, std::uint64_t high, std::size_t batches)
{
    DataSet set{name, {}, batches};
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        set.sizes.push_back(low + x % (high - low + 1));
    }
    return set;
}

// 5,000 files of 4 KiB to 1 MiB, about 2.6 GB.
DataSet SmallSet()
{
    return SizesBetween("small", 5000, 4096, 1 << 20, 10);
}

// 20,000 files of 1 to 64 KiB, about 650 MB.
DataSet TinySet()
{
    return SizesBetween("tiny", 20000, 1024, 64 * 1024, 10);
}

[[noreturn]] void Die(const std::string& what)
{
    std::perror(what.c_str());
    std::exit(2);
}

int Spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        Die("posix_spawnp " + args[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

void SyncAll()
{
    ::sync();
}

// Writes incompressible bytes; each file differs.
void MakeFile(const std::string& path, std::uint64_t size, std::uint64_t seed)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        Die(path);
    }
    constexpr std::size_t kBlock = 1 << 20;
    std::vector<std::uint64_t> block(kBlock / 8);
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::uint64_t done = 0; done < size;) {
        for (auto& word : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word = x;
        }
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size - done));
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
            Die("write " + path);
        }
        done += n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        Die("fsync " + path);
    }
}

class Workspace {
public:
    explicit Workspace(const DataSet& set)
    {
        std::string pattern = g_options.dir + "/lumora-fileop-bench-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) {
            Die("mkdtemp in " + g_options.dir);
        }
        root_ = buffer.data();
        source_ = root_ + "/src";
        dest_ = root_ + "/dst";
        ::mkdir(source_.c_str(), 0755);
        ::mkdir(dest_.c_str(), 0755);
        for (std::size_t i = 0; i < set.sizes.size(); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "f%05zu.bin", i);
            names_.push_back(name);
            MakeFile(source_ + "/" + name, set.sizes[i], i + 1);
            bytes_ += set.sizes[i];
        }
        SyncAll();
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace()
    {
        ClearDest();
        for (const auto& name : names_) {
            ::unlink((source_ + "/" + name).c_str());
        }
        ::rmdir(source_.c_str());
        ::rmdir(dest_.c_str());
        ::rmdir(root_.c_str());
        SyncAll();
    }

    // The files of one batch: [first, last).
    struct Batch {
        std::size_t first;
        std::size_t last;
    };

    void ClearDest() const { ClearDest({0, names_.size()}); }
    void ClearDest(Batch batch, bool sync = true) const
    {
        for (std::size_t i = batch.first; i < batch.last; ++i) {
            ::unlink((dest_ + "/" + names_[i]).c_str());
        }
        if (sync) {
            SyncAll();
        }
    }

    // Every copy has the source's size, and a few have its bytes.
    void Check(const char* variant, Batch batch) const
    {
        for (std::size_t i = batch.first; i < batch.last; ++i) {
            struct stat a {};
            struct stat b {};
            if (::stat((source_ + "/" + names_[i]).c_str(), &a) != 0 ||
                ::stat((dest_ + "/" + names_[i]).c_str(), &b) != 0 || a.st_size != b.st_size) {
                std::fprintf(stderr, "%s: copy of %s is wrong\n", variant, names_[i].c_str());
                std::exit(3);
            }
        }
        for (std::size_t i : {batch.first, (batch.first + batch.last) / 2, batch.last - 1}) {
            if (Spawn({"cmp", "-s", source_ + "/" + names_[i], dest_ + "/" + names_[i]}) != 0) {
                std::fprintf(stderr, "%s: bytes of %s differ\n", variant, names_[i].c_str());
                std::exit(3);
            }
        }
    }

    double Ours(Batch batch) const
    {
        auto start = std::chrono::steady_clock::now();
        std::string to = dest_ + "/";
        to.push_back('\0');
        std::string from;
        for (std::size_t i = batch.first; i < batch.last; ++i) {
            from += source_ + "/" + names_[i];
            from.push_back('\0');
        }
        from.push_back('\0');
        SHFILEOPSTRUCTA op{};
        op.wFunc = FO_COPY;
        op.pFrom = from.c_str();
        op.pTo = to.c_str();
        op.fFlags = FOF_ALLOWUNDO;
        if (SHFileOperationA(&op) != 0) {
            std::fprintf(stderr, "SHFileOperationA failed\n");
            std::exit(3);
        }
        return Seconds(start);
    }

    double OursPerFile(Batch batch) const
    {
        auto start = std::chrono::steady_clock::now();
        std::string to = dest_ + "/";
        to.push_back('\0');
        for (std::size_t i = batch.first; i < batch.last; ++i) {
            std::string from = source_ + "/" + names_[i];
            from.push_back('\0');
            SHFILEOPSTRUCTA op{};
            op.wFunc = FO_COPY;
            op.pFrom = from.c_str();
            op.pTo = to.c_str();
            op.fFlags = FOF_ALLOWUNDO;
            if (SHFileOperationA(&op) != 0) {
                std::fprintf(stderr, "SHFileOperationA failed on %s\n", names_[i].c_str());
                std::exit(3);
            }
        }
        return Seconds(start);
    }

    double Job(Batch batch) const
    {
        std::vector<CString> paths;
        for (std::size_t i = batch.first; i < batch.last; ++i) {
            paths.emplace_back(source_ + "/" + names_[i]);
        }
        auto start = std::chrono::steady_clock::now();
        FileJobTracker tracker(TransferJobRequest(PackagingOperation::Copy, paths), {});
        TransferResult result;
        tracker.Run([&](FileJob& job) {
            result = TransferFiles(PackagingOperation::Copy, paths, CString(dest_ + "/"), nullptr, job);
        }, nullptr);
        if (result.done != static_cast<int>(paths.size())) {
            std::fprintf(stderr, "TransferFiles copied %d of %zu\n", result.done, paths.size());
            std::exit(3);
        }
        return Seconds(start);
    }

    double Cp(bool flush, Batch batch) const
    {
        auto start = std::chrono::steady_clock::now();
        std::vector<std::string> args{"cp", "-t", dest_, "--"};
        for (std::size_t i = batch.first; i < batch.last; ++i) {
            args.push_back(source_ + "/" + names_[i]);
        }
        if (Spawn(args) != 0) {
            Die("cp");
        }
        if (flush) {
            std::vector<std::string> sync{"sync", "--"};
            for (std::size_t i = batch.first; i < batch.last; ++i) {
                sync.push_back(dest_ + "/" + names_[i]);
            }
            if (Spawn(sync) != 0) {
                Die("sync");
            }
        }
        return Seconds(start);
    }

    std::uint64_t bytes() const { return bytes_; }
    std::size_t files() const { return names_.size(); }

private:
    static double Seconds(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    std::string root_;
    std::string source_;
    std::string dest_;
    std::vector<std::string> names_;
    std::uint64_t bytes_ = 0;
};

enum Variant { kOurs, kJob, kPerFile, kCpSync, kCp, kVariants };
const char* const kVariantNames[kVariants] = {"ours", "job", "per file", "cp+sync", "cp"};
const char* const kVariantKeys[kVariants] = {"ours", "job", "perfile", "cpsync", "cp"};

bool Enabled(int v)
{
    return g_options.variants.find(kVariantKeys[v]) != std::string::npos;
}
enum Phase { kFresh, kAgain, kPhases };
const char* const kPhaseNames[kPhases] = {"fresh", "again"};

struct Round {
    std::string set;
    double seconds[kPhases][kVariants];
};

std::vector<Round> g_rounds;
std::vector<std::pair<std::string, std::pair<std::size_t, std::uint64_t>>> g_sets;

void PrintSummary(const std::string& only);

void RunSet(benchmark::State& state, DataSet (*make)())
{
    DataSet set = make();
    Workspace workspace(set);
    g_sets.push_back({set.name, {workspace.files(), workspace.bytes()}});
    int round = 0;
    double sums[kPhases][kVariants] = {};
    const std::size_t perBatch = (workspace.files() + set.batches - 1) / set.batches;
    for (auto _ : state) {
        Round result{set.name, {}};
        for (std::size_t b = 0; b < set.batches; ++b) {
            Workspace::Batch batch{b * perBatch, std::min(workspace.files(), (b + 1) * perBatch)};
            for (int k = 0; k < kVariants; ++k) {
                int v = static_cast<int>((k + round + b) % kVariants);
                if (!Enabled(v)) {
                    continue;
                }
                workspace.ClearDest(batch);
                for (int phase = 0; phase < kPhases; ++phase) {
                    if (phase == kAgain) {
                        workspace.ClearDest(batch, false);
                    }
                    result.seconds[phase][v] += v == kOurs      ? workspace.Ours(batch)
                                                : v == kJob     ? workspace.Job(batch)
                                                : v == kPerFile ? workspace.OursPerFile(batch)
                                                                : workspace.Cp(v == kCpSync, batch);
                    workspace.Check(kVariantNames[v], batch);
                }
            }
            workspace.ClearDest(batch);
        }
        state.SetIterationTime(result.seconds[kFresh][kJob] + result.seconds[kAgain][kJob]);
        for (int phase = 0; phase < kPhases; ++phase) {
            for (int v = 0; v < kVariants; ++v) {
                sums[phase][v] += result.seconds[phase][v];
            }
        }
        g_rounds.push_back(result);
        ++round;
    }
    state.counters["fresh_job_vs_cp_sync"] = benchmark::Counter(sums[kFresh][kJob] / sums[kFresh][kCpSync]);
    state.counters["again_job_vs_cp_sync"] = benchmark::Counter(sums[kAgain][kJob] / sums[kAgain][kCpSync]);
    state.SetBytesProcessed(static_cast<std::int64_t>(workspace.bytes()) * round * kPhases);
    // Each set's figures as soon as it ends: a long run stopped later keeps them.
    PrintSummary(set.name);
}

// The machine is shared: the figures only mean something beside its load.
std::string LoadAverage()
{
    std::FILE* file = std::fopen("/proc/loadavg", "r");
    char text[64] = "?";
    if (file != nullptr) {
        if (std::fgets(text, sizeof text, file) == nullptr) {
            std::snprintf(text, sizeof text, "?");
        }
        std::fclose(file);
    }
    std::string load = text;
    while (!load.empty() && load.back() == '\n') {
        load.pop_back();
    }
    return load;
}

// A figure, or "-" for a variant that was not run.
std::string Figure(double value, bool run)
{
    if (!run) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

void PrintRow(const std::string& name, const std::pair<std::size_t, std::uint64_t>& info, const char* phase,
              const std::string& round, const double* t)
{
    const bool against = Enabled(kCpSync);
    std::printf("| %s | %zu | %llu | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", name.c_str(), info.first,
                static_cast<unsigned long long>(info.second), phase, round.c_str(),
                Figure(t[kJob], Enabled(kJob)).c_str(), Figure(t[kOurs], Enabled(kOurs)).c_str(),
                Figure(t[kPerFile], Enabled(kPerFile)).c_str(), Figure(t[kCpSync], against).c_str(),
                Figure(t[kCp], Enabled(kCp)).c_str(),
                Figure(t[kJob] / t[kCpSync], against && Enabled(kJob)).c_str(),
                Figure(t[kOurs] / t[kCpSync], against && Enabled(kOurs)).c_str(),
                Figure(t[kPerFile] / t[kCpSync], against && Enabled(kPerFile)).c_str());
}

void PrintSummary(const std::string& only)
{
    std::printf("\n| set | files | bytes | copy | round | job s | ours s | per file s | cp+sync s | cp s | "
                "job/cp+sync | ours/cp+sync | per file/cp+sync |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& [name, info] : g_sets) {
        if (name != only) {
            continue;
        }
        for (int phase = 0; phase < kPhases; ++phase) {
            double sums[kVariants] = {};
            int n = 0;
            for (const auto& round : g_rounds) {
                if (round.set != name) {
                    continue;
                }
                ++n;
                for (int v = 0; v < kVariants; ++v) {
                    sums[v] += round.seconds[phase][v];
                }
                PrintRow(name, info, kPhaseNames[phase], std::to_string(n), round.seconds[phase]);
            }
            if (n > 0) {
                for (double& sum : sums) {
                    sum /= n;
                }
                PrintRow(name, info, kPhaseNames[phase], "mean", sums);
            }
        }
    }
    std::printf("load average after the set: %s\n", LoadAverage().c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--dir=", 0) == 0) {
            g_options.dir = arg.substr(6);
        } else if (arg.rfind("--rounds=", 0) == 0) {
            g_options.rounds = std::max(1, std::atoi(arg.c_str() + 9));
        } else if (arg.rfind("--variants=", 0) == 0) {
            g_options.variants = arg.substr(11);
        } else if (arg.rfind("--sets=", 0) == 0) {
            g_options.large = arg.find("large") != std::string::npos;
            g_options.small = arg.find("small") != std::string::npos;
            g_options.tiny = arg.find("tiny") != std::string::npos;
        } else {
            rest.push_back(argv[i]);
        }
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (g_options.large) {
        benchmark::RegisterBenchmark("Copy/4x512MiB", RunSet, LargeSet)
            ->Iterations(g_options.rounds)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    if (g_options.small) {
        benchmark::RegisterBenchmark("Copy/5000files", RunSet, SmallSet)
            ->Iterations(g_options.rounds)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    if (g_options.tiny) {
        benchmark::RegisterBenchmark("Copy/20000files", RunSet, TinySet)
            ->Iterations(g_options.rounds)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
