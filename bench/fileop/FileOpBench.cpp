// Times our shell copy against cp on the same files and the same disk.
//
// Two data sets of about 2 GB each (real bytes, no holes): a few large files,
// and 5,000 small ones. Each round runs, in rotating order:
//   ours     - SHFileOperationA(FO_COPY) once per file (flushes every file)
//   cp+sync  - one cp of all files, then `sync` of the copies (flushed too)
//   cp       - one cp of all files, unflushed
//   floor    - a bare loop of create, copy_file_range, fsync per file: the
//              least that any copy flushing each file on its own can cost
// Copies are removed and the disk is synced, untimed, before every run.
// The small set is run in ten slices of 500 files, the variants taking turns
// on each slice, so that all of them meet the disk's drifting speed alike.
// Every round is reported; nothing is dropped.
//
// Usage: lumora_fileop_bench [--dir=/var/tmp] [--rounds=3] [--sets=large,small] [benchmark flags]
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

// 5,000 sizes from 4 KiB to about 800 KiB, odd sizes included; about 2 GB in all.
DataSet SmallSet()
{
    DataSet set{"small", {}, 10};
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 5000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        set.sizes.push_back(4096 + x % (800 * 1024));
    }
    return set;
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
    void ClearDest(Batch batch) const
    {
        for (std::size_t i = batch.first; i < batch.last; ++i) {
            ::unlink((dest_ + "/" + names_[i]).c_str());
        }
        SyncAll();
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

    // The least that makes every file durable on its own: create, copy,
    // fsync, close; no temporary name, no rename, no checks.
    double Floor(Batch batch) const
    {
        auto start = std::chrono::steady_clock::now();
        for (std::size_t i = batch.first; i < batch.last; ++i) {
            int in = ::open((source_ + "/" + names_[i]).c_str(), O_RDONLY | O_CLOEXEC);
            int out = ::open((dest_ + "/" + names_[i]).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (in < 0 || out < 0) {
                Die("floor open " + names_[i]);
            }
            ssize_t n;
            while ((n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0)) > 0) {
            }
            if (n < 0 || ::fsync(out) != 0 || ::close(out) != 0) {
                Die("floor copy " + names_[i]);
            }
            ::close(in);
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

enum Variant { kOurs, kCpSync, kCp, kFloor, kVariants };
const char* const kVariantNames[kVariants] = {"ours", "cp+sync", "cp", "fsync floor"};

struct Round {
    std::string set;
    double seconds[kVariants];
};

std::vector<Round> g_rounds;
std::vector<std::pair<std::string, std::pair<std::size_t, std::uint64_t>>> g_sets;

void RunSet(benchmark::State& state, DataSet (*make)())
{
    DataSet set = make();
    Workspace workspace(set);
    g_sets.push_back({set.name, {workspace.files(), workspace.bytes()}});
    int round = 0;
    double sums[kVariants] = {};
    const std::size_t perBatch = (workspace.files() + set.batches - 1) / set.batches;
    for (auto _ : state) {
        Round result{set.name, {}};
        for (std::size_t b = 0; b < set.batches; ++b) {
            Workspace::Batch batch{b * perBatch, std::min(workspace.files(), (b + 1) * perBatch)};
            for (int k = 0; k < kVariants; ++k) {
                int v = static_cast<int>((k + round + b) % kVariants);
                workspace.ClearDest(batch);
                result.seconds[v] += v == kOurs    ? workspace.Ours(batch)
                                     : v == kFloor ? workspace.Floor(batch)
                                                   : workspace.Cp(v == kCpSync, batch);
                workspace.Check(kVariantNames[v], batch);
            }
            workspace.ClearDest(batch);
        }
        state.SetIterationTime(result.seconds[kOurs]);
        for (int v = 0; v < kVariants; ++v) {
            sums[v] += result.seconds[v];
        }
        g_rounds.push_back(result);
        ++round;
    }
    state.counters["cp_sync_s"] = benchmark::Counter(sums[kCpSync] / round);
    state.counters["cp_s"] = benchmark::Counter(sums[kCp] / round);
    state.counters["ours_vs_cp_sync"] = benchmark::Counter(sums[kOurs] / sums[kCpSync]);
    state.counters["ours_vs_cp"] = benchmark::Counter(sums[kOurs] / sums[kCp]);
    state.counters["floor_vs_cp_sync"] = benchmark::Counter(sums[kFloor] / sums[kCpSync]);
    state.SetBytesProcessed(static_cast<std::int64_t>(workspace.bytes()) * round);
}

void PrintSummary()
{
    std::printf("\n| set | files | bytes | round | ours s | cp+sync s | cp s | floor s | ours/cp+sync | ours/cp | "
                "floor/cp+sync |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& [name, info] : g_sets) {
        double sums[kVariants] = {};
        int n = 0;
        for (const auto& round : g_rounds) {
            if (round.set != name) {
                continue;
            }
            ++n;
            for (int v = 0; v < kVariants; ++v) {
                sums[v] += round.seconds[v];
            }
            const double* t = round.seconds;
            std::printf("| %s | %zu | %llu | %d | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n", name.c_str(),
                        info.first, static_cast<unsigned long long>(info.second), n, t[kOurs], t[kCpSync], t[kCp],
                        t[kFloor], t[kOurs] / t[kCpSync], t[kOurs] / t[kCp], t[kFloor] / t[kCpSync]);
        }
        if (n > 0) {
            std::printf("| %s | %zu | %llu | mean | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n", name.c_str(),
                        info.first, static_cast<unsigned long long>(info.second), sums[kOurs] / n,
                        sums[kCpSync] / n, sums[kCp] / n, sums[kFloor] / n, sums[kOurs] / sums[kCpSync],
                        sums[kOurs] / sums[kCp], sums[kFloor] / sums[kCpSync]);
        }
    }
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
        } else if (arg.rfind("--sets=", 0) == 0) {
            g_options.large = arg.find("large") != std::string::npos;
            g_options.small = arg.find("small") != std::string::npos;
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
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
