#pragma once
// A dialog: the controls of its template, its modal run, the data exchange
// with its members and the routing of notifications to its event table.
#include <map>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/controls/ListViewModel.h"
#include "platform/framework/EventTable.h"
#include "platform/framework/Resources.h"

class CDialog;

struct CDataExchange {
    BOOL m_bSaveAndValidate = FALSE;
    CDialog* m_pDlgWnd = nullptr;
};

// A control member: a view of one control of the dialog, bound by the first
// exchange. It holds nothing of its own.
template <class M>
class CControlBinding {
public:
    M* operator->() const { return m_model; }
    M* model() const { return m_model; }
    bool bound() const { return m_model != nullptr; }
    void Attach(M* model) { m_model = model; }

private:
    M* m_model = nullptr;
};

class CListCtrl : public CControlBinding<ListViewModel> {};
class CComboBox : public CControlBinding<ComboBoxModel> {};
class CListBox : public CControlBinding<ListBoxModel> {};
class CRichEditCtrl : public CControlBinding<RichEditModel> {};
class CProgressCtrl : public CControlBinding<ProgressModel> {};

struct MenuItem {
    UINT flags = 0;
    UINT id = 0;
    CString text;
};
#ifndef MF_STRING
inline constexpr UINT MF_STRING = 0x0000;
#endif
#ifndef MF_SEPARATOR
inline constexpr UINT MF_SEPARATOR = 0x0800;
#endif

class CMenu {
public:
    BOOL AppendMenu(UINT flags, UINT id = 0, LPCSTR text = nullptr);
    const std::vector<MenuItem>& items() const { return m_items; }

private:
    std::vector<MenuItem> m_items;
};

#ifndef SC_MINIMIZE
inline constexpr UINT SC_MINIMIZE = 0xF020;
#endif
#ifndef SC_CLOSE
inline constexpr UINT SC_CLOSE = 0xF060;
#endif
#ifndef SC_RESTORE
inline constexpr UINT SC_RESTORE = 0xF120;
#endif
#ifndef SC_MOVE
inline constexpr UINT SC_MOVE = 0xF010;
#endif
#ifndef SM_CXICON
inline constexpr int SM_CXICON = 11;
#endif
#ifndef SM_CYICON
inline constexpr int SM_CYICON = 12;
#endif
int GetSystemMetrics(int index);

class CDialog : public NotificationSink {
public:
    explicit CDialog(int templateId, CDialog* parent = nullptr);
    ~CDialog() override;

    // Creates the controls and runs OnInitDialog, then the desktop's modal run.
    int DoModal();
    // The creation half of DoModal, for code that drives a dialog itself.
    bool Create();
    void EndDialog(int result);
    bool is_open() const { return m_open; }
    int modal_result() const { return m_result; }

    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    ControlModel* GetDlgItem(int id) const;
    template <class M>
    M* Control(int id) const { return dynamic_cast<M*>(GetDlgItem(id)); }
    const std::vector<std::unique_ptr<ControlModel>>& controls() const { return m_controls; }
    const DialogTemplate* dialog_template() const { return m_template; }
    int template_id() const { return m_templateId; }
    CDialog* parent() const { return m_parent; }

    CMenu* GetSystemMenu(BOOL revert);
    void SetIcon(HICON icon, BOOL big);
    HICON icon(bool big) const { return big ? m_bigIcon : m_smallIcon; }

    // Focus, as the window reports it: the control that Enter acts on.
    int focus_id() const { return m_focusId; }
    void SetFocusTo(int id) { m_focusId = id; }

    // The window's state as the desktop reports it.
    bool IsIconic() const { return m_iconic; }
    void set_iconic(bool iconic) { m_iconic = iconic; }
    RECT GetClientRect() const { return m_client; }
    void set_client_size(int width, int height) { m_client = RECT { 0, 0, width, height }; }

    // What the user does to the window itself.
    void PressEnter();
    void PressEscape();
    void PressCloseBox();
    void SystemCommand(UINT id, LPARAM lParam = 0);
    void Paint();
    HICON QueryDragIcon();
    // Drawing the icon of the minimised window; the desktop shows what was drawn.
    void DrawIconAt(POINT at, HICON icon) { m_drawnIconAt = at; m_drawnIcon = icon; ++m_iconDraws; }
    POINT drawn_icon_position() const { return m_drawnIconAt; }
    int icon_draw_count() const { return m_iconDraws; }

    void BeginWaitCursor();
    void EndWaitCursor();
    int wait_cursor_depth() const { return m_waitDepth; }

    // Redrawing: the desktop repaints from the models, so these only mark it.
    void LockWindowUpdate(ListViewModel* list);
    void UnlockWindowUpdate();
    void InvalidateRect(const RECT* rect, BOOL erase);
    void UpdateWindow();

    void OnControlCommand(int controlId, UINT code) override;
    LRESULT OnControlNotify(int controlId, NMHDR& header) override;

    virtual void OnOK();
    virtual void OnCancel();

protected:
    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    virtual bool DispatchEvent(Event& event);
    void DefaultSysCommand(UINT id, LPARAM lParam);

private:
    void CreateControls();
    void Dispatch(Event& event);

    int m_templateId;
    CDialog* m_parent;
    const DialogTemplate* m_template = nullptr;
    std::vector<std::unique_ptr<ControlModel>> m_controls;
    std::map<int, ControlModel*> m_byId;
    std::unique_ptr<CMenu> m_systemMenu;
    HICON m_bigIcon = nullptr;
    HICON m_smallIcon = nullptr;
    bool m_open = false;
    bool m_iconic = false;
    int m_result = 0;
    int m_focusId = -1;
    int m_waitDepth = 0;
    ListViewModel* m_lockedList = nullptr;
    RECT m_client { 0, 0, 0, 0 };
    POINT m_drawnIconAt;
    HICON m_drawnIcon = nullptr;
    int m_iconDraws = 0;
};

void DDX_Text(CDataExchange* pDX, int id, CString& value);
template <class Binding>
void DDX_Control(CDataExchange* pDX, int id, Binding& binding)
{
    using Model = std::remove_pointer_t<decltype(binding.model())>;
    if (!binding.bound())
        binding.Attach(pDX->m_pDlgWnd->template Control<Model>(id));
}
