#pragma once
// The main dialog: its controls, its handlers and the state that lives as
// long as the window. Each handler reads the controls, asks the feature
// cores, and writes the controls.
#include <vector>

#include "capacity/CheckedSizeTally.h"
#include "capacity/MemoBook.h"
#include "catalogue/Ordering.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/Documents.h"
#include "packaging/PackagingOperation.h"
#include "packaging/PlanSnapshot.h"
#include "platform/framework/WinApp.h"

struct DiscCandidates;
struct FileLook;

class CPackingDlg : public CDialog {
public:
    explicit CPackingDlg(CDialog* parent = nullptr);
    ~CPackingDlg() override;

    // Handlers, bound by the event table.
    void OnSysCommand(UINT id, LPARAM lParam);
    void OnPaint();
    HICON OnQueryDragIcon();
    void OnOkCommand();
    void OnCancelCommand();
    void OnBrowseSource();
    void OnScanFolder();
    void OnRunPackaging();
    void OnBrowseOutput();
    void OnAddMemo();
    void OnColumnclickFileList(NMHDR* header, LRESULT* result);
    void OnItemchangedFileList(NMHDR* header, LRESULT* result);
    void OnSelchangeUnit();
    void OnChangeTarget();
    void OnSelchangeMemo();
    void OnExitButton();
    void OnSelchangeOperation();
    void OnClearChecks();
    void OnShowAbout();
    void OnCheckHighlighted();
    void OnClearMemos();
    void OnAutoFill();
    void OnPlanDiscs();

    // Operations.
    void SetupColumns();
    void FillFileList();
    int AddFileRow(const char* path, const FileLook& look);
    void BrowseForFolder(CString& destination);
    void RenumberRows();
    static int CompareRows(LPARAM key1, LPARAM key2, LPARAM dialog);
    void RecalcCapacity();
    bool PrepareOutputFolder(const char* refusalText, CString& prepared);
    void MoveCheckedFiles();
    void CopyCheckedFiles();
    void ExportCsv();
    void ExportText();
    void ExportIsoImage();
    void ExportMemoImages();
    void CopyMemoFolders();

    // Read-only views for the driver and tests.
    const CString& source_folder() const { return m_strSourceFolder; }
    const CString& output_folder() const { return m_strOutputFolder; }
    long long total_kb() const { return m_nTotalKB; }
    long long target_kb() const { return m_nTargetKB; }
    int memo_count() const { return m_memos.count(); }
    const CStringList& memo_slot(int index) const { return m_memos.names(index); }
    int sort_column() const { return m_sortOrder.column; }
    int sort_toggle() const { return m_sortOrder.toggle; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    bool DispatchEvent(Event& event) override;

private:
    void TransferCheckedFiles(PackagingOperation transfer);
    void ExportList(PackagingOperation export_);
    std::vector<CString> CheckedCells(int column) const;
    void SortRows();
    void ApplyChecks(const std::vector<char>& wanted);
    // The refusal to show when there is nothing to choose from, else nullptr.
    const char* CollectDiscCandidates(DiscCandidates& candidates, bool checkedRowsArePinned);
    std::vector<std::vector<CString>> MemoPaths() const;
    bool ReadyForDiscSet(std::vector<std::vector<CString>>& discs);

    HICON m_hIcon = nullptr;
    CString m_strSourceFolder;
    // Sizes and totals in KB are 64-bit, so a large selection never wraps.
    long long m_nTotalKB = 0;
    long long m_nTargetKB = 0;
    CString m_strOutputFolder;
    CComboBox m_cbOperation;
    CListCtrl m_listFiles;
    CString m_strTotal;
    CComboBox m_cbMedia;
    CComboBox m_cbUnit;
    CString m_strTarget;
    CRichEditCtrl m_reDifference;
    SortOrder m_sortOrder;
    // The sort column's keys, held only while a sort runs.
    SortKeys m_sortKeys;
    MemoBook m_memos;
    // The planned files as the plan saw them; empty when the memos are not a plan's.
    PlanSnapshot m_planSnapshot;
    CheckedSizeTally m_checkedSize;
    MeterRuns m_meterRuns;
    CListBox m_lbMemos;
    CProgressCtrl m_progress;
};

// Where the icon of a minimised window is drawn: centred, rounding as the
// signed division of the drawing code does.
POINT MinimisedIconPosition(int clientWidth, int clientHeight, int iconWidth, int iconHeight);
