// Times our shell copy and move against cp and mv on the same files and the
// same disk, in the same run.
//
// Three data sets (real bytes, no holes): a few large files (2 GiB), 5,000
// files of 4 KiB to 1 MiB (about 2.5 GB) and 20,000 files of 1 to 64 KiB
// (about 650 MB). Each set lies in slices, one folder each; each round runs,
// slice by slice and in rotating order:
//   ours     - one SHFileOperationA(FO_COPY) with every file of the slice in
//              pFrom: small files flushed together, then placed
//   job      - what the dialog does: TransferFiles in a watched job, one
//              SHFileOperationA per file, the job's batch flushing small
//              files together
//   cp -r    - `cp -r` of the slice's folder, then one `sync -f` (one flush
//              of the file system, as a user would make sure of the copies)
//   cp       - the same `cp -r`, unflushed
//   move     - the dialog's move in a watched job into a folder of the same
//              disk, then moved back (untimed)
//   mv       - `mv` of the slice's files into that folder, then one `sync -f`
// Each variant runs twice: "fresh" into a folder emptied and synced before,
// and "again" right after its own copies were deleted (not synced), as when a
// user repeats a job. Only the copies and moves count; deletes are untimed.
// Every round is reported; nothing is dropped.
//
// Usage: lumora_fileop_bench [--dir=/var/tmp] [--rounds=3] [--sets=large,small,tiny]
//                            [--variants=ours,job,cpr,cp,move,mv] [--scale=1] [benchmark flags]
// --scale=N makes every set N times smaller in files, to profile a short run.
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
    int scale = 1;
    bool large = true;
    bool small = true;
    bool tiny = true;
    std::string variants = "ours,job,cpr,cp,move,mv";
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
    // A slice a file: the variants take turns four times a round.
    return {"large", std::vector<std::uint64_t>(4, 512ull << 20), 4};
}

