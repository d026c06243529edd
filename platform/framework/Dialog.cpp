/*
 * Models a dialog built from a resource template found through the process-wide provider. Create
 * looks up the template, builds one control model per entry, runs OnInitDialog and then picks the
 * first focusable control. Commands, notifications and system commands are all funnelled through
 * Dispatch. Dispatch lets a subclass's DispatchEvent take the event first, and otherwise handles
 * OK, Cancel, close, minimise and restore itself. UpdateData drives DoDataExchange, where DDX_Text
 * copies text between members and controls in either direction.
 */
#include "platform/framework/Dialog.h"

#include "platform/desktop/Desktop.h"

namespace {
// Set by AfxSetResources; while it is null, Create fails and DoModal returns -1.
const ResourceProvider* g_resources = nullptr;

// Create gives initial focus to the first control of these kinds, in template order.
bool TakesFocus(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Edit:
    case ControlKind::Button:
    case ControlKind::DefaultButton:
    case ControlKind::ComboBox:
    case ControlKind::ListBox:
    case ControlKind::ListView:
    case ControlKind::RichEdit:
        return true;
    default:
        return false;
    }
}

// Kinds without a model of their own get a plain ControlModel that keeps its kind.
std::unique_ptr<ControlModel> MakeModel(const ControlTemplate& t)
{
    switch (t.kind) {
    case ControlKind::Edit:
        return std::make_unique<EditModel>(t.id);
    case ControlKind::Button:
    case ControlKind::DefaultButton:
        return std::make_unique<ButtonModel>(t.id, t.kind);
    case ControlKind::ComboBox:
        return std::make_unique<ComboBoxModel>(t.id);
    case ControlKind::ListBox:
        return std::make_unique<ListBoxModel>(t.id);
    case ControlKind::ListView:
        return std::make_unique<ListViewModel>(t.id);
    case ControlKind::RichEdit:
        return std::make_unique<RichEditModel>(t.id);
    case ControlKind::Progress:
        return std::make_unique<ProgressModel>(t.id);
    default:
        return std::make_unique<ControlModel>(t.id, t.kind);
    }
}
} // namespace

void AfxSetResources(const ResourceProvider* resources)
{
    g_resources = resources;
}

const ResourceProvider* AfxGetResources()
{
    return g_resources;
}

int GetSystemMetrics(int index)
{
    // Only the icon sizes are known: both are 32, and any other index gives 0.
    return (index == SM_CXICON || index == SM_CYICON) ? 32 : 0;
}

BOOL CMenu::AppendMenu(UINT flags, UINT id, LPCSTR text)
{
    // A null text is stored as an empty string.
    m_items.push_back(MenuItem { flags, id, CString(text ? text : "") });
    return TRUE;
}

CDialog::CDialog(int templateId, CDialog* parent) : m_templateId(templateId), m_parent(parent) {}

CDialog::~CDialog() = default;

bool CDialog::Create()
{
    // m_template is reset here, so a failed lookup also clears any template from an earlier
    // Create.
    m_template = g_resources ? g_resources->FindDialog(m_templateId) : nullptr;
    if (!m_template)
        return false;
    CreateControls();
    m_systemMenu = m_template->systemMenu ? std::make_unique<CMenu>() : nullptr;
    m_open = true;
    m_result = 0;
    // Only a TRUE result picks the default focus; an override returning FALSE keeps whatever focus
    // it set.
    if (OnInitDialog()) {
        for (const auto& control : m_controls) {
            if (TakesFocus(control->kind())) {
                m_focusId = control->id();
                break;
            }
        }
    }
    return true;
}

void CDialog::CreateControls()
{
    // Clearing first lets Create run again and rebuild every model from the template.
    m_controls.clear();
    m_byId.clear();
    for (const ControlTemplate& t : m_template->controls) {
        auto model = MakeModel(t);
        model->set_parent(this);
        // List-like controls take no text from the template; a combo box gets its items from
        // t.items in OnInitDialog.
        if (t.kind != ControlKind::ComboBox && t.kind != ControlKind::ListBox && t.kind != ControlKind::ListView)
            model->set_text(t.text, AllowCallback::No);
        // Controls with a negative id cannot be reached through GetDlgItem or DDX_Text.
        if (t.id >= 0)
            m_byId[t.id] = model.get();
        m_controls.push_back(std::move(model));
    }
}

int CDialog::DoModal()
{
    if (!Create())
        return -1;
    // With no desktop, or when OnInitDialog already called EndDialog, the result is m_result: 0
    // unless EndDialog set it.
    if (Desktop* desktop = Desktop::Current(); desktop && m_open)
        return desktop->RunModal(*this);
    return m_result;
}

void CDialog::EndDialog(int result)
{
    m_result = result;
    // Once this is cleared, later commands, notifications and system commands are ignored.
    m_open = false;
}

BOOL CDialog::OnInitDialog()
{
    // Drop-down lists get their items from the template's initialisation data.
    for (const ControlTemplate& t : m_template->controls) {
        if (auto* combo = Control<ComboBoxModel>(t.id)) {
            for (const CString& item : t.items)
                combo->AddString(item);
        }
    }
    // Runs after the combo boxes are filled, so that member values are pushed into complete
    // controls.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange exchange { saveAndValidate, this };
    DoDataExchange(&exchange);
    return TRUE;
}

