/*
 * Sets up the main dialog: the event table routes commands and notifications to the handlers, and
 * DoDataExchange ties members to controls. OnInitDialog builds the list columns and restores unit,
 * media, target, operation and source folder from the saved settings. The remaining handlers here
 * cover the system menu, the minimised icon and closing.
 */
#include "dialogs/PackingDlg.h"

#include "resources/ResourceIds.h"
#include "settings/SavedSettings.h"

namespace {
const EventEntry<CPackingDlg> kEventTable[] = {
    OnSysCommandEvent(&CPackingDlg::OnSysCommand),
    OnPaintEvent(&CPackingDlg::OnPaint),
    OnQueryDragIconEvent(&CPackingDlg::OnQueryDragIcon),
    OnClicked(IDOK, &CPackingDlg::OnOkCommand),
    OnClicked(IDCANCEL, &CPackingDlg::OnCancelCommand),
    OnClicked(IDC_BROWSE_SOURCE, &CPackingDlg::OnBrowseSource),
    OnClicked(IDC_SCAN, &CPackingDlg::OnScanFolder),
    OnClicked(IDC_RUN_PACKAGING, &CPackingDlg::OnRunPackaging),
    OnClicked(IDC_BROWSE_OUTPUT, &CPackingDlg::OnBrowseOutput),
    OnClicked(IDC_ADD_MEMO, &CPackingDlg::OnAddMemo),
    OnNotifyEvent(IDC_FILE_LIST, LVN_COLUMNCLICK, &CPackingDlg::OnColumnclickFileList),
    OnNotifyEvent(IDC_FILE_LIST, LVN_ITEMCHANGED, &CPackingDlg::OnItemchangedFileList),
    OnCommandEvent(IDC_UNIT, CBN_SELCHANGE, &CPackingDlg::OnSelchangeUnit),
    OnCommandEvent(IDC_MEDIA, CBN_SELCHANGE, &CPackingDlg::OnChangeTarget),
    OnCommandEvent(IDC_MEMO_LIST, LBN_SELCHANGE, &CPackingDlg::OnSelchangeMemo),
    OnClicked(IDC_EXIT, &CPackingDlg::OnExitButton),
    OnCommandEvent(IDC_TARGET, EN_CHANGE, &CPackingDlg::OnChangeTarget),
    OnCommandEvent(IDC_OPERATION, CBN_SELCHANGE, &CPackingDlg::OnSelchangeOperation),
    OnClicked(IDC_CLEAR_CHECKS, &CPackingDlg::OnClearChecks),
    OnClicked(IDC_ABOUT, &CPackingDlg::OnShowAbout),
    OnClicked(IDC_CHECK_HIGHLIGHTED, &CPackingDlg::OnCheckHighlighted),
    OnClicked(IDC_CLEAR_MEMOS, &CPackingDlg::OnClearMemos),
    OnClicked(IDC_AUTO_FILL, &CPackingDlg::OnAutoFill),
    OnClicked(IDC_PLAN_DISCS, &CPackingDlg::OnPlanDiscs),
};

} // namespace

CPackingDlg::CPackingDlg(CDialog* parent) : CDialog(IDD_PACKING_DIALOG, parent)
{
    // Without an application the icon comes from the resource provider; with neither, m_hIcon
    // stays nullptr.
    if (CWinApp* app = AfxGetApp())
        m_hIcon = app->LoadIcon(IDR_MAINFRAME);
    else if (const ResourceProvider* resources = AfxGetResources())
        m_hIcon = resources->LoadIcon(IDR_MAINFRAME);
}

CPackingDlg::~CPackingDlg() = default;

bool CPackingDlg::DispatchEvent(Event& event)
{
    return DispatchFromTable<CPackingDlg>(*this, kEventTable, event);
}

void CPackingDlg::DoDataExchange(CDataExchange* pDX)
{
    // The DDX_Text members move between box and member only on UpdateData: TRUE reads the boxes,
    // FALSE writes them.
    DDX_Text(pDX, IDC_SOURCE_FOLDER, m_strSourceFolder);
    DDX_Text(pDX, IDC_OUTPUT_FOLDER, m_strOutputFolder);
    DDX_Control(pDX, IDC_OPERATION, m_cbOperation);
    DDX_Control(pDX, IDC_FILE_LIST, m_listFiles);
    DDX_Text(pDX, IDC_TOTAL, m_strTotal);
    DDX_Control(pDX, IDC_MEDIA, m_cbMedia);
    DDX_Control(pDX, IDC_UNIT, m_cbUnit);
    DDX_Text(pDX, IDC_TARGET, m_strTarget);
    DDX_Control(pDX, IDC_DIFFERENCE, m_reDifference);
    DDX_Control(pDX, IDC_MEMO_LIST, m_lbMemos);
    DDX_Control(pDX, IDC_FILL_BAR, m_progress);
}

BOOL CPackingDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    if (CMenu* systemMenu = GetSystemMenu(FALSE)) {
        const ResourceProvider* resources = AfxGetResources();
        // The About item is added only when its string loads and is not empty.
        CString about = resources ? resources->LoadString(IDS_ABOUTBOX) : CString();
        if (!about.IsEmpty()) {
            systemMenu->AppendMenu(MF_SEPARATOR);
            systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
        }
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    SetupColumns();
    m_progress->SetRange(0, 100);

    const SavedSettings saved = LoadSavedSettings();
    m_cbUnit->SetCurSel(static_cast<int>(saved.unit));
    m_cbMedia->SetCurSel(static_cast<int>(saved.media));
    if (saved.target)
        m_strTarget = *saved.target;
    // The restored unit, disc kind and target are on the controls before RecalcCapacity runs. The
    // source folder is pushed by the second UpdateData and is not scanned at start.
    UpdateData(FALSE);
    RecalcCapacity();

    m_cbOperation->SetCurSel(static_cast<int>(saved.operation));
    if (saved.sourceFolder)
        m_strSourceFolder = *saved.sourceFolder;
    UpdateData(FALSE);
    return TRUE;
}

void CPackingDlg::OnOkCommand()
{
    // Enter never closes the dialog.
}

void CPackingDlg::OnCancelCommand()
{
    OnCancel();
}

void CPackingDlg::OnExitButton()
{
    OnOK();
}

void CPackingDlg::OnSysCommand(UINT id, LPARAM lParam)
{
    // The low four bits of a system command are the system's own, so they are masked off before
    // the match.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
    } else {
        DefaultSysCommand(id, lParam);
    }
}

POINT MinimisedIconPosition(int clientWidth, int clientHeight, int iconWidth, int iconHeight)
{
    // Adding 1 before halving rounds an odd gap up: client 37 and icon 32 give (5 + 1) / 2 = 3. A
    // client narrower than the icon, 30 against 32, gives -1 / 2 = 0, since division truncates
    // towards zero.
    return POINT { (clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2 };
}

void CPackingDlg::OnPaint()
{
    // Only a minimised window draws here: the icon, centred in the client area.
    if (!IsIconic())
        return;
    RECT client = GetClientRect();
    POINT at = MinimisedIconPosition(client.right - client.left, client.bottom - client.top,
                                     GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    DrawIconAt(at, m_hIcon);
}

HICON CPackingDlg::OnQueryDragIcon()
{
    return m_hIcon;
}

// The same About dialog as the system-menu item, shown modally.
void CPackingDlg::OnShowAbout()
{
    CAboutDlg about;
    about.DoModal();
}
