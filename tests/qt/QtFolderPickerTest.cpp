/*
 * Checks how QtFolderPicker and ListFolders list and pick folders whose names may be in no
 * readable encoding. SetUp builds a temporary folder with a Japanese name, a legacy code page
 * name, undecodable bytes, a hidden folder, a nested one, a plain file, a link to a folder and a
 * link to nothing. The tests expect exactly the six folder-like entries, sorted case-insensitively
 * by their shown names, and a pick that returns the raw bytes of the highlighted row or, with no
 * row highlighted, the folder shown. Keyboard navigation and the choice of starting folder for
 * paths that do not exist are checked as well.
 */
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/qt/QtFolderPicker.h"

namespace {

// Code page 932 bytes of "旧Windows由来", and bytes valid in no code page we read.
const std::string kOldName = "\x8B\x8CWindows\x97R\x97\x88";
const std::string kDamagedName = "bad\xFF\xFE";

class QtFolderPickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString();
        for (const std::string& name : { std::string("写真"), kOldName, kDamagedName, std::string(".隠し"),
                                         std::string("inner") })
            ASSERT_EQ(::mkdir((root + "/" + name).c_str(), 0755), 0) << name;
        ASSERT_EQ(::mkdir((root + "/inner/deeper").c_str(), 0755), 0);
        std::ofstream(root + "/file.txt") << "x";
        // A link to a folder is listed as a folder; one whose target is missing is not listed.
        ASSERT_EQ(::symlink((root + "/inner").c_str(), (root + "/link").c_str()), 0);
        ASSERT_EQ(::symlink((root + "/gone").c_str(), (root + "/dangling").c_str()), 0);
    }

    static int RowOf(const QtFolderPicker& picker, const std::string& name)
    {
        for (std::size_t i = 0; i < picker.entries().size(); ++i) {
            if (picker.entries()[i].name == name)
                return static_cast<int>(i);
        }
        return -1;
    }

    QTemporaryDir dir;
    std::string root;
};

TEST_F(QtFolderPickerTest, ListsEveryFolderWithItsBytesAndAReadableName)
{
    struct Expected {
        std::string name;
        QString shown;
    };
    const std::vector<Expected> expected = {
        { ".隠し", QStringLiteral(".隠し") },
        { kDamagedName, QStringLiteral("bad\\xFF\\xFE") },
        { "inner", QStringLiteral("inner") },
        { "link", QStringLiteral("link") },
        { "写真", QStringLiteral("写真") },
        { kOldName, QStringLiteral("旧Windows由来") },
    };
    // Six entries: file.txt and dangling are left out, and the hidden folder is kept.
    std::vector<FolderEntry> listed = ListFolders(root);
    ASSERT_EQ(listed.size(), expected.size());
    for (const Expected& e : expected) {
        auto found = std::find_if(listed.begin(), listed.end(), [&](const FolderEntry& f) { return f.name == e.name; });
        ASSERT_NE(found, listed.end()) << e.shown.toStdString();
        // Bytes that do not decode are shown as escapes, so their row can still be read.
        EXPECT_EQ(found->shown, e.shown);
    }
    // Each shown name sorts no later than the next, ignoring case.
    for (std::size_t i = 1; i < listed.size(); ++i)
        EXPECT_LE(listed[i - 1].shown.compare(listed[i].shown, Qt::CaseInsensitive), 0);
}

TEST_F(QtFolderPickerTest, ReturnsTheExactBytesOfTheHighlightedFolderOrTheOneShown)
{
    // The trailing slash is dropped, and with no row picked the folder itself is the choice.
    QtFolderPicker picker(nullptr, QStringLiteral("フォルダの参照"), root + "/");
    EXPECT_EQ(picker.folder(), root);
    EXPECT_EQ(picker.chosen(), root);
    EXPECT_EQ(picker.list()->count(), static_cast<int>(picker.entries().size()));
    for (const std::string& name : { kOldName, kDamagedName }) {
        int row = RowOf(picker, name);
        ASSERT_GE(row, 0);
        // Picking a row returns the folder's stored bytes, not its shown text.
        picker.list()->setCurrentRow(row);
        EXPECT_EQ(picker.chosen(), root + "/" + name);
    }
}

TEST_F(QtFolderPickerTest, EnterGoesInBackspaceComesBackToTheSameFolder)
{
    QtFolderPicker picker(nullptr, QStringLiteral("フォルダの参照"), root);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    int row = RowOf(picker, "inner");
    ASSERT_GE(row, 0);
    picker.list()->setCurrentRow(row);
    // Enter opens the highlighted folder without closing the picker.
    QTest::keyClick(picker.list(), Qt::Key_Return);
    EXPECT_EQ(picker.folder(), root + "/inner");
    EXPECT_TRUE(picker.isVisible());
    ASSERT_EQ(picker.entries().size(), 1u);
    EXPECT_EQ(picker.entries()[0].name, "deeper");
    QTest::keyClick(picker.list(), Qt::Key_Backspace);
    EXPECT_EQ(picker.folder(), root);
    // Backspace goes back to the parent with the folder just left highlighted, so chosen names it.
    EXPECT_EQ(picker.chosen(), root + "/inner");
}

// A folder not made yet, such as a proposed output folder, opens where it
// would be made; only no folder at all opens at home.
TEST_F(QtFolderPickerTest, AFolderThatIsNotThereOpensAtTheNearestOneThatIs)
{
    std::string home = dir.path().toStdString() + "/inner";
    std::string saved = qEnvironmentVariable("HOME").toStdString();
    // HOME points at inner so the empty start has a known place to open; EXPECT rather than ASSERT
    // inside the loop keeps the restore below reachable.
    qputenv("HOME", QByteArray::fromStdString(home));
    // A missing path opens at its nearest existing ancestor, whatever the depth and with or
    // without a trailing slash; only an empty path opens at HOME.
    for (const auto& [start, opens] : { std::pair { root + "/missing", root },
                                        std::pair { root + "/missing/pack261217120000", root },
                                        std::pair { home + "/missing/", home }, std::pair { std::string(), home } }) {
        QtFolderPicker picker(nullptr, QString(), start);
        EXPECT_EQ(picker.folder(), opens) << start;
    }
    qputenv("HOME", QByteArray::fromStdString(saved));
}

} // namespace