// count sizes from low to high bytes, odd sizes included.
DataSet SizesBetween(const char* name, int count, std::uint64_t low, std::uint64_t high, std::size_t batches)
{
    DataSet set{name, {}, batches};
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < count / g_options.scale; ++i) {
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

// One flush of the file system that holds path, as `sync -f` makes.
void SyncFileSystem(const std::string& path)
{
    if (Spawn({"sync", "-f", path}) != 0) {
        Die("sync -f " + path);
    }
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
    if (::close(fd) != 0) {
        Die("close " + path);
    }
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class Workspace {
public:
    // The files of one slice: [first, last), in folder `slice` of the source.
    struct Batch {
        std::size_t first;
        std::size_t last;
        std::size_t slice;
    };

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
        const std::size_t perBatch = (set.sizes.size() + set.batches - 1) / set.batches;
        for (std::size_t b = 0; b * perBatch < set.sizes.size(); ++b) {
            batches_.push_back({b * perBatch, std::min(set.sizes.size(), (b + 1) * perBatch), b});
            ::mkdir(SourceSlice(b).c_str(), 0755);
            ::mkdir(DestSlice(b).c_str(), 0755);
        }
        for (std::size_t i = 0; i < set.sizes.size(); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "f%05zu.bin", i);
            names_.push_back(name);
            MakeFile(SourcePath(i), set.sizes[i], i + 1);
            bytes_ += set.sizes[i];
        }
        SyncAll();
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    ~Workspace()
    {
        for (const Batch& batch : batches_) {
            ClearDest(batch, false);
            for (std::size_t i = batch.first; i < batch.last; ++i) {
                ::unlink(SourcePath(i).c_str());
            }
            ::rmdir(SourceSlice(batch.slice).c_str());
            ::rmdir(DestSlice(batch.slice).c_str());
        }
        ::rmdir(source_.c_str());
        ::rmdir(dest_.c_str());
        ::rmdir(root_.c_str());
        SyncAll();
    }

    const std::vector<Batch>& batches() const { return batches_; }

    void ClearDest(const Batch& batch, bool sync = true) const
    {
        for (std::size_t i = batch.first; i < batch.last; ++i) {
            ::unlink(DestPath(batch, i).c_str());
        }
        if (sync) {
            SyncAll();
        }
    }

    // Untimed: the moved files go back where they came from.
    void MoveBack(const Batch& batch, bool sync = true) const
    {
        for (std::size_t i = batch.first; i < batch.last; ++i) {
            if (::rename(DestPath(batch, i).c_str(), SourcePath(i).c_str()) != 0) {
                Die("rename back " + names_[i]);
            }
        }
        if (sync) {
            SyncAll();
        }
    }

    // Every copy has the source's size, and a few have its bytes; after a
    // move, every source is gone.
    void Check(const char* variant, const Batch& batch, const std::vector<std::uint64_t>& sizes, bool moved) const
    {
        for (std::size_t i = batch.first; i < batch.last; ++i) {
            struct stat b {};
            if (::stat(DestPath(batch, i).c_str(), &b) != 0 || static_cast<std::uint64_t>(b.st_size) != sizes[i] ||
                (moved && ::access(SourcePath(i).c_str(), F_OK) == 0)) {
                std::fprintf(stderr, "%s: %s is wrong\n", variant, names_[i].c_str());
                std::exit(3);
            }
        }
        if (moved) {
            return;
        }
        for (std::size_t i : {batch.first, (batch.first + batch.last) / 2, batch.last - 1}) {
            if (Spawn({"cmp", "-s", SourcePath(i), DestPath(batch, i)}) != 0) {
                std::fprintf(stderr, "%s: bytes of %s differ\n", variant, names_[i].c_str());
                std::exit(3);
            }
        }
    }

    double Ours(const Batch& batch) const
    {
        auto start = std::chrono::steady_clock::now();
        std::string to = DestSlice(batch.slice) + "/";
        to.push_back('\0');
        std::string from;
        for (std::size_t i = batch.first; i < batch.last; ++i) {
            from += SourcePath(i);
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

    double Job(PackagingOperation operation, const Batch& batch) const
    {
        std::vector<CString> paths;
        for (std::size_t i = batch.first; i < batch.last; ++i) {
            paths.emplace_back(SourcePath(i));
        }
        auto start = std::chrono::steady_clock::now();
        FileJobTracker tracker(TransferJobRequest(operation, paths), {});
        TransferResult result;
        tracker.Run(
            [&](FileJob& job) {
                result = TransferFiles(operation, paths, CString(DestSlice(batch.slice) + "/"), nullptr, job);
            },
            nullptr);
        if (result.done != static_cast<int>(paths.size())) {
            std::fprintf(stderr, "TransferFiles took %d of %zu\n", result.done, paths.size());
            std::exit(3);
        }
        return Seconds(start);
    }

    // cp -r of the slice's folder into the target (which merges into the
    // folder of that name there).
    double CpR(bool flush, const Batch& batch) const
    {
        auto start = std::chrono::steady_clock::now();
        if (Spawn({"cp", "-r", "--", SourceSlice(batch.slice), dest_ + "/"}) != 0) {
            Die("cp -r");
        }
        if (flush) {
            SyncFileSystem(DestSlice(batch.slice));
        }
        return Seconds(start);
    }

    double Mv(const Batch& batch) const
    {
        std::vector<std::string> args{"mv", "-t", DestSlice(batch.slice), "--"};
        for (std::size_t i = batch.first; i < batch.last; ++i) {
            args.push_back(SourcePath(i));
        }
        auto start = std::chrono::steady_clock::now();
        if (Spawn(args) != 0) {
            Die("mv");
        }
        SyncFileSystem(DestSlice(batch.slice));
        return Seconds(start);
    }

    std::uint64_t bytes() const { return bytes_; }
    std::size_t files() const { return names_.size(); }

private:
    std::string SourceSlice(std::size_t slice) const { return source_ + "/s" + std::to_string(slice); }
    std::string DestSlice(std::size_t slice) const { return dest_ + "/s" + std::to_string(slice); }
    std::string SourcePath(std::size_t i) const { return SourceSlice(SliceOf(i)) + "/" + names_[i]; }
    std::string DestPath(const Batch& batch, std::size_t i) const { return DestSlice(batch.slice) + "/" + names_[i]; }
    std::size_t SliceOf(std::size_t i) const
    {
        for (const Batch& batch : batches_) {
            if (i >= batch.first && i < batch.last) {
                return batch.slice;
            }
        }
        return 0;
    }

    std::string root_;
    std::string source_;
    std::string dest_;
    std::vector<Batch> batches_;
    std::vector<std::string> names_;
    std::uint64_t bytes_ = 0;
};

enum Variant { kOurs, kJob, kCpR, kCp, kMove, kMv, kVariants };
const char* const kVariantNames[kVariants] = {"ours", "job", "cp -r+sync", "cp -r", "move", "mv+sync"};
const char* const kVariantKeys[kVariants] = {"ours", "job", "cpr", "cp", "move", "mv"};

bool Enabled(int v)
{
    // "cp" is also the start of "cpr": a key counts only as a whole item.
    const std::string list = "," + g_options.variants + ",";
    return list.find("," + std::string(kVariantKeys[v]) + ",") != std::string::npos;
}
bool Moves(int v)
{
    return v == kMove || v == kMv;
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

double RunVariant(const Workspace& workspace, int v, const Workspace::Batch& batch)
{
    switch (v) {
    case kOurs:
        return workspace.Ours(batch);
    case kJob:
        return workspace.Job(PackagingOperation::Copy, batch);
    case kCpR:
    case kCp:
        return workspace.CpR(v == kCpR, batch);
    case kMove:
        return workspace.Job(PackagingOperation::Move, batch);
    default:
        return workspace.Mv(batch);
    }
}

void RunSet(benchmark::State& state, DataSet (*make)())
{
    DataSet set = make();
    Workspace workspace(set);
    g_sets.push_back({set.name, {workspace.files(), workspace.bytes()}});
    int round = 0;
    double sums[kPhases][kVariants] = {};
    for (auto _ : state) {
        Round result{set.name, {}};
        for (const Workspace::Batch& batch : workspace.batches()) {
            for (int k = 0; k < kVariants; ++k) {
                const int v = static_cast<int>((k + round + batch.slice) % kVariants);
                if (!Enabled(v)) {
                    continue;
                }
                for (int phase = 0; phase < kPhases; ++phase) {
                    // Fresh: the disk has nothing of ours left to write.
                    result.seconds[phase][v] += RunVariant(workspace, v, batch);
                    workspace.Check(kVariantNames[v], batch, set.sizes, Moves(v));
                    if (Moves(v)) {
                        workspace.MoveBack(batch, phase == kAgain);
                    } else {
                        workspace.ClearDest(batch, phase == kAgain);
                    }
                }
            }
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
    state.counters["fresh_job_vs_cp_r_sync"] = benchmark::Counter(sums[kFresh][kJob] / sums[kFresh][kCpR]);
    state.counters["again_job_vs_cp_r_sync"] = benchmark::Counter(sums[kAgain][kJob] / sums[kAgain][kCpR]);
    state.counters["fresh_move_vs_mv_sync"] = benchmark::Counter(sums[kFresh][kMove] / sums[kFresh][kMv]);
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
    std::printf("| %s | %zu | %llu | %s | %s |", name.c_str(), info.first, static_cast<unsigned long long>(info.second),
                phase, round.c_str());
    for (int v = 0; v < kVariants; ++v) {
        std::printf(" %s |", Figure(t[v], Enabled(v)).c_str());
    }
    const bool copies = Enabled(kCpR);
    std::printf(" %s | %s | %s |\n", Figure(t[kJob] / t[kCpR], copies && Enabled(kJob)).c_str(),
                Figure(t[kOurs] / t[kCpR], copies && Enabled(kOurs)).c_str(),
                Figure(t[kMove] / t[kMv], Enabled(kMv) && Enabled(kMove)).c_str());
}

void PrintSummary(const std::string& only)
{
    std::printf("\n| set | files | bytes | run | round |");
    for (const char* name : kVariantNames) {
        std::printf(" %s s |", name);
    }
    std::printf(" job/cp -r+sync | ours/cp -r+sync | move/mv+sync |\n|");
    for (int column = 0; column < 5 + kVariants + 3; ++column) {
        std::printf("---|");
    }
    std::printf("\n");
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
        } else if (arg.rfind("--scale=", 0) == 0) {
            g_options.scale = std::max(1, std::atoi(arg.c_str() + 8));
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
    std::printf("load average at the start: %s\n", LoadAverage().c_str());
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
