// The dialog's path: one file operation per file inside a watched job. The
// job's progress counts every file and byte, a stop lands what was taken and
// says so truthfully, a batch that cannot be made durable counts as nothing,
// a job clears what killed jobs left in its output folder, and leaves alone
// what another job still at work has there.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "packaging/FileTransfer.h"
#include "packaging/ImageExport.h"
#include "packaging/ListExport.h"
#include "packaging/OutputFolder.h"
#include "tests/fileop/FileOpTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {
namespace fs = std::filesystem;

// Sources of several sizes in src/, an empty out/.
struct Scene {
    explicit Scene(int count)
    {
        for (int i = 0; i < count; ++i) {
            const std::string name = "f" + std::to_string(i) + ".bin";
            const std::string text = fileop_test::Content(static_cast<std::size_t>(1 + i * 1777), static_cast<unsigned>(i));
            paths.emplace_back(files.MakeFileWithText("src/" + name, text).string());
            contents.push_back(text);
            total += text.size();
        }
        fs::create_directory(files.path() / "out");
        out = OutputFolderPath(CString((files.path() / "out").string()));
    }
    fs::path Target(std::size_t i) const { return files.path() / "out" / fs::path(paths[i].str()).filename(); }
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(files.path() / "out")) {
            if (entry.path().filename().string().find(".lumora-") != std::string::npos)
                names.push_back(entry.path().filename().string());
        }
        return names;
    }

    TempFolder files;
    std::vector<CString> paths;
    std::vector<std::string> contents;
    std::uint64_t total = 0;
    CString out;
};

struct Step {
    int fileNumber;
    int finished;
    std::uint64_t bytesDone;
};

TEST(JobBatchTransfer, ProgressCountsEveryFileAndByteAndAStopLandsWhatWasTaken)
{
    const struct {
        PackagingOperation transfer;
        int stopAfter;  // finished files at which キャンセル is pressed; -1 never
        int done;
        bool stopped;
    } cases[] = {
        { PackagingOperation::Copy, -1, 12, false },
        { PackagingOperation::Copy, 0, 0, true },
        { PackagingOperation::Copy, 5, 5, true },
        { PackagingOperation::Copy, 12, 12, false },  // nothing was left to stop
        { PackagingOperation::Move, -1, 12, false },
        { PackagingOperation::Move, 7, 7, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.transfer) << " stop after " << c.stopAfter);
        Scene scene(12);
        const FileJobRequest request = TransferJobRequest(c.transfer, scene.paths);
        ASSERT_EQ(request.totalBytes, scene.total);
        std::vector<Step> starts;
        FileJobTracker::Hooks hooks;
        // Consulted as each file is about to start, among other moments.
        hooks.stopNow = [&](const FileJobState& state) {
            if (state.fileNumber == static_cast<int>(starts.size()) && state.filesFinished == state.fileNumber)
                starts.push_back({ state.fileNumber, state.filesFinished, state.bytesDone });
            return c.stopAfter >= 0 && state.filesFinished >= c.stopAfter;
        };
        std::vector<std::string> errors;
        hooks.reportError = [&](const std::string& text) { errors.push_back(text); };
        FileJobTracker tracker(request, hooks);
        TransferResult result;
        tracker.Run([&](FileJob& job) { result = TransferFiles(c.transfer, scene.paths, scene.out, nullptr, job); },
                    nullptr);

        EXPECT_EQ(result.done, c.done);
        EXPECT_EQ(result.stopped, c.stopped);
        EXPECT_TRUE(errors.empty());
        EXPECT_TRUE(scene.Leftovers().empty()) << "a staged file left behind";
        // Each file starts where the ones before it left the counts; a stop
        // is seen as the next file would start.
        const std::size_t started = static_cast<std::size_t>(c.stopped ? c.done : c.done - 1) + 1;
        ASSERT_EQ(starts.size(), started);
        std::uint64_t before = 0;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(starts[i].fileNumber, static_cast<int>(i));
            EXPECT_EQ(starts[i].finished, static_cast<int>(i));
            EXPECT_EQ(starts[i].bytesDone, before);
            if (i < scene.contents.size())
                before += scene.contents[i].size();
        }
        std::uint64_t doneBytes = 0;
        for (int i = 0; i < c.done; ++i)
            doneBytes += scene.contents[static_cast<std::size_t>(i)].size();
        const FileJobState state = tracker.State();
        EXPECT_EQ(state.filesFinished, c.done);
        EXPECT_EQ(state.bytesDone, doneBytes);
        EXPECT_EQ(state.stopped, c.stopped);
        if (!c.stopped) {
            EXPECT_EQ(state.bytesDone, scene.total);
        }
        // Exactly the files counted are in place, whole; the others untouched.
        for (std::size_t i = 0; i < scene.paths.size(); ++i) {
            SCOPED_TRACE(i);
            const bool done = static_cast<int>(i) < c.done;
            EXPECT_EQ(fs::exists(scene.Target(i)), done);
            if (done) {
                EXPECT_EQ(ReadWholeFile(scene.Target(i)), scene.contents[i]);
            }
            EXPECT_EQ(fs::exists(scene.paths[i].str()), c.transfer == PackagingOperation::Copy || !done);
        }
    }
}

