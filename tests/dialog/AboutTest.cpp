/*
 * Tests the About dialog and the lookup of the program's documents. The About fixture installs a
 * modal runner on the scripted desktop, so each About dialog opened by button 1019 or by a system
 * command is recorded with its template and result, then handed to the test's action. The other
 * tests check the system menu entry, the window icon, the centred position of the minimised icon
 * from a table, and the order of the folders that FindProgramDocument searches. ProgramDocuments
 * plants files beside the program under a per-process, per-test name and removes them, and any
 * folders it made, in TearDown.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/system/FileApi.h"
#include "tests/support/DialogFixture.h"

namespace fs = std::filesystem;

namespace {
// Template id the modal runner records for the About dialog; every expectation on m_seen and
// modalTemplates compares against it.
constexpr int kAboutTemplate = 100;

class About : public DialogFixture {
protected:
    // Every About dialog that opens runs this, then stays open unless it closed itself.
    void WhenAboutOpens(std::function<void(CDialog&)> action)
    {
        // The lambda captures the action by value, so it stays valid after WhenAboutOpens returns;
        // a later call replaces the runner instead of adding another one.
        m_desktop.SetModalRunner([this, action](CDialog& about) {
            // Recorded before the action runs, so an opening is counted even when the action fails
            // part way.
            m_seen.push_back(about.template_id());
            if (action)
                action(about);
            // 0 marks a dialog the action left open; a closed dialog contributes its modal_result,
            // such as IDCANCEL after Escape.
            m_results.push_back(about.is_open() ? 0 : about.modal_result());
        });
    }
    // Because ASSERT_NE sits in a void helper, a missing button ends only ClickIn and not the
    // calling test, which then fails on its own checks.
    static void ClickIn(CDialog& dialog, int id)
    {
        auto* button = dialog.Control<ButtonModel>(id);
        ASSERT_NE(button, nullptr) << "no button " << id;
        button->UserClick();
    }

    // One entry per About dialog opened, in order of opening; m_results runs in step with it.
    std::vector<int> m_seen;
    std::vector<int> m_results;
};

TEST_F(About, TheButtonOpensTheAboutDialog)
{
    Open();
    // The runner must be installed before the click, since the dialog runs modally inside Click.
    WhenAboutOpens([](CDialog& about) {
        EXPECT_EQ(about.Control<ButtonModel>(1)->text(), "OK");
        EXPECT_EQ(about.Control<ButtonModel>(1021)->text(), "説明書");
        EXPECT_EQ(about.Control<ButtonModel>(1022)->text(), "寄付の方法");
        about.PressEscape();
    });
    Click(1019);
    EXPECT_EQ(m_seen, (std::vector<int> { kAboutTemplate }));
    EXPECT_EQ(m_results, (std::vector<int> { IDCANCEL }));
    // The desktop's own record of modal templates has to agree with what the runner saw.
    EXPECT_EQ(m_desktop.modalTemplates, (std::vector<int> { kAboutTemplate }));
    // Closing the About dialog leaves the main dialog open.
    EXPECT_TRUE(dialog().is_open());
}

TEST_F(About, SystemCommandsSixteenToThirtyOneOpenItAndOthersDoNot)
{
    Open();
    WhenAboutOpens([](CDialog& about) { about.PressEscape(); });
    // Covers 16 to 31 inclusive, 16 ids, and each one must open exactly one About dialog.
    for (UINT id = 16; id <= 31; ++id) {
        SCOPED_TRACE(id);
        const std::size_t before = m_seen.size();
        dialog().SystemCommand(id);
        EXPECT_EQ(m_seen.size(), before + 1);
    }
    EXPECT_EQ(m_seen, std::vector<int>(16, kAboutTemplate));
    // Ids just outside the range (15, 32), other low ids and standard SC_ commands, none of which
    // may open About.
    for (UINT id : { 0u, 15u, 32u, 33u, 47u, 0x0110u, SC_MOVE, SC_MINIMIZE, SC_RESTORE }) {
        SCOPED_TRACE(id);
        dialog().SystemCommand(id);
    }
    EXPECT_EQ(m_seen.size(), 16u);
    EXPECT_TRUE(dialog().is_open());
    // The standard commands still work.
    dialog().SystemCommand(SC_MINIMIZE);
    EXPECT_TRUE(dialog().IsIconic());
    dialog().SystemCommand(SC_RESTORE);
    EXPECT_FALSE(dialog().IsIconic());
    // SC_CLOSE is still handled by default and ends the main dialog with IDCANCEL.
    dialog().SystemCommand(SC_CLOSE);
    EXPECT_FALSE(dialog().is_open());
    EXPECT_EQ(dialog().modal_result(), IDCANCEL);
    EXPECT_EQ(m_seen.size(), 16u);
}

TEST_F(About, TheDocumentsOpenThroughTheDesktopAndTheDialogStays)
{
    Open();
    WhenAboutOpens([](CDialog& about) {
        // The two document buttons open files through the desktop and leave About open; button 1
        // then closes it with IDOK.
        ClickIn(about, 1021);
        ClickIn(about, 1022);
        EXPECT_TRUE(about.is_open());
        ClickIn(about, 1);
    });
    Click(1019);
    EXPECT_EQ(m_results, (std::vector<int> { IDOK }));
    ASSERT_EQ(m_desktop.documentsOpened.size(), 2u);
    // Compared with FindProgramDocument's own answer, so the test does not depend on which folder
    // holds the documents.
    EXPECT_EQ(m_desktop.documentsOpened[0], FindProgramDocument("Help/index.htm"));
    EXPECT_EQ(m_desktop.documentsOpened[1], FindProgramDocument("寄付について.txt"));
    EXPECT_TRUE(m_desktop.documentsOpened[0].str().ends_with("Help/index.htm"));
    EXPECT_TRUE(m_desktop.documentsOpened[1].str().ends_with("寄付について.txt"));
    // No message box, so neither document opening reported a failure.
    EXPECT_TRUE(m_desktop.messages.empty());
}

TEST_F(About, EnterPressesOkAndTheSameDialogComesFromTheSystemMenu)
{
    Open();
    WhenAboutOpens([](CDialog& about) {
        // Focus starts on OK (id 1), which is why Enter ends the dialog with IDOK.
        EXPECT_EQ(about.focus_id(), 1);
        about.PressEnter();
    });
    Click(1019);
    // Command 16, the system menu entry's id, opens the same template as the button.
    dialog().SystemCommand(16);
    EXPECT_EQ(m_seen, (std::vector<int> { kAboutTemplate, kAboutTemplate }));
    EXPECT_EQ(m_results, (std::vector<int> { IDOK, IDOK }));
    EXPECT_TRUE(m_desktop.documentsOpened.empty());
}

TEST_F(About, SystemMenuEndsWithASeparatorAndTheAboutEntry)
{
    Open();
    CMenu* menu = dialog().GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    const std::vector<MenuItem>& items = menu->items();
    ASSERT_GE(items.size(), 2u);
    const MenuItem& separator = items[items.size() - 2];
    const MenuItem& entry = items.back();
    EXPECT_EQ(separator.flags, MF_SEPARATOR);
    EXPECT_EQ(entry.flags, MF_STRING);
    EXPECT_EQ(entry.id, 16u);
    EXPECT_EQ(entry.text, "バージョン情報 Zelvano(&A)...");
    EXPECT_EQ(items.size(), 2u);
}

TEST_F(About, TheWindowCarriesTheProgramIcon)
{
    Open();
    EXPECT_NE(dialog().icon(true), nullptr);
    // The large and small icons are the same handle, and the drag icon is that handle too.
    EXPECT_EQ(dialog().icon(true), dialog().icon(false));
    EXPECT_EQ(dialog().QueryDragIcon(), dialog().icon(true));
}

// One table row: client size, icon size and the expected top-left corner of the drawn icon.
struct IconCase {
    int clientWidth;
    int clientHeight;
    int iconWidth;
    int iconHeight;
    int x;
    int y;
};
// Lets gtest name a failing row by its sizes instead of dumping the raw bytes.
void PrintTo(const IconCase& c, std::ostream* out)
{
    *out << c.clientWidth << "x" << c.clientHeight << " client, " << c.iconWidth << "x" << c.iconHeight << " icon";
}

class IconPosition : public ::testing::TestWithParam<IconCase> {};

// Every row agrees with (client - icon + 1) / 2 in C++ integer division, which truncates toward
// zero: 29 gives -2 / 2 = -1, 30 gives -1 / 2 = 0, and 0 gives -31 / 2 = -15.
TEST_P(IconPosition, CentredWithTheDivisionTruncatingTowardZero)
{
    const IconCase& c = GetParam();
    POINT at = MinimisedIconPosition(c.clientWidth, c.clientHeight, c.iconWidth, c.iconHeight);
    EXPECT_EQ(at.x, c.x);
    EXPECT_EQ(at.y, c.y);
}

// Worked rows: 36 gives 5 / 2 = 2, 34 gives 3 / 2 = 1, 160 gives 129 / 2 = 64 and 37 gives 6 / 2 =
// 3.
INSTANTIATE_TEST_SUITE_P(Table, IconPosition,
                         ::testing::Values(IconCase { 36, 36, 32, 32, 2, 2 }, IconCase { 0, 0, 32, 32, -15, -15 },
                                           IconCase { 32, 32, 32, 32, 0, 0 }, IconCase { 33, 34, 32, 32, 1, 1 },
                                           IconCase { 31, 30, 32, 32, 0, 0 }, IconCase { 29, 28, 32, 32, -1, -1 },
                                           IconCase { 160, 37, 32, 32, 64, 3 }));

TEST_F(About, AMinimisedWindowDrawsItsIconCentred)
{
    Open();
    dialog().set_client_size(36, 36);
    dialog().Paint();
    // A window that is not minimised paints no icon.
    EXPECT_EQ(dialog().icon_draw_count(), 0);

    dialog().SystemCommand(SC_MINIMIZE);
    dialog().Paint();
    ASSERT_EQ(dialog().icon_draw_count(), 1);
    EXPECT_EQ(dialog().drawn_icon_position().x, 2);
    EXPECT_EQ(dialog().drawn_icon_position().y, 2);

    // The position is recomputed on each paint, so shrinking the client to 0 by 0 gives the
    // table's -15, -15.
    dialog().set_client_size(0, 0);
    dialog().Paint();
    EXPECT_EQ(dialog().drawn_icon_position().x, -15);
    EXPECT_EQ(dialog().drawn_icon_position().y, -15);
}

// Documents planted beside this test program under names nobody else uses.
class ProgramDocuments : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Documents are planted relative to the folder the program runs from.
        m_folder = fs::path(AfxGetProgramFolder().str());
        // The process id keeps parallel runs apart, and the test name keeps tests apart, so no
        // planted file is shared.
        m_unique = "lumora-doc-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override
    {
        // Errors are collected into an error_code so that a file or folder already gone cannot
        // throw during cleanup.
        std::error_code ignored;
        for (const fs::path& path : m_planted)
            fs::remove(path, ignored);
        // Folders we made, innermost first; a folder that is not empty stays.
        for (auto folder = m_madeFolders.rbegin(); folder != m_madeFolders.rend(); ++folder)
            fs::remove(*folder, ignored);
    }
    // Plants a file at the given path under the program folder and returns its normalised absolute
    // path.
    fs::path Plant(const fs::path& relative)
    {
        fs::path path = m_folder / relative;
        std::vector<fs::path> missing;
        // Walks up to the first existing ancestor, inserting at the front so that the list runs
        // outermost first; only folders this call is about to create are recorded.
        for (fs::path up = path.parent_path(); !fs::exists(up); up = up.parent_path())
            missing.insert(missing.begin(), up);
        fs::create_directories(path.parent_path());
        m_madeFolders.insert(m_madeFolders.end(), missing.begin(), missing.end());
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // complete when Plant returns.
        std::ofstream(path) << "document";
        m_planted.push_back(path);
        // lexically_normal folds the ".." parts textually, so the result can be compared with the
        // string the lookup returns.
        return path.lexically_normal();
    }

    fs::path m_folder;
    std::string m_unique;
    std::vector<fs::path> m_planted;
    // Folders in creation order, outermost first; TearDown walks the list backwards.
    std::vector<fs::path> m_madeFolders;
};

TEST_F(ProgramDocuments, FoundBesideTheProgramFirst)
{
    const std::string name = m_unique + "/Help/index.htm";
    const fs::path beside = Plant(name);
    // A second copy in ../share/lumora, which must lose to the copy beside the program.
    Plant(fs::path("..") / "share" / "lumora" / name);
    const CString found = FindProgramDocument(CString(name));
    EXPECT_EQ(found.str(), beside.string());
}

TEST_F(ProgramDocuments, FoundInTheInstalledDataFolderNext)
{
    const std::string name = m_unique + ".txt";
    // Only the installed data folder holds this name, so the lookup has to fall back to it.
    const fs::path installed = Plant(fs::path("..") / "share" / "lumora" / name);
    EXPECT_EQ(FindProgramDocument(CString(name)).str(), installed.string());
}

TEST_F(ProgramDocuments, ADocumentOnlyInTheCurrentFolderKeepsItsBareName)
{
    const std::string name = m_unique + "-寄付について.txt";
    TempFolder elsewhere;
    elsewhere.MakeFileWithText(name, "in the current folder only");
    const fs::path before = fs::current_path();
    // The lookup runs from a folder that is neither beside the program nor the data folder.
    fs::current_path(elsewhere.path());
    const CString found = FindProgramDocument(CString(name));
    // The working folder is restored before any check so that later tests run where they began.
    fs::current_path(before);
    // Found only in the current folder, the name comes back unchanged and not as an absolute path.
    EXPECT_EQ(found.str(), name);
}
} // namespace
