/*
 * Drives TransferFiles and WriteList through hand-made FileJob objects, so the calls the work
 * makes on a job can be seen directly: StartFile with each file's path and size, FileProgress
 * while bytes go out, FinishFile after each file, and Stopped. RecordingJob turns stopped once its
 * count of finished files reaches a limit, which lets a test stop after any number of files. The
 * request builders are checked for the totals and titles they report.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "packaging/FileTransfer.h"
#include "packaging/ListExport.h"
#include "packaging/OutputFolder.h"
#include "tests/support/TempFolder.h"

namespace {
namespace fs = std::filesystem;

// Records what the work tells the job and presses キャンセル once stopAfter files are finished.
class RecordingJob final : public FileJob {
public:
    explicit RecordingJob(int stopAfter) : m_stopAfter(stopAfter) {}
    // A refusal here is how a stop reaches the work before a file starts. A refused file is not
    // recorded, so started holds only the files the work went on with; a limit of 0 refuses the
    // very first file.
    bool StartFile(const std::string& path, std::uint64_t bytes) override
    {
        if (finished >= m_stopAfter)
            stopped = true;
        if (stopped)
            return false;
        started.push_back(path);
        sizes.push_back(bytes);
        return true;
    }
    bool FileProgress(std::uint64_t) override { return !stopped; }
    // The limit is checked on finishing too: with a limit of 2, finishing the second file sets
    // stopped, and the third StartFile is refused.
    void FinishFile() override
    {
        ++finished;
        if (finished >= m_stopAfter)
            stopped = true;
    }
    bool Stopped() const override { return stopped; }

    std::vector<std::string> started;
    std::vector<std::uint64_t> sizes;
    int finished = 0;
    bool stopped = false;

private:
    int m_stopAfter;
};

// Three paths, one of them missing: all three count as files, but the missing one adds no bytes,
// so the total is 1234 + 77 = 1311. The title comes from TextsFor, even for an empty list.
TEST(TransferJob, TheRequestCountsFilesAndTheBytesTheyHold)
{
    TempFolder files;
    const fs::path a = files.MakeFileWithText("a", std::string(1234, 'a'));
    const fs::path b = files.MakeFileWithText("b", std::string(77, 'b'));
    const std::vector<CString> paths = {CString(a.string()), CString(b.string()),
                                        CString((files.path() / "missing").string())};
    const FileJobRequest move = TransferJobRequest(PackagingOperation::Move, paths);
    EXPECT_EQ(move.totalFiles, 3);
    // A missing file counts as nothing.
    EXPECT_EQ(move.totalBytes, fs::file_size(a) + fs::file_size(b));
    EXPECT_EQ(move.title, TextsFor(PackagingOperation::Move).progressTitle);
    EXPECT_EQ(TransferJobRequest(PackagingOperation::Copy, {}).title, TextsFor(PackagingOperation::Copy).progressTitle);
}

TEST(TransferJob, StoppedAfterEachCountOfFiles)
{
    // With three files, a limit of 3 makes RecordingJob stopped as the last file finishes, yet the
    // result is not stopped because nothing was left to do; a limit of 99 never stops.
    const struct {
        PackagingOperation transfer;
        int stopAfter;
        int done;
        bool stopped;
    } cases[] = {
        { PackagingOperation::Copy, 0, 0, true },
        { PackagingOperation::Copy, 2, 2, true },
        { PackagingOperation::Copy, 3, 3, false },  // the stop came as the last file landed
        { PackagingOperation::Move, 1, 1, true },
        { PackagingOperation::Move, 99, 3, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopAfter);
        TempFolder files;
        std::vector<CString> paths;
        for (const char* name : { "x", "y", "z" })
            paths.emplace_back(files.MakeFileWithText(std::string("src/") + name, name).string());
        fs::create_directory(files.path() / "out");
        RecordingJob job(c.stopAfter);
        const TransferResult result =
            TransferFiles(c.transfer, paths, OutputFolderPath(CString((files.path() / "out").string())), nullptr, job);
        EXPECT_EQ(result.done, c.done);
        EXPECT_EQ(result.stopped, c.stopped);
        // Every started file landed, so the number of starts equals done.
        ASSERT_EQ(job.started.size(), static_cast<std::size_t>(c.done));
        for (int i = 0; i < 3; ++i) {
            const fs::path name = fs::path(paths[static_cast<std::size_t>(i)].str()).filename();
            EXPECT_EQ(fs::exists(files.path() / "out" / name), i < c.done);
            EXPECT_EQ(fs::exists(paths[static_cast<std::size_t>(i)].str()),
                      c.transfer == PackagingOperation::Copy || i >= c.done);
            if (i < c.done) {
                EXPECT_EQ(job.started[static_cast<std::size_t>(i)], paths[static_cast<std::size_t>(i)].str());
                // Each source holds its own one-letter name, so every size reported is 1.
                EXPECT_EQ(job.sizes[static_cast<std::size_t>(i)], 1u);
            }
        }
    }
}

TEST(TransferJob, AFailedFileIsFinishedAndTheOthersGoOn)
{
    TempFolder files;
    const fs::path a = files.MakeFileWithText("a", "alpha");
    fs::create_directory(files.path() / "out");
    RecordingJob job(99);
    // The missing first source is started with size 0 and still finished, and then the five-byte
    // file is copied: two files finished, one done.
    const TransferResult result =
        TransferFiles(PackagingOperation::Copy, { CString((files.path() / "gone").string()), CString(a.string()) },
                      OutputFolderPath(CString((files.path() / "out").string())), nullptr, job);
    EXPECT_EQ(result.done, 1);
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(job.finished, 2);
    EXPECT_EQ(job.sizes, (std::vector<std::uint64_t> { 0, 5 }));
}

TEST(ListJob, AStopLeavesNoListAndKeepsAnOldOne)
{
    for (bool existing : { false, true }) {
        for (int stopAfter : { 0, 1 }) {
            SCOPED_TRACE(std::to_string(existing) + " " + std::to_string(stopAfter));
            TempFolder files;
            const fs::path list = files.path() / "list.csv";
            if (existing)
                files.MakeFileWithText("list.csv", "old list");
            // Stopped before it begins, or as its one file is written.
            class StopWhileWriting final : public FileJob {
            public:
                explicit StopWhileWriting(int before) : m_before(before) {}
                // With m_before of 1, StartFile refuses and nothing is written. With 0, the file
                // starts and the first FileProgress refuses.
                bool StartFile(const std::string&, std::uint64_t) override { return m_before == 0; }
                bool FileProgress(std::uint64_t done) override
                {
                    progress.push_back(done);
                    return false;
                }
                void FinishFile() override {}
                bool Stopped() const override { return true; }
                std::vector<std::uint64_t> progress;

            private:
                int m_before;
            } job(stopAfter == 0 ? 1 : 0);
            const std::vector<CString> paths = { "/a/one", "/b/two" };
            // Either way the result is Stopped. No list is left where there was none, an old list
            // keeps its text, and the folder count shows that no temporary file remains.
            EXPECT_EQ(WriteList(CString(list.string()), paths, ",", job), ListWritten::Stopped);
            EXPECT_EQ(fs::exists(list), existing);
            if (existing) {
                EXPECT_EQ(ReadWholeFile(list), "old list");
            }
            EXPECT_EQ(std::distance(fs::directory_iterator(files.path()), fs::directory_iterator()), existing ? 1 : 0);
            if (stopAfter == 1) {
                // 7 is the length of /a/one plus the comma, so progress is first reported after
                // the first path and its separator.
                EXPECT_EQ(job.progress, (std::vector<std::uint64_t> { 7 }));
            }
        }
    }
    const FileJobRequest request = ListJobRequest({ "/a/one", "/b/two" }, "\r\n");
    EXPECT_EQ(request.totalFiles, 1);
    // The two paths, each with \r\n, take 8 bytes apiece, making 16; the whole list counts as one
    // file.
    EXPECT_EQ(request.totalBytes, 16u);
}
} // namespace
