// Prints a Markdown table: how full disc 1 gets and how many discs each set
// needs, for the solver and for dirsplit and fpart run on the same files
// (created as sparse files in a temporary folder).
// Usage: lumora_solver_compare [--sets abcde] [--no-tools]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "bench/solver/DataSets.h"

namespace lumora::solver::bench {
namespace {

using Clock = std::chrono::steady_clock;

// One table row, all text; every field starts as "-", so a column a tool cannot fill prints as a
// dash.
struct Row {
    std::string tool;
    std::string discs = "-";
    std::string disc1Free = "-";
    std::string fullestFree = "-";
    std::string proof = "-";
    std::string seconds = "-";
};

// Formats a duration as seconds with three decimals, e.g. 12.3456 ms prints as "0.012 s".
std::string Seconds(Clock::duration d)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", std::chrono::duration<double>(d).count());
    return text;
}

// Names file i as f plus six zero-padded digits, e.g. 42 gives "f000042". RunTool relies on this
// 7-character shape to map tool output back to file indices.
std::string FileName(std::size_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "f%06zu", index);
    return name;
}

// Runs the work three times and returns the middle time after sorting, so one outlier run does not
// set the figure.
template <class Run>
Clock::duration Median(Run run)
{
    std::vector<Clock::duration> times;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        run();
        times.push_back(Clock::now() - start);
    }
    std::sort(times.begin(), times.end());
    return times[1];
}

// Sums the sector sizes of the file indices placed on one disc.
std::uint64_t Used(const std::vector<std::uint64_t>& sectors, const std::vector<std::size_t>& disc)
{
    std::uint64_t used = 0;
    for (std::size_t i : disc) {
        used += sectors[i];
    }
    return used;
}

// Disc 1 free, fullest disc's free and the disc count of a plan, with a mark
// when a disc holds more sectors than the capacity.
void Describe(const std::vector<std::uint64_t>& sectors, const std::vector<std::vector<std::size_t>>& discs,
              Row& row)
{
    // An empty plan leaves every column at its "-" default.
    if (discs.empty()) {
        return;
    }
    std::uint64_t fullest = 0;
    bool over = false;
    for (const auto& disc : discs) {
        const std::uint64_t used = Used(sectors, disc);
        over = over || used > kDvdSectors;
        // Each disc is capped at the capacity before it counts toward the fullest, so an overfull
        // disc gives 0 free below instead of wrapping the unsigned subtraction.
        fullest = std::max(fullest, std::min(used, kDvdSectors));
    }
    const std::uint64_t first = Used(sectors, discs.front());
    row.discs = std::to_string(discs.size()) + (over ? " (overfull disc)" : "");
    // Only disc 1 reports by how much it overflows, e.g. 100 sectors past the capacity prints
    // "over by 100".
    row.disc1Free = first > kDvdSectors ? "over by " + std::to_string(first - kDvdSectors)
                                        : std::to_string(kDvdSectors - first);
    row.fullestFree = std::to_string(kDvdSectors - fullest);
}

// Times FillOne and PlanDiscs on the set's sector sizes, taking the median of three runs each.
// PlanDiscs' volume bound is handed back through lowerBound for the ceil(total/cap) column.
std::vector<Row> RunSolver(const DataSet& set, std::size_t& lowerBound)
{
    const auto sectors = set.Sectors();
    FillResult fill;
    const auto fillTime = Median([&] { fill = FillOne({sectors, kDvdSectors}); });
    Row fillRow{"Lumora FillOne"};
    fillRow.disc1Free = std::to_string(kDvdSectors - fill.used);
    // When FillOne cannot prove its fill optimal, the row shows how far the used sectors sit below
    // its upper bound.
    fillRow.proof = fill.provenOptimal ? "proven" : "gap " + std::to_string(fill.upperBound - fill.used);
    fillRow.seconds = Seconds(fillTime);

    PlanResult plan;
    const auto planTime = Median([&] { plan = PlanDiscs({sectors, kDvdSectors}); });
    Row planRow{"Lumora PlanDiscs"};
    Describe(sectors, plan.discs, planRow);
    planRow.seconds = Seconds(planTime);
    lowerBound = plan.volumeBound;
    return {fillRow, planRow};
}

