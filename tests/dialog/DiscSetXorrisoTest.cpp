// The images of a set as xorriso reads them: a reader that shares no code
// with libisofs, at hand on Linux.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "tests/dialog/DiscSetFixture.h"

namespace {
using namespace disc_set;

// Adds readings of the set's images through the xorriso command line, run by the shell, so xorriso
// must be on the PATH.
class DiscSetXorriso : public DiscSet {
protected:
    std::map<std::string, std::string> Extracted(const fs::path& image)
    {
        // Each image gets its own folder, e.g. read-disc01.iso, so extractions of different images
        // do not mix.
        const fs::path into = m_files.path() / ("read-" + image.filename().string());
        const std::string command =
            "xorriso -osirrox on -indev '" + image.string() + "' -extract / '" + into.string() + "' >/dev/null 2>&1";
        // A non-zero exit fails the test, but the folder is still read, so a partial extraction
        // also shows as a file mismatch.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return FolderFiles(into);
    }

    static std::string ReportedVolumeId(const fs::path& image)
    {
        const std::string command = "xorriso -indev '" + image.string() + "' -pvd_info 2>/dev/null";
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[512];
            while (std::fgets(buffer, sizeof buffer, pipe))
                output += buffer;
            ::pclose(pipe);
        }
        // The value runs from after the key to the line's end. Without the key the result is
        // empty, which no expected identifier matches.
        const std::string key = "Volume Id    : ";
        const std::size_t at = output.find(key);
        return at == std::string::npos ? std::string()
                                       : output.substr(at + key.size(), output.find('\n', at) - at - key.size());
    }
};

TEST_F(DiscSetXorriso, FindsInEveryImageExactlyItsMemosFiles)
{
    ScanAndPlan();
    const int discs = dialog().memo_count();
    Run(kMemoImages);
    ASSERT_EQ(m_desktop.TakeMessages().size(), 1u);
    for (int disc = 1; disc <= discs; ++disc) {
        const fs::path image = Output() / (Disc(disc) + ".iso");
        EXPECT_EQ(Extracted(image), MemoFiles(disc - 1)) << image;
        EXPECT_EQ(ReportedVolumeId(image), "____0" + std::to_string(disc)) << image;
        // Also compared with the fixture's raw read of the descriptor, so the two readers must
        // agree byte for byte.
        EXPECT_EQ(ReportedVolumeId(image), VolumeId(image)) << image;
    }
}
} // namespace
