/*
 * Prepares each dialog test and drives the dialog as a user would. SetUp makes a private settings
 * store, installs resources, the app name, the scripted desktop and a fixed clock; TearDown checks
 * that the desktop saw no unscripted prompt and no unused answer, then undoes the setup in
 * reverse. The helpers find controls by id and fail the test when one is missing.
 */
#include "tests/support/DialogFixture.h"

#include "platform/system/Time.h"
#include "resources/ProgramResources.h"

void DialogFixture::SetUp()
{
    m_hive = std::make_unique<PrivateHive>();
    // A fatal failure in SetUp keeps the test body from running.
    ASSERT_TRUE(m_hive->ready()) << "no private settings at " << m_hive->place();
    AfxSetResources(&ProgramResources());
    AfxSetAppNameForTesting("lumora");
    Desktop::SetCurrent(&m_desktop);
    SetFixedCurrentTimeForTesting(1103970600);  // 2004-12-25 10:30:00 UTC
}

void DialogFixture::TearDown()
{
    // The streamed message is built only on failure, so front() is never reached on an empty list.
    EXPECT_TRUE(m_desktop.unexpected.empty()) << "unscripted prompt: " << m_desktop.unexpected.front();
    EXPECT_EQ(m_desktop.leftover_answers(), 0u) << "answers scripted but never asked for";
    // The dialog goes while the desktop and clock are still in place, and the settings store is
    // dropped last.
    m_dialog.reset();
    Desktop::SetCurrent(nullptr);
    SetFixedCurrentTimeForTesting(0);
    m_hive.reset();
}

CPackingDlg& DialogFixture::Open()
{
    m_dialog = std::make_unique<CPackingDlg>();
    EXPECT_TRUE(m_dialog->Create());
    return *m_dialog;
}

void DialogFixture::Type(int id, const std::string& text)
{
    ControlModel* control = m_dialog->GetDlgItem(id);
    if (auto* edit = dynamic_cast<EditModel*>(control))
        edit->UserSetText(CString(text));
    else if (auto* rich = dynamic_cast<RichEditModel*>(control))
        rich->UserSetText(CString(text));
    else
        ADD_FAILURE() << "no edit " << id;
}

void DialogFixture::Click(int id)
{
    auto* button = m_dialog->Control<ButtonModel>(id);
    ASSERT_NE(button, nullptr) << "no button " << id;
    button->UserClick();
}

void DialogFixture::Select(int id, int index)
{
    if (auto* combo = m_dialog->Control<ComboBoxModel>(id))
        combo->UserSelect(index);
    else if (auto* box = m_dialog->Control<ListBoxModel>(id))
        box->UserSelect(index);
    else
        ADD_FAILURE() << "no list " << id;
}

int DialogFixture::Selection(int id)
{
    if (auto* combo = m_dialog->Control<ComboBoxModel>(id))
        return combo->GetCurSel();
    return m_dialog->Control<ListBoxModel>(id)->GetCurSel();
}

void DialogFixture::Scan(const std::string& folder)
{
    Type(1000, folder);
    Click(1002);
}

int DialogFixture::RowOf(const std::string& name)
{
    for (int row = 0; row < list().GetItemCount(); ++row) {
        if (list().ItemText(row, 0) == CString(name))
            return row;
    }
    ADD_FAILURE() << "no row " << name;
    return -1;
}

void DialogFixture::Check(const std::string& name, bool checked)
{
    int row = RowOf(name);
    // Toggles only when the state differs, so checking an already checked row changes nothing; a
    // missing row was already reported by RowOf.
    if (row >= 0 && (list().GetCheck(row) != 0) != checked)
        list().UserToggleCheck(row);
}

std::vector<std::string> DialogFixture::Names()
{
    std::vector<std::string> names;
    for (int row = 0; row < list().GetItemCount(); ++row)
        names.push_back(list().ItemText(row, 0).str());
    return names;
}