TEST(JobBatchTransfer, ABatchThatCannotBeMadeDurableCountsAsNothingAndIsReported)
{
    for (PackagingOperation transfer : { PackagingOperation::Copy, PackagingOperation::Move }) {
        SCOPED_TRACE(static_cast<int>(transfer));
        Scene scene(6);
        fileop_test::FaultSystemCalls calls(scene.files.str() + "/src", scene.files.str() + "/out", "f0.bin");
        calls.faults.push_back({fileop_test::Op::SyncFs, fileop_test::Role::Any, 0, SysError::Io});
        // The move must copy, as across file systems.
        calls.faults.push_back({fileop_test::Op::Rename, fileop_test::Role::Source, 0, SysError::CrossDevice});
        calls.faults.push_back({fileop_test::Op::Rename, fileop_test::Role::Other, 0, SysError::CrossDevice});
        SetSystemCallsForTesting(&calls);
        std::vector<std::string> errors;
        FileJobTracker::Hooks hooks;
        hooks.reportError = [&](const std::string& text) { errors.push_back(text); };
        FileJobTracker tracker(TransferJobRequest(transfer, scene.paths), hooks);
        TransferResult result;
        tracker.Run([&](FileJob& job) { result = TransferFiles(transfer, scene.paths, scene.out, nullptr, job); },
                    nullptr);
        SetSystemCallsForTesting(nullptr);

        EXPECT_EQ(result.done, 0);
        EXPECT_FALSE(result.stopped);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("書き込めません"), std::string::npos) << errors[0];
        EXPECT_EQ(std::distance(fs::directory_iterator(scene.files.path() / "out"), fs::directory_iterator()), 0);
        for (std::size_t i = 0; i < scene.paths.size(); ++i)
            EXPECT_EQ(ReadWholeFile(scene.paths[i].str()), scene.contents[i]);
    }
}

// Stale temporaries of killed jobs (made old) and look-alike files of the user's.
struct Planted {
    const char* name;
    bool stale;
};
const Planted kPlanted[] = {
    { ".f0.bin.lumora-partial-Ab12Cd", true },
    { ".lumora-image-Qw34Er", true },
    { ".lumora-list-Zx56Cv", true },
    { "f0.bin.lumora-partial-Ab12Cd", false },
    { ".f0.bin.lumora-partial-Ab12C", false },
    { ".lumora-image-Qw34Er.iso", false },
    { "lumora-image-Qw34Er", false },
};