// ftruncate on a newly created file sets its length without writing data. The first open or
// truncate failure stops the loop and returns false.
bool MakeSparseFiles(const std::filesystem::path& folder, const DataSet& set)
{
    for (std::size_t i = 0; i < set.bytes.size(); ++i) {
        const std::string path = (folder / FileName(i)).string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            return false;
        }
        // The descriptor is closed before the result is checked, so a failed truncate still
        // releases it.
        const bool ok = ::ftruncate(fd, static_cast<off_t>(set.bytes[i])) == 0;
        ::close(fd);
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Runs a splitter and groups the files by the volume number that starts
// each output line ("N: /name=path" or "N<tab>size<tab>path").
Row RunTool(const std::string& tool, const std::string& command, const DataSet& set)
{
    Row row{tool};
    const auto start = Clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        row.discs = "could not start";
        return row;
    }
    // std::map keeps volumes sorted by number, so the first disc handed to Describe is the lowest
    // volume the tool printed.
    std::map<long, std::vector<std::size_t>> volumes;
    std::string line;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        char* end = nullptr;
        const long volume = std::strtol(line.c_str(), &end, 10);
        const std::size_t slash = line.rfind("/f");
        // Lines without a leading number or without "/f" are skipped. The last "/f" is taken, so
        // only the file's own name is matched.
        if (end == line.c_str() || slash == std::string::npos) {
            continue;
        }
        const std::string name = line.substr(slash + 1);
        // Only names shaped like FileName's output are accepted: "f" then six digits, e.g.
        // "f000042" becomes index 42.
        if (name.size() != 7 || name.find_first_not_of("0123456789", 1) != std::string::npos) {
            continue;
        }
        volumes[volume].push_back(static_cast<std::size_t>(std::stoul(name.substr(1))));
    }
    const int status = ::pclose(pipe);
    row.seconds = Seconds(Clock::now() - start);
    // A nonzero status or no parsed lines marks the tool as failed. status is pclose's raw wait
    // status, not the bare exit code.
    if (status != 0 || volumes.empty()) {
        row.discs = "failed (status " + std::to_string(status) + ")";
        return row;
    }
    std::size_t placed = 0;
    std::vector<std::vector<std::size_t>> discs;
    for (auto& [volume, files] : volumes) {
        placed += files.size();
        discs.push_back(std::move(files));
    }
    Describe(set.Sectors(), discs, row);
    // Flags files the tool did not place, since Describe sees only the placed ones.
    if (placed != set.bytes.size()) {
        row.discs += " (" + std::to_string(set.bytes.size() - placed) + " files missing)";
    }
    return row;
}

// Asks the shell's command -v whether the tool can be found; a zero result means it can.
bool HaveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<Row> RunTools(const DataSet& set)
{
    std::vector<Row> rows;
    char pattern[] = "/tmp/lumora-solver-bench-XXXXXX";
    // Without a temporary folder the set gets no tool rows at all.
    if (!::mkdtemp(pattern)) {
        return rows;
    }
    const std::filesystem::path folder = pattern;
    const std::string size = std::to_string(kDvdBytes);
    // If any file cannot be made, both tools are skipped, but the folder is still removed below.
    if (MakeSparseFiles(folder, set)) {
        if (HaveTool("dirsplit")) {
            // -o 0: no allowance for directory entries, so it budgets data sectors only
            rows.push_back(RunTool("dirsplit", "dirsplit -n -s " + size + " -o 0 " + folder.string() + " 2>/dev/null",
                                   set));
        }
        if (HaveTool("fpart")) {
            // -r 2048: sizes rounded up to whole sectors, as on the disc
            rows.push_back(RunTool("fpart", "fpart -s " + size + " -r 2048 -o - " + folder.string() + " 2>/dev/null",
                                   set));
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return rows;
}

} // namespace
} // namespace lumora::solver::bench

int main(int argc, char** argv)
{
    using namespace lumora::solver::bench;
    std::string which = "abcde";
    bool tools = true;
    // --sets takes a string of set letters, and a set runs if its letter appears anywhere in it.
    // Unknown arguments are ignored, as is a final --sets with no value.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-tools") == 0) {
            tools = false;
        } else if (std::strcmp(argv[i], "--sets") == 0 && i + 1 < argc) {
            which = argv[++i];
        }
    }
    std::printf("Target: DVD-R, %llu bytes = %llu sectors. Free space in sectors; times are the median of 3 runs "
                "for Lumora, one run for the tools.\n\n",
                static_cast<unsigned long long>(kDvdBytes), static_cast<unsigned long long>(kDvdSectors));
    std::printf("| Set | Tool | Discs | ceil(total/cap) | Disc 1 free | Fullest disc free | Disc 1 proof | Time |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const DataSet& set : BenchmarkSets()) {
        if (which.find(set.name) == std::string::npos) {
            continue;
        }
        // RunSolver fills this with PlanDiscs' volume bound, and every row of the set prints it.
        std::size_t lowerBound = 0;
        auto rows = RunSolver(set, lowerBound);
        if (tools) {
            const auto more = RunTools(set);
            rows.insert(rows.end(), more.begin(), more.end());
        }
        for (const Row& row : rows) {
            std::printf("| %c: %s | %s | %s | %zu | %s | %s | %s | %s |\n", set.name, set.description.c_str(),
                        row.tool.c_str(), row.discs.c_str(), lowerBound, row.disc1Free.c_str(),
                        row.fullestFree.c_str(), row.proof.c_str(), row.seconds.c_str());
            // Flushed after each row, so finished rows show while later sets are still running.
            std::fflush(stdout);
        }
    }
    return 0;
}
