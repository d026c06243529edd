/*
 * Declares the ids and the two classes the window tests share. The dialog and control ids here
 * must match those used in the TestResources templates and in TestDialog's event table, since both
 * look controls up by these numbers. TestResources supplies the dialog templates and the icon;
 * TestDialog records what reached its handlers in public fields and takes its behaviour from
 * onButton, swallowClose and endDuringInit.
 */
#pragma once
// A small dialog and its resources for the window tests.
#include <functional>
#include <vector>

#include "platform/framework/Dialog.h"

inline constexpr int kTestDialogId = 500;
inline constexpr int kNestedDialogId = 501;

inline constexpr int kStaticId = 9;
inline constexpr int kButtonId = 10;
inline constexpr int kEditId = 11;
inline constexpr int kComboId = 12;
inline constexpr int kListId = 13;
inline constexpr int kRichEditId = 14;
inline constexpr int kProgressId = 15;
inline constexpr int kListBoxId = 16;
// Added to the system menu by OnInitDialog and never passed on to DefaultSysCommand.
inline constexpr UINT kAboutCommand = 0x0010;
inline constexpr int kProgramIcon = 128;

class TestResources final : public ResourceProvider {
public:
    TestResources();
    const DialogTemplate* FindDialog(int id) const override;
    CString LoadString(int id) const override;
    HICON LoadIcon(int id) const override;

private:
    DialogTemplate m_main;
    DialogTemplate m_nested;
    IconResource m_icon;
};

class TestDialog : public CDialog {
public:
    explicit TestDialog(int templateId = kTestDialogId, CDialog* parent = nullptr) : CDialog(templateId, parent) {}

    // Looks the control up by id and may return null, which OnInitDialog checks before use.
    ListViewModel* list() const { return Control<ListViewModel>(kListId); }
    EditModel* edit() const { return Control<EditModel>(kEditId); }

    // What reached the handlers.
    int clicks = 0;
    int editChanges = 0;
    int comboChanges = 0;
    int listBoxChanges = 0;
    int paints = 0;
    std::vector<NMLISTVIEW> itemChanges;
    std::vector<int> columnClicks;
    std::vector<UINT> sysCommands;

    // Behaviour asked of the dialog.
    std::function<void()> onButton;
    // When true, SC_CLOSE system commands are recorded but not carried out.
    bool swallowClose = false;
    // When true, OnInitDialog ends the dialog with IDCANCEL.
    bool endDuringInit = false;

    // The item changes that touched the check image.
    std::vector<NMLISTVIEW> CheckChanges() const;
    // Same filter as CheckChanges, but on the LVIS_SELECTED bit.
    std::vector<NMLISTVIEW> SelectionChanges() const;

protected:
    BOOL OnInitDialog() override;
    bool DispatchEvent(Event& event) override;

private:
    void OnButton();
    void OnEditChange();
    void OnComboChange();
    void OnListBoxChange();
    void OnItemChanged(NMHDR* header, LRESULT* result);
    void OnColumnClick(NMHDR* header, LRESULT* result);
    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();

    // Defined in QtTestDialog.cpp and read by DispatchEvent.
    static const EventEntry<TestDialog> kEvents[];
};
