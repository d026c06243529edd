/*
 * Exports the checked files of a scan as one ISO image through the dialog's image operation and
 * reads the result back with xorriso. RunImage picks the operation, types the output folder,
 * queues the save dialog's answer and then runs, since the answer must be queued before the run
 * asks for it. The tests cover the save dialog's settings, files placed at the image root, a
 * checked file vanishing before writing, a cancelled save whose choice is still stored, and a stop
 * part way that must leave an older image untouched.
 */
#include <sys/stat.h>

#include <cstdlib>

#include "tests/support/DialogFixture.h"

namespace {
namespace fs = std::filesystem;
constexpr int kOperation = 1014;
constexpr int kOutputFolder = 1004;
constexpr int kRun = 1013;
constexpr int kImageOperation = 4;

class ImageExport : public DialogFixture {
protected:
    fs::path Source() const { return m_files.path() / "src"; }
    fs::path Output() const { return m_files.path() / "out"; }

    void RunImage(const std::optional<fs::path>& image)
    {
        Select(kOperation, kImageOperation);
        Type(kOutputFolder, Output().string());
        // nullopt makes the save dialog return no path, as when the user cancels it.
        m_desktop.QueueSavePath(image ? std::optional<CString>(CString(image->string())) : std::nullopt);
        Click(kRun);
    }
    std::vector<std::string> Shown()
    {
        std::vector<std::string> texts;
        for (const ShownMessage& message : m_desktop.TakeMessages())
            texts.push_back(message.text.str());
        return texts;
    }
    // What an independent reader finds in the image, extracted through Rock Ridge.
    fs::path Extract(const fs::path& image)
    {
        // One fixed folder, so each test extracts at most one image.
        const fs::path into = m_files.path() / "extracted";
        const std::string command = "xorriso -osirrox on -indev '" + image.string() + "' -extract / '" +
                                    into.string() + "' >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return into;
    }
};

TEST_F(ImageExport, CheckedFilesLandAtTheImageRootWithTheirBytes)
{
    m_files.MakeFileWithText("src/a.txt", std::string(30 * 1024, 'a'));
    m_files.MakeFileWithText("src/left-out.txt", "not checked");
    m_files.MakeFileWithText("src/\xe5\x86\x99\xe7\x9c\x9f.jpg", "photo bytes");
    Open();
    Scan(Source().string());
    Check("a.txt");
    Check("\xe5\x86\x99\xe7\x9c\x9f.jpg");
    fs::create_directories(Output());
    const fs::path image = Output() / "disc1.iso";
    RunImage(image);
    // The success message carries the full path chosen in the save dialog.
    EXPECT_EQ(Shown(), (std::vector<std::string> { "ファイル名 " + image.string() + " でISOイメージを作成しました。" }));

    ASSERT_EQ(m_desktop.saveRequests.size(), 1u);
    // The save dialog opens in the typed output folder with package.iso proposed, an ISO filter,
    // and overwrite confirmation on.
    EXPECT_EQ(m_desktop.saveRequests[0].initialPath.str(), Output().string() + "/package.iso");
    EXPECT_EQ(m_desktop.saveRequests[0].filter.str(), "ISOイメージ (*.iso)|*.iso||");
    EXPECT_TRUE(m_desktop.saveRequests[0].confirmOverwrite);

    const fs::path extracted = Extract(image);
    EXPECT_EQ(ReadWholeFile(extracted / "a.txt"), std::string(30 * 1024, 'a'));
    EXPECT_EQ(ReadWholeFile(extracted / "\xe5\x86\x99\xe7\x9c\x9f.jpg"), "photo bytes");
    // Only checked rows go in, and the unchecked file is absent from the image.
    EXPECT_FALSE(fs::exists(extracted / "left-out.txt"));
    // The sources are where they were.
    EXPECT_TRUE(fs::exists(Source() / "a.txt"));
}

TEST_F(ImageExport, AFailureNamesTheCauseAndLeavesNoImage)
{
    m_files.MakeFileWithText("src/a.txt", "a");
    m_files.MakeFileWithText("src/b.txt", "b");
    Open();
    Scan(Source().string());
    Check("a.txt");
    Check("b.txt");
    fs::create_directories(Output());
    // A checked file that is gone by the time the image is made.
    fs::remove(Source() / "b.txt");
    const fs::path image = Output() / "disc.iso";
    RunImage(image);
    const std::vector<std::string> shown = Shown();
    ASSERT_EQ(shown.size(), 1u);
    // The message's first line is fixed, and the cause that follows must name the missing file.
    EXPECT_EQ(shown[0].rfind("ISOイメージの作成に失敗しました\n", 0), 0u) << shown[0];
    EXPECT_NE(shown[0].find("b.txt"), std::string::npos) << shown[0];
    EXPECT_FALSE(fs::exists(image));
    // Not even a partial or temporary file stays in the output folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(Output()), fs::directory_iterator()), 0);
}

TEST_F(ImageExport, ACancelledSaveMakesNothingAndTheChoiceIsKept)
{
    m_files.MakeFileWithText("src/a.txt", "a");
    Open();
    Scan(Source().string());
    Check("a.txt");
    fs::create_directories(Output());
    // For a cancelled save there is no message and nothing is written.
    RunImage(std::nullopt);
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(Output()), fs::directory_iterator()), 0);

    // The fifth operation is stored and comes back as any other.
    m_dialog.reset();
    Open();
    EXPECT_EQ(Selection(kOperation), kImageOperation);
}
TEST_F(ImageExport, StoppedPartwayLeavesNoImageAndAnOlderOneIntact)
{
    // 8 MB, several times the threshold given to CancelProgressAfter below, so the cancel falls
    // before the image is complete.
    m_files.MakeFile("src/big.bin", 8 * 1024 * 1024);
    m_files.MakeFileWithText("src/small.txt", "small");
    Open();
    Scan(Source().string());
    Check("big.bin");
    Check("small.txt");
    fs::create_directories(Output());
    const fs::path image = m_files.MakeFileWithText("out/disc.iso", "an older image");
    m_desktop.CancelProgressAfter(1024 * 1024);
    RunImage(image);
    EXPECT_EQ(Shown(), std::vector<std::string> { "ISOイメージの作成を中止しました。ファイルは作成していません。" });
    EXPECT_EQ(ReadWholeFile(image), "an older image");
    // The older image is the only entry: the stopped run neither replaced it nor left a file
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(Output()), fs::directory_iterator()), 1);
    ASSERT_EQ(m_desktop.jobs.size(), 1u);
}
} // namespace
