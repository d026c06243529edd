// Linux alone: a symbolic link in the request counts as the file it leads to.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "packaging/FileTransfer.h"
#include "tests/support/TempFolder.h"

namespace {
namespace fs = std::filesystem;

// Four paths: two files, a link to the first, and a missing one. Each counts as a file; the link
// adds a's size again and the missing path adds nothing, so the total is 2 × 1234 + 77 = 2545
// bytes.
TEST(TransferJob, ALinkCountsAsTheFileItLeadsTo)
{
    TempFolder files;
    const fs::path a = files.MakeFileWithText("a", std::string(1234, 'a'));
    const fs::path b = files.MakeFileWithText("b", std::string(77, 'b'));
    const fs::path link = files.path() / "link";
    fs::create_symlink(a, link);
    const std::vector<CString> paths = {CString(a.string()), CString(b.string()), CString(link.string()),
                                        CString((files.path() / "missing").string())};
    const FileJobRequest move = TransferJobRequest(PackagingOperation::Move, paths);
    EXPECT_EQ(move.totalFiles, 4);
    EXPECT_EQ(move.totalBytes, 2 * fs::file_size(a) + fs::file_size(b));
}
} // namespace
