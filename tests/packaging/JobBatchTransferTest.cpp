// The dialog's path: one file operation per file inside a watched job. The
// job's progress counts every file and byte, a stop lands what was taken and
// says so truthfully, a batch that cannot be made durable counts as nothing,
// and a job clears what killed jobs left in its output folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <string>
#include <vector>

#include "packaging/FileTransfer.h"
#include "packaging/ImageExport.h"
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
        calls.faults.push_back({ fileop_test::Op::SyncFs, fileop_test::Role::Any, 0, EIO });
        // The move must copy, as across file systems.
        calls.faults.push_back({ fileop_test::Op::Rename, fileop_test::Role::Source, 0, EXDEV });
        calls.faults.push_back({ fileop_test::Op::Rename, fileop_test::Role::Other, 0, EXDEV });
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
} // namespace