void Plant(const fs::path& folder)
{
    for (const Planted& p : kPlanted) {
        std::FILE* file = std::fopen((folder / p.name).c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("left", file);
        std::fclose(file);
        const struct timeval old[2] = { { 1500000000, 0 }, { 1500000000, 0 } };
        ASSERT_EQ(::utimes((folder / p.name).c_str(), old), 0);
    }
}

void ExpectOnlyStaleGone(const fs::path& folder)
{
    for (const Planted& p : kPlanted)
        EXPECT_EQ(fs::exists(folder / p.name), !p.stale) << p.name;
}

TEST(JobBatchTransfer, TheNextJobIntoAFolderRemovesWhatKilledJobsLeft)
{
    const char* const kinds[] = { "copy", "move", "image" };
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        Scene scene(3);
        const fs::path out = scene.files.path() / "out";
        Plant(out);
        const std::string what = kind;
        if (what == "image") {
            const ImageExportResult written = WriteImage(CString((out / "disc.iso").string()), scene.paths);
            EXPECT_EQ(written.outcome, ImageExportOutcome::Written);
            EXPECT_TRUE(fs::exists(out / "disc.iso"));
        } else {
            UnwatchedFileJob job;
            const TransferResult result = TransferFiles(
                what == "copy" ? PackagingOperation::Copy : PackagingOperation::Move, scene.paths, scene.out, nullptr, job);
            EXPECT_EQ(result.done, 3);
        }
        ExpectOnlyStaleGone(out);
    }
}

// Two jobs of two processes writing into one folder at once.
enum class Kind { Copy, Move, List, Image };

const char* NameOf(Kind kind)
{
    static const char* const names[] = { "copy", "move", "list", "image" };
    return names[static_cast<int>(kind)];
}

// The files one job takes, under names of its own, and where its list or image goes.
struct JobFiles {
    JobFiles(const TempFolder& files, const std::string& tag, int count, std::size_t size, bool oldSources)
        : out(files.path() / "out")
    {
        for (int i = 0; i < count; ++i) {
            const std::string name = tag + std::to_string(i) + ".bin";
            const std::string text = fileop_test::Content(size + static_cast<std::size_t>(i), static_cast<unsigned>(i + 7));
            const fs::path path = files.MakeFileWithText("src-" + tag + "/" + name, text);
            if (oldSources) {
                // A staged copy carries these times: its age says nothing of its job.
                const struct timeval old[2] = { { 1500000000, 0 }, { 1500000000, 0 } };
                ::utimes(path.c_str(), old);
            }
            paths.emplace_back(path.string());
            contents.push_back(text);
        }
        list = out / (tag + "-list.txt");
        image = out / (tag + ".iso");
    }

