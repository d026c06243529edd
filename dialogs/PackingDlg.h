#pragma once
// The main dialog: every piece of the program's state for the life of the window.
#include <array>

#include "platform/framework/WinApp.h"
#include "platform/text/CStringList.h"

inline constexpr int kMaxMemos = 20;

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
    int AddFileRow(const char* path);
    void BrowseForFolder(CString& destination);
    void RenumberRows();
    static int CompareRows(LPARAM key1, LPARAM key2, LPARAM dialog);
    void RecalcCapacity();
    bool PrepareOutputFolder(const char* refusalText, CString& prepared);
    void MoveCheckedFiles();
    void CopyCheckedFiles();
    void ExportCsv();
    void ExportText();

    // Read-only views for the driver and tests.
    const CString& source_folder() const { return m_strSourceFolder; }
    const CString& output_folder() const { return m_strOutputFolder; }
    long long total_kb() const { return m_nTotalKB; }
    long long target_kb() const { return m_nTargetKB; }
    int memo_count() const { return m_nMemoCount; }
    const CStringList& memo_slot(int index) const { return m_memoSlots.at(static_cast<std::size_t>(index)); }
    int sort_column() const { return m_nSortColumn; }
    int sort_toggle() const { return m_bSortToggle; }

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    bool DispatchEvent(Event& event) override;

private:
    void TransferCheckedFiles(UINT function, const char* progressTitle, const char* refusalText,
                              const char* doneFormat, const char* noneText);
    void ExportList(const char* fileName, const char* extension, const char* filter, const char* separator,
                    const char* successFormat);
    void ApplyChecks(const std::vector<char>& wanted);
    struct DiscCandidates;
    bool CollectDiscCandidates(DiscCandidates& candidates, bool checkedRowsArePinned);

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
    int m_nSortColumn = 1;
    int m_bSortToggle = 0;
    int m_nMemoCount = 0;
    std::array<CStringList, kMaxMemos> m_memoSlots;
    CListBox m_lbMemos;
    CProgressCtrl m_progress;
};

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(CDialog* parent = nullptr);
    void OnOpenManual();
    void OnOpenDonationNote();
    void OnOkButton();

protected:
    bool DispatchEvent(Event& event) override;
};

// Where the icon of a minimised window is drawn: centred, rounding as the
// signed division of the drawing code does.
POINT MinimisedIconPosition(int clientWidth, int clientHeight, int iconWidth, int iconHeight);

// Where the program's documents are found: beside the executable, then in
// the installed data folder; the bare name when neither has it.
CString FindProgramDocument(const CString& relativePath);