void DDX_Text(CDataExchange* pDX, int id, CString& value)
{
    ControlModel* control = pDX->m_pDlgWnd->GetDlgItem(id);
    if (!control)
        return;
    if (pDX->m_bSaveAndValidate) {
        value = control->text();
        return;
    }
    // An equal short text is left alone, so the caret and selection stay.
    if (value.size() < 256 && control->text() == value)
        return;
    // A push never starts a handler.
    control->set_text(value, AllowCallback::No);
}

ControlModel* CDialog::GetDlgItem(int id) const
{
    // An unknown id gives nullptr, which makes DDX_Text do nothing.
    auto found = m_byId.find(id);
    return found == m_byId.end() ? nullptr : found->second;
}

CMenu* CDialog::GetSystemMenu(BOOL)
{
    return m_systemMenu.get();
}

void CDialog::SetIcon(HICON icon, BOOL big)
{
    (big ? m_bigIcon : m_smallIcon) = icon;
}

void CDialog::OnOK()
{
    // Control values are copied into the members before the dialog closes; UpdateData always
    // returns TRUE here, so nothing can stop it.
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

bool CDialog::DispatchEvent(Event&)
{
    return false;
}

void CDialog::Dispatch(Event& event)
{
    // An override that returns true consumes the event, and the defaults below are skipped.
    if (DispatchEvent(event))
        return;
    if (event.kind == EventKind::Command && event.code == BN_CLICKED) {
        if (event.id == IDOK)
            OnOK();
        else if (event.id == IDCANCEL)
            OnCancel();
    } else if (event.kind == EventKind::SysCommand) {
        DefaultSysCommand(event.sysCommand, event.lParam);
    }
}

void CDialog::OnControlCommand(int controlId, UINT code)
{
    if (!m_open)
        return;
    Event event;
    event.kind = EventKind::Command;
    event.id = controlId;
    event.code = code;
    Dispatch(event);
}

LRESULT CDialog::OnControlNotify(int controlId, NMHDR& header)
{
    if (!m_open)
        return 0;
    // Stays 0 unless a handler writes through event.result.
    LRESULT result = 0;
    Event event;
    event.kind = EventKind::Notify;
    event.id = controlId;
    event.code = header.code;
    event.header = &header;
    event.result = &result;
    Dispatch(event);
    return result;
}

void CDialog::PressEnter()
{
    // Enter clicks the focused button if there is one, otherwise the first DefaultButton,
    // otherwise it sends a plain IDOK click.
    if (auto* button = dynamic_cast<ButtonModel*>(GetDlgItem(m_focusId))) {
        button->UserClick();
        return;
    }
    for (const auto& control : m_controls) {
        if (control->kind() == ControlKind::DefaultButton) {
            static_cast<ButtonModel&>(*control).UserClick();
            return;
        }
    }
    OnControlCommand(IDOK, BN_CLICKED);
}

void CDialog::PressEscape()
{
    OnControlCommand(IDCANCEL, BN_CLICKED);
}

void CDialog::PressCloseBox()
{
    SystemCommand(SC_CLOSE);
}

void CDialog::SystemCommand(UINT id, LPARAM lParam)
{
    if (!m_open)
        return;
    Event event;
    event.kind = EventKind::SysCommand;
    event.sysCommand = id;
    event.lParam = lParam;
    Dispatch(event);
}

void CDialog::DefaultSysCommand(UINT id, LPARAM)
{
    // The low four bits are masked off, so SC_CLOSE | 2 still closes.
    switch (id & 0xFFF0) {
    case SC_CLOSE:
        // Closing is routed as an IDCANCEL click, so an override handling that command sees it
        // too.
        OnControlCommand(IDCANCEL, BN_CLICKED);
        break;
    case SC_MINIMIZE:
        m_iconic = true;
        break;
    case SC_RESTORE:
        m_iconic = false;
        break;
    default:
        break;
    }
}

void CDialog::Paint()
{
    Event event;
    event.kind = EventKind::Paint;
    DispatchEvent(event);
}

HICON CDialog::QueryDragIcon()
{
    Event event;
    event.kind = EventKind::QueryDragIcon;
    // A handler that claims the event supplies event.icon; otherwise the big icon from SetIcon is
    // used.
    return DispatchEvent(event) ? event.icon : m_bigIcon;
}

void CDialog::BeginWaitCursor()
{
    // Calls nest: only the outermost Begin and End change the cursor, so two Begins and one End
    // keep the wait cursor.
    if (m_waitDepth++ == 0) {
        if (Desktop* desktop = Desktop::Current())
            desktop->SetWaitCursor(true);
    }
}

void CDialog::EndWaitCursor()
{
    // An End without a matching Begin is ignored.
    if (m_waitDepth > 0 && --m_waitDepth == 0) {
        if (Desktop* desktop = Desktop::Current())
            desktop->SetWaitCursor(false);
    }
}

void CDialog::LockWindowUpdate(ListViewModel* list)
{
    // Only one list is locked at a time; passing null just unlocks the current one.
    UnlockWindowUpdate();
    m_lockedList = list;
    if (list)
        list->LockUpdates();
}

void CDialog::UnlockWindowUpdate()
{
    if (m_lockedList)
        m_lockedList->UnlockUpdates();
    m_lockedList = nullptr;
}

void CDialog::InvalidateRect(const RECT*, BOOL) {}

void CDialog::UpdateWindow() {}