    // Runs the job; `midway` is called once, part way, while it has files
    // staged or a temporary file open. True when every file landed and
    // nothing was reported.
    bool Run(Kind kind, const std::function<void()>& midway) const
    {
        bool paused = false;
        const auto pauseOnce = [&] {
            if (!paused && midway) {
                paused = true;
                midway();
            }
        };
        std::vector<std::string> errors;
        FileJobTracker::Hooks hooks;
        hooks.reportError = [&](const std::string& text) { errors.push_back(text); };
        hooks.stopNow = [&](const FileJobState& state) {
            // A list is one file, under way once its first bytes are out.
            if (kind == Kind::List ? state.fileBytesDone > 0
                                   : state.filesFinished >= static_cast<int>(paths.size()) * 2 / 3)
                pauseOnce();
            return false;
        };
        bool done = false;
        if (kind == Kind::Copy || kind == Kind::Move) {
            const PackagingOperation transfer = kind == Kind::Copy ? PackagingOperation::Copy : PackagingOperation::Move;
            // A move across file systems copies, and stages what it copies.
            fileop_test::FaultSystemCalls calls(fs::path(paths[0].str()).parent_path().string(), out.string(), "");
            calls.faults.push_back({fileop_test::Op::Rename, fileop_test::Role::Source, 0, SysError::CrossDevice});
            calls.faults.push_back({fileop_test::Op::Rename, fileop_test::Role::Other, 0, SysError::CrossDevice});
            if (kind == Kind::Move)
                SetSystemCallsForTesting(&calls);
            FileJobTracker tracker(TransferJobRequest(transfer, paths), hooks);
            TransferResult result;
            tracker.Run([&](FileJob& job) {
                result = TransferFiles(transfer, paths, OutputFolderPath(CString(out.string())), nullptr, job);
            }, nullptr);
            SetSystemCallsForTesting(nullptr);
            done = result.done == static_cast<int>(paths.size()) && !result.stopped;
        } else if (kind == Kind::List) {
            FileJobTracker tracker(ListJobRequest(paths, "\r\n"), hooks);
            ListWritten written = ListWritten::Failed;
            tracker.Run([&](FileJob& job) { written = WriteList(CString(list.string()), paths, "\r\n", job); }, nullptr);
            done = written == ListWritten::Written;
        } else {
            const ImageExportResult result =
                WriteImage(CString(image.string()), paths, [&](std::uint64_t bytesDone, std::uint64_t total) {
                    if (bytesDone >= total / 2)
                        pauseOnce();
                    return true;
                });
            done = result.outcome == ImageExportOutcome::Written;
            if (!done)
                errors.push_back(result.reason.str());
        }
        for (const std::string& text : errors)
            std::fprintf(stderr, "%s: %s\n", NameOf(kind), text.c_str());
        return done && errors.empty();
    }

    // Everything the job was to write is there, whole.
    void ExpectLanded(Kind kind) const
    {
        SCOPED_TRACE(NameOf(kind));
        if (kind == Kind::List) {
            std::string expected;
            for (const CString& path : paths)
                expected += path.str() + "\r\n";
            EXPECT_EQ(ReadWholeFile(list), expected);
            return;
        }
        if (kind == Kind::Image) {
            EXPECT_GT(fs::exists(image) ? fs::file_size(image) : 0, 0u);
            return;
        }
        int missing = 0;
        int sourcesWrong = 0;  // a copy's gone, or a move's left
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const fs::path target = out / fs::path(paths[i].str()).filename();
            if (!fs::exists(target) || ReadWholeFile(target) != contents[i])
                ++missing;
            sourcesWrong += fs::exists(paths[i].str()) == (kind == Kind::Move);
        }
        EXPECT_EQ(missing, 0) << "of " << paths.size();
        EXPECT_EQ(sourcesWrong, 0) << "of " << paths.size();
    }

    fs::path out;
    std::vector<CString> paths;
    std::vector<std::string> contents;
    fs::path list;
    fs::path image;
};

int Leftovers(const fs::path& folder)
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.path().filename().string().find(".lumora-") != std::string::npos;
    return count;
}

// A child process that runs the job and tells, through `told`, when it is
// midway; it then waits there until `goOn` is closed. Exits 0 when the job
// did all its work.
pid_t StartJob(const JobFiles& job, Kind kind, int told, int goOn, std::initializer_list<int> parentsEnds = {})
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    for (int fd : parentsEnds)
        ::close(fd);
    const bool done = job.Run(kind, [&] {
        char c = 'm';
        if (told >= 0 && ::write(told, &c, 1) != 1)
            ::_exit(3);
        while (goOn >= 0 && ::read(goOn, &c, 1) > 0) {
        }
    });
    std::fflush(nullptr);
    ::_exit(done ? 0 : 1);
}

