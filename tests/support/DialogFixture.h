#pragma once
// A main dialog on the scripted desktop, a private settings store and a
// temporary folder for real files.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "dialogs/PackingDlg.h"
#include "platform/scripted/ScriptedDesktop.h"
#include "tests/registry/PrivateHive.h"
#include "tests/support/TempFolder.h"

class DialogFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the dialog and runs its opening sequence.
    CPackingDlg& Open();
    CPackingDlg& dialog() { return *m_dialog; }
    ListViewModel& list() { return *m_dialog->Control<ListViewModel>(1003); }
    // The names of the checked rows, in no order of the list's.
    std::set<std::string> CheckedNames()
    {
        std::set<std::string> names;
        for (int row = 0; row < list().GetItemCount(); ++row) {
            if (list().GetCheck(row))
                names.insert(list().ItemText(row, 0).str());
        }
        return names;
    }
    CString Text(int id) { return m_dialog->GetDlgItem(id)->text(); }
    void Type(int id, const std::string& text);
    void Click(int id);
    void Select(int id, int index);
    int Selection(int id);
    // Types the folder and presses the scan button.
    void Scan(const std::string& folder);
    int RowOf(const std::string& name);
    void Check(const std::string& name, bool checked = true);
    std::vector<std::string> Names();

    TempFolder m_files;
    TempFolder m_config;
    std::unique_ptr<PrivateHive> m_hive;
    ScriptedDesktop m_desktop { ScriptedDesktop::Mode::Strict };
    std::unique_ptr<CPackingDlg> m_dialog;
};
