#pragma once
// The state of one control and the notifications it sends. Views draw a model
// and turn a user's input into the same calls; they hold no state of their own.
#include <vector>

#include "platform/controls/Notifications.h"
#include "platform/text/CString.h"

enum class ControlKind { Static, GroupBox, Edit, Button, DefaultButton, ComboBox, ListBox, ListView, RichEdit, Progress, Icon };

enum class ModelChange {
    Text,
    Enabled,
    Items,
    Selection,
    Background,
    Position,
    Columns,
    RowsAboutToReset,
    RowsReset,
    RowAboutToInsert,
    RowInserted,
    RowChanged,
};

class ControlModel;

// Whether a change made by code sends the notification the control would
// send for it: No where the platform's control would stay silent, or where
// the code that makes the change must not start a handler.
enum class AllowCallback { No, Yes };

class ControlObserver {
public:
    virtual ~ControlObserver() = default;
    // row is the row concerned for the row changes, -1 otherwise.
    virtual void ModelChanged(ControlModel& model, ModelChange change, int row) = 0;
};

class ControlModel {
public:
    ControlModel(int id, ControlKind kind) : m_id(id), m_kind(kind) {}
    virtual ~ControlModel() = default;
    ControlModel(const ControlModel&) = delete;
    ControlModel& operator=(const ControlModel&) = delete;

    int id() const { return m_id; }
    ControlKind kind() const { return m_kind; }
    void set_parent(NotificationSink* parent) { m_parent = parent; }

    const CString& text() const { return m_text; }
    // Setting a text by code; an edit reports EN_CHANGE for it, as WM_SETTEXT
    // does, unless told not to.
    virtual void set_text(const CString& text, AllowCallback allow = AllowCallback::Yes);

    bool enabled() const { return m_enabled; }
    void set_enabled(bool enabled);

    void add_observer(ControlObserver* observer);
    void remove_observer(ControlObserver* observer);

protected:
    void SendCommand(UINT code);
    LRESULT SendNotify(NMHDR& header);
    void Changed(ModelChange change, int row = -1);

    CString m_text;

private:
    int m_id;
    ControlKind m_kind;
    bool m_enabled = true;
    NotificationSink* m_parent = nullptr;
    std::vector<ControlObserver*> m_observers;
};

class ButtonModel : public ControlModel {
public:
    using ControlModel::ControlModel;
    // A user's click: BN_CLICKED to the dialog.
    void UserClick();
};

class EditModel : public ControlModel {
public:
    explicit EditModel(int id) : ControlModel(id, ControlKind::Edit) {}
    void set_text(const CString& text, AllowCallback allow = AllowCallback::Yes) override;
    // The user replaced the text (typing or pasting): EN_CHANGE to the dialog.
    void UserSetText(const CString& text);
};

class RichEditModel : public ControlModel {
public:
    explicit RichEditModel(int id) : ControlModel(id, ControlKind::RichEdit) {}
    void set_text(const CString& text, AllowCallback allow = AllowCallback::Yes) override;
    void UserSetText(const CString& text) { set_text(text); }
    // EM_SETBKGNDCOLOR: useSystemColour true takes the system window colour.
    COLORREF SetBackgroundColor(bool useSystemColour, COLORREF colour);
    bool uses_system_colour() const { return m_systemColour; }
    COLORREF background() const { return m_background; }

private:
    bool m_systemColour = true;
    COLORREF m_background = 0;
};

// The items and the one selected item of a drop-down list or a list box.
class ItemListModel : public ControlModel {
public:
    ItemListModel(int id, ControlKind kind, UINT selectionChangeCode)
        : ControlModel(id, kind), m_selectionChangeCode(selectionChangeCode)
    {
    }
    int GetCount() const { return static_cast<int>(m_items.size()); }
    const CString& item(int index) const { return m_items.at(static_cast<std::size_t>(index)); }
    int GetCurSel() const { return m_selection; }
    // By code: no notification. An index outside the list clears the selection.
    int SetCurSel(int index);
    // A user's pick: CBN_SELCHANGE or LBN_SELCHANGE to the dialog.
    void UserSelect(int index);

protected:
    std::vector<CString> m_items;
    int m_selection = -1;

private:
    UINT m_selectionChangeCode;
};

class ComboBoxModel : public ItemListModel {
public:
    explicit ComboBoxModel(int id) : ItemListModel(id, ControlKind::ComboBox, CBN_SELCHANGE) {}
    int AddString(const CString& text);
};

class ListBoxModel : public ItemListModel {
public:
    explicit ListBoxModel(int id) : ItemListModel(id, ControlKind::ListBox, LBN_SELCHANGE) {}
    int InsertString(int index, const CString& text);
    void ResetContent();
};

class ProgressModel : public ControlModel {
public:
    explicit ProgressModel(int id) : ControlModel(id, ControlKind::Progress) {}
    void SetRange(int lower, int upper);
    int SetPos(int position);
    int lower() const { return m_lower; }
    int upper() const { return m_upper; }
    int position() const { return m_position; }

private:
    int m_lower = 0;
    int m_upper = 100;
    int m_position = 0;
};
