// Every step of mastering on the file system goes through the system calls
// of the layer; failing each in turn must give its cause and leave the older
// image and no temporary file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/ImageMaster.h"
#include "platform/syscalls/SystemCalls.h"
#include "tests/support/PassThroughSystemCalls.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace lumora::imaging;

// Source steps apply only to the file whose name ends in sourceName. Image steps apply only to
// handles that an Open with CreateNew returned.
enum class Step { LookAtSource, OpenSource, ReadSource, CreateImage, WriteImage, Truncate, FlushImage, Rename };

// The real calls, but for one step that fails from its nth call on.
class FailingCalls : public PassThroughSystemCalls {
public:
    // nth counts calls of the chosen step from 1. Fails is true on the nth and every later one, so
    // nth 5 for WriteImage lets four writes through and fails the fifth onward.
    FailingCalls(Step step, int nth, SysError error, std::string sourceName)
        : m_step(step), m_nth(nth), m_error(error), m_source(std::move(sourceName))
    {}

    // Counts failed calls. The test requires at least one, so a case whose step mastering never
    // takes shows up instead of passing.
    int hits = 0;

    // Failures are decided before the real call, so a failed open makes no handle. Successful
    // handles are recorded so later calls can tell source from image by handle.
    SysHandle Open(SysHandle folder, const char* name, OpenMode mode, std::uint32_t permissions) override
    {
        if (mode == OpenMode::Read && IsSource(name) && Fails(Step::OpenSource))
            return SysFail(m_error);
        if (mode == OpenMode::CreateNew && Fails(Step::CreateImage))
            return SysFail(m_error);
        const SysHandle handle = Real().Open(folder, name, mode, permissions);
        if (handle >= 0 && mode == OpenMode::Read && IsSource(name))
            m_sources.push_back(handle);
        if (handle >= 0 && mode == OpenMode::CreateNew)
            m_images.push_back(handle);
        return handle;
    }
    // Fails only for the source, whether or not links are followed.
    int LookAt(SysHandle folder, const char* name, FileStatus* status, bool followLink) override
    {
        if (IsSource(name) && Fails(Step::LookAtSource))
            return SysFail(m_error);
        return Real().LookAt(folder, name, status, followLink);
    }
    // With ReadSource and nth 2, the first read of the source returns real data and the second and
    // later reads fail.
    std::int64_t Read(SysHandle handle, void* buffer, std::size_t count) override
    {
        if (Is(m_sources, handle) && Fails(Step::ReadSource))
            return SysFail(m_error);
        return Real().Read(handle, buffer, count);
    }
    std::int64_t Write(SysHandle handle, const void* buffer, std::size_t count) override
    {
        if (Is(m_images, handle) && Fails(Step::WriteImage))
            return SysFail(m_error);
        return Real().Write(handle, buffer, count);
    }
    int Flush(SysHandle handle) override
    {
        if (Is(m_images, handle) && Fails(Step::FlushImage))
            return SysFail(m_error);
        return Real().Flush(handle);
    }
    // Every rename counts toward the step, whatever its names.
    int Rename(SysHandle oldFolder, const char* oldName, SysHandle newFolder, const char* newName,
               RenameMode mode) override
    {
        if (Fails(Step::Rename))
            return SysFail(m_error);
        return Real().Rename(oldFolder, oldName, newFolder, newName, mode);
    }
    // Seek, StartWriteback and HoldAsInUse only pass through; no step fails them.
    std::int64_t Seek(SysHandle handle, std::int64_t offset, SeekFrom from) override
    {
        return Real().Seek(handle, offset, from);
    }
    int Truncate(SysHandle handle, std::uint64_t length) override
    {
        if (Is(m_images, handle) && Fails(Step::Truncate))
            return SysFail(m_error);
        return Real().Truncate(handle, length);
    }
    int StartWriteback(SysHandle handle, std::uint64_t offset, std::uint64_t count) override
    {
        return Real().StartWriteback(handle, offset, count);
    }
    SysHandle HoldAsInUse(SysHandle file) override { return Real().HoldAsInUse(file); }

private:
    // Handles are never removed from the lists, so a number once recorded keeps matching.
    static bool Is(const std::vector<SysHandle>& handles, SysHandle handle)
    {
        return std::find(handles.begin(), handles.end(), handle) != handles.end();
    }
    // Suffix match, so a bare name and a path ending in "大きな.bin" both count as the source.
    bool IsSource(const char* name) const
    {
        const std::string text = name;
        return text.size() >= m_source.size() &&
               text.compare(text.size() - m_source.size(), m_source.size(), m_source) == 0;
    }
    // m_calls grows only for calls of the chosen step, because the first test short-circuits. With
    // nth 2, call 1 gives m_calls 1, which is below 2, so it passes; call 2 gives 2 and fails.
    bool Fails(Step step)
    {
        if (step != m_step || ++m_calls < m_nth)
            return false;
        ++hits;
        return true;
    }

