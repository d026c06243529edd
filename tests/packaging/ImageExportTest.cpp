// Why an image failed, as the user reads it: which file, and what about it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "packaging/ImageExport.h"
#include "tests/support/TempFolder.h"

namespace {
namespace fs = std::filesystem;

// One failure scene, with the message expected for it.
struct ReasonCase {
    const char* label;
    // Makes the scene; gives the sources and the image path, and returns the
    // path the reason should name.
    std::function<std::string(const TempFolder&, std::vector<CString>&, std::string&)> arrange;
    // The expected message comes before ": " and the path that arrange returns.
    const char* reason; // followed by ": " and the path
    // Set for scenes that need root, since lchown to another owner needs it.
    bool needsRoot = false;
};

// Each case starts from a fresh folder holding a.txt as the only source and disc.iso as the image.
// arrange then adds one fault, and WriteImage must fail with exactly the case's message and path.
TEST(ImageExportReason, EachFailureSaysWhatHappenedToWhichFile)
{
    const ReasonCase cases[] = {
        {"source gone",
         [](const TempFolder& t, std::vector<CString>& sources, std::string&) {
             // The path is added as a source but never created.
             sources.emplace_back((t.path() / "gone.txt").string());
             return (t.path() / "gone.txt").string();
         },
         "ファイルが見つかりません"},
        {"source is a FIFO",
         [](const TempFolder& t, std::vector<CString>& sources, std::string&) {
             ::mkfifo((t.path() / "pipe").c_str(), 0644);
             // mkfifo makes a named pipe, which exists but is not a regular file.
             sources.emplace_back((t.path() / "pipe").string());
             return (t.path() / "pipe").string();
         },
         "ファイルではないためイメージに入れられません"},
        {"source is a folder",
         [](const TempFolder& t, std::vector<CString>& sources, std::string&) {
             fs::create_directory(t.path() / "folder");
             sources.emplace_back((t.path() / "folder").string());
             return (t.path() / "folder").string();
         },
         "フォルダはイメージに入れられません"},
        {"two sources with one name",
         [](const TempFolder& t, std::vector<CString>& sources, std::string&) {
             // other/a.txt has the same file name as the first source, a.txt, and the reason names
             // this second one.
             const fs::path other = t.MakeFileWithText("other/a.txt", "other a");
             sources.emplace_back(other.string());
             return other.string();
         },
         "同じ名前のファイルが複数あります"},
        {"image name taken by a folder",
         [](const TempFolder&, std::vector<CString>&, std::string& image) {
             // A folder takes the image path, so the image cannot be saved there.
             fs::create_directory(image);
             return image;
         },
         "同じ名前のフォルダがあるため、イメージを保存できません"},
        {"image path through a link another user planted",
         [](const TempFolder& t, std::vector<CString>&, std::string& image) {
             // A world-writable sticky folder holds a link at the image path. The link points to
             // an existing file, and lchown gives the link itself to a different uid, so the
             // link's owner is someone other than the writer.
             fs::create_directory(t.path() / "shared");
             fs::permissions(t.path() / "shared", fs::perms::all | fs::perms::sticky_bit);
             const fs::path victim = t.MakeFileWithText("victim.conf", "not an image");
             // arrange changes the image path here, so WriteImage targets the link.
             image = (t.path() / "shared/package.iso").string();
             fs::create_symlink(victim, image);
             ::lchown(image.c_str(), 54321, 54321);
             return image;
         },
         "他のユーザーが作ったリンクの先には書き込めません", true},
    };
    for (const ReasonCase& c : cases) {
        // Root-only scenes are skipped, not failed, when the test runs as another user.
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        SCOPED_TRACE(c.label);
        TempFolder t;
        std::vector<CString> sources = {CString(t.MakeFileWithText("a.txt", "a").string())};
        std::string image = (t.path() / "disc.iso").string();
        // arrange may change sources and image before WriteImage runs.
        const std::string named = c.arrange(t, sources, image);
        const ImageExportResult result = WriteImage(CString(image), sources);
        EXPECT_EQ(result.outcome, ImageExportOutcome::Failed);
        EXPECT_EQ(result.reason.str(), std::string(c.reason) + ": " + named);
    }
}

} // namespace