int ExitCodeOf(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A job at work; the other runs from start to end while the first has files
// staged (or its image or list under way) in the folder they share.
TEST(TwoJobs, NeitherTakesTheOthersFilesAndEachLandsAll)
{
    const struct {
        Kind first;
        Kind second;
        bool oldSources;
    } cases[] = {
        { Kind::Copy, Kind::Copy, true },   { Kind::Copy, Kind::Copy, false }, { Kind::Copy, Kind::List, true },
        { Kind::Copy, Kind::Image, true },  { Kind::Move, Kind::Copy, true },  { Kind::Move, Kind::Move, false },
        { Kind::Move, Kind::Image, true },  { Kind::Image, Kind::Copy, true }, { Kind::Image, Kind::List, false },
        { Kind::List, Kind::Copy, true },   { Kind::List, Kind::Image, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << NameOf(c.first) << " then " << NameOf(c.second)
                                        << (c.oldSources ? ", old sources" : ", new sources"));
        TempFolder files;
        fs::create_directory(files.path() / "out");
        // Small files, fewer than a batch holds: the first job's are all staged when it pauses.
        const bool firstIsImage = c.first == Kind::Image;
        const JobFiles first(files, "a", firstIsImage ? 6 : 180, firstIsImage ? 300000 : 1500, c.oldSources);
        const JobFiles second(files, "b", 12, 3000, c.oldSources);

        int told[2], goOn[2];
        ASSERT_EQ(::pipe(told), 0);
        ASSERT_EQ(::pipe(goOn), 0);
        const pid_t firstPid = StartJob(first, c.first, told[1], goOn[0], { told[0], goOn[1] });
        ::close(told[1]);
        ::close(goOn[0]);
        char c1 = 0;
        const bool midway = ::read(told[0], &c1, 1) == 1;
        ::close(told[0]);
        EXPECT_TRUE(midway) << "the first job ended before it was midway";
        if (midway) {
            EXPECT_GT(Leftovers(first.out), 0) << "nothing of the first job is staged";
        }

        EXPECT_EQ(ExitCodeOf(StartJob(second, c.second, -1, -1, { goOn[1] })), 0) << "the second job failed";
        ::close(goOn[1]);
        EXPECT_EQ(ExitCodeOf(firstPid), 0) << "the first job failed";

        first.ExpectLanded(c.first);
        second.ExpectLanded(c.second);
        EXPECT_EQ(Leftovers(first.out), 0);
    }
}

// A job killed while it had files staged: the next job into the folder
// removes them, however new or old its sources were.
TEST(TwoJobs, AKilledJobsStagedFilesGoWithTheNextJob)
{
    const struct {
        Kind killed;
        Kind next;
        bool oldSources;
    } cases[] = {
        { Kind::Copy, Kind::Copy, false }, { Kind::Copy, Kind::Copy, true }, { Kind::Move, Kind::List, false },
        { Kind::Copy, Kind::Image, false }, { Kind::Image, Kind::Copy, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << NameOf(c.killed) << " killed, then " << NameOf(c.next)
                                        << (c.oldSources ? ", old sources" : ", new sources"));
        TempFolder files;
        fs::create_directory(files.path() / "out");
        const bool killedIsImage = c.killed == Kind::Image;
        const JobFiles killed(files, "a", killedIsImage ? 6 : 120, killedIsImage ? 300000 : 1500, c.oldSources);
        const JobFiles next(files, "b", 12, 3000, c.oldSources);

        int told[2], goOn[2];
        ASSERT_EQ(::pipe(told), 0);
        ASSERT_EQ(::pipe(goOn), 0);
        const pid_t killedPid = StartJob(killed, c.killed, told[1], goOn[0], { told[0], goOn[1] });
        ::close(told[1]);
        ::close(goOn[0]);
        char c1 = 0;
        const bool midway = ::read(told[0], &c1, 1) == 1;
        ::close(told[0]);
        ::kill(killedPid, SIGKILL);
        EXPECT_EQ(ExitCodeOf(killedPid), 128 + SIGKILL);
        ::close(goOn[1]);
        ASSERT_TRUE(midway);
        ASSERT_GT(Leftovers(killed.out), 0);

        EXPECT_TRUE(next.Run(c.next, {}));
        next.ExpectLanded(c.next);
        EXPECT_EQ(Leftovers(killed.out), 0);
    }
}
} // namespace