    Step m_step;
    int m_nth;
    SysError m_error;
    std::string m_source;
    int m_calls = 0;
    std::vector<SysHandle> m_sources;
    std::vector<SysHandle> m_images;
};

// fault is the SysError injected, error the errno MasterResult must carry, and part which side the
// failure is blamed on.
struct FaultCase {
    const char* label;
    Step step;
    int nth;
    SysError fault;
    int error;
    FailedPart part;
};

// Lets gtest print a case by its label.
void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.label;
}

// Each step fails once at its first call, except one source read and one image write that fail
// later, so a failure in mid-file is covered too.
std::vector<FaultCase> FaultCases()
{
    return {
        {"source cannot be looked at", Step::LookAtSource, 1, SysError::AccessDenied, EACCES, FailedPart::Source},
        {"source cannot be opened", Step::OpenSource, 1, SysError::AccessDenied, EACCES, FailedPart::Source},
        {"source fails to read on its second part", Step::ReadSource, 2, SysError::Io, EIO, FailedPart::Source},
        {"no room for the temporary image", Step::CreateImage, 1, SysError::NoSpace, ENOSPC, FailedPart::Image},
        {"image folder is read-only", Step::CreateImage, 1, SysError::ReadOnly, EROFS, FailedPart::Image},
        {"first write of the image fails", Step::WriteImage, 1, SysError::NoSpace, ENOSPC, FailedPart::Image},
        {"a later write of the image fails", Step::WriteImage, 5, SysError::Io, EIO, FailedPart::Image},
        {"length cannot be set", Step::Truncate, 1, SysError::NoSpace, ENOSPC, FailedPart::Image},
        {"flush of the image fails", Step::FlushImage, 1, SysError::Io, EIO, FailedPart::Image},
        {"image cannot replace the older one", Step::Rename, 1, SysError::AccessDenied, EACCES, FailedPart::Image},
    };
}

class LayerFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LayerFault, ReportsTheCauseAndLeavesTheOlderImage)
{
    const FaultCase& c = GetParam();
    TempFolder folder;
    const std::filesystem::path image = folder.MakeFileWithText("ディスク.iso", "an older image");
    // 3 << 20 is 3,145,728 bytes, enough that the source is read and the image written more than
    // once, which the nth-call cases need.
    std::string content(3 << 20, '\0');
    // Varied bytes instead of one long run of zeros.
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>((i * 7919) >> 8);
    MasterRequest request;
    request.sources.push_back(Utf8FromPath(folder.MakeFileWithText("src/大きな.bin", content)));
    request.sources.push_back(Utf8FromPath(folder.MakeFileWithText("src/small.txt", "small")));
    request.output = Utf8FromPath(image);

    // The failing calls are in place only for this MasterImage; they are removed before the checks
    // so the second run uses the real calls.
    FailingCalls calls(c.step, c.nth, c.fault, "大きな.bin");
    SetSystemCallsForTesting(&calls);
    const MasterResult result = MasterImage(request);
    SetSystemCallsForTesting(nullptr);

    EXPECT_GT(calls.hits, 0) << "the step was never taken";
    EXPECT_EQ(result.outcome, MasterOutcome::Failed);
    EXPECT_EQ(result.error, c.error) << result.message;
    EXPECT_EQ(result.failedPart, c.part);
    // The file under the output name must still hold its older text, byte for byte.
    EXPECT_EQ(ReadWholeFile(image), "an older image");
    // rfind with position 0 is a starts-with test: no file may begin with the temporary prefix.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_NE(Utf8FromPath(entry.path().filename()).rfind(".lumora-image-", 0), 0u);

    // The same request without the fault writes the image.
    const MasterResult again = MasterImage(request);
    // The same request succeeding afterwards shows the failure left nothing that blocks a later
    // run.
    EXPECT_EQ(again.outcome, MasterOutcome::Written) << again.message;
    EXPECT_EQ(std::filesystem::file_size(image), again.imageBytes);
}

// Cases are named case0, case1 and so on, because the labels hold spaces, which gtest names
// cannot.
INSTANTIATE_TEST_SUITE_P(Imaging, LayerFault, ::testing::ValuesIn(FaultCases()),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

} // namespace
