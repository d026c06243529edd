// The main dialog's file list: columns, the folder scan and the row order.
#include <cstdint>
#include <utility>
#include <vector>

#include "catalogue/FileCells.h"
#include "catalogue/FolderScan.h"
#include "dialogs/PackingDlg.h"
#include "platform/desktop/BusyFeed.h"
#include "platform/desktop/Desktop.h"
#include "settings/SavedSettings.h"

void CPackingDlg::SetupColumns()
{
    m_listFiles->InsertColumn(kColumnName, "ファイル名", LVCFMT_LEFT, 360);
    m_listFiles->InsertColumn(kColumnKB, "サイズ[KB]", LVCFMT_RIGHT, 0);
    m_listFiles->InsertColumn(kColumnMB, "サイズ[MB]", LVCFMT_RIGHT, 0);
    m_listFiles->InsertColumn(kColumnGB, "サイズ[GB]", LVCFMT_RIGHT, 0);
    m_listFiles->InsertColumn(kColumnDate, "作成日時", LVCFMT_LEFT, 120);
    m_listFiles->InsertColumn(kColumnPath, "ファイル名（フルパス）", LVCFMT_LEFT, 0);
    m_listFiles->SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
}

void CPackingDlg::OnBrowseSource()
{
    BrowseForFolder(m_strSourceFolder);
    UpdateData(FALSE);
}

void CPackingDlg::OnScanFolder()
{
    UpdateData(TRUE);
    m_memos.Clear();
    m_planSnapshot.Clear();
    m_lbMemos->ResetContent();
    FillFileList();
    m_strOutputFolder = ProposedOutputFolder(m_strSourceFolder, CTime::GetCurrentTime());
    UpdateData(FALSE);
    // An empty result raises no row notification; bring the meter up to date.
    if (m_listFiles->GetItemCount() == 0)
        RecalcCapacity();
    SaveSourceFolder(m_strSourceFolder);
}

void CPackingDlg::FillFileList()
{
    BeginWaitCursor();
    m_listFiles->DeleteAllItems();
    m_checkedSize.Reset();
    LockWindowUpdate(m_listFiles.model());

    // The folder is read on a worker while the rows of what it has read so far
    // go into the list here.
    struct Entry {
        CString path;
        FileLook look;
    };
    BusyFeed<Entry>(
        [folder = m_strSourceFolder](const std::function<void(Entry &&)>& put) {
            ForEachFolderEntry(folder, [&put](const CString& path, const FileLook& look) { put(Entry{path, look}); });
        },
        [this](Entry& entry) {
            AddFileRow(entry.path, entry.look);
            Desktop::StillBusy();
        });

    m_sortOrder = SortOrder {};
    SortRows();

    UnlockWindowUpdate();
    InvalidateRect(nullptr, FALSE);
    UpdateWindow();
    EndWaitCursor();
}

int CPackingDlg::AddFileRow(const char* path, const FileLook& look)
{
    std::optional<FileRowCells> cells = ReadFileRow(path, look);
    if (!cells)
        return 0;
    // The row is inserted unchecked, so writing its size cells moves no total.
    const int row = m_listFiles->InsertItem(0, cells->name);
    m_listFiles->SetItemText(row, kColumnKB, cells->kb);
    m_listFiles->SetItemText(row, kColumnMB, cells->mb);
    m_listFiles->SetItemText(row, kColumnGB, cells->gb);
    m_listFiles->SetItemText(row, kColumnDate, cells->date);
    m_listFiles->SetItemText(row, kColumnPath, cells->path);
    return 1;
}

void CPackingDlg::BrowseForFolder(CString& destination)
{
    IMalloc* allocator = nullptr;
    if (SHGetMalloc(&allocator) != S_OK || !allocator)
        return;
    BROWSEINFOA info;
    info.hwndOwner = this;
    info.lpszTitle = "フォルダを選択してください";
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT | BIF_BROWSEFORCOMPUTER;
    // A pick without a file-system path brings the picker back.
    while (LPITEMIDLIST item = SHBrowseForFolderA(&info)) {
        CString path;
        BOOL found = SHGetPathFromIDListA(item, path);
        allocator->Free(item);
        if (found) {
            destination = path;
            break;
        }
    }
    allocator->Release();
}

void CPackingDlg::RenumberRows()
{
    for (int row = 0; row < m_listFiles->GetItemCount(); ++row)
        m_listFiles->SetItemData(row, row);
}

// The keys are the rows' places when the sort began (RenumberRows), which
// index the cells read for this sort.
int CPackingDlg::CompareRows(LPARAM key1, LPARAM key2, LPARAM dialog)
{
    return reinterpret_cast<const CPackingDlg*>(dialog)->m_sortKeys.Compare(key1, key2);
}

void CPackingDlg::SortRows()
{
    RenumberRows();
    const int column = m_sortOrder.column;
    const int rows = m_listFiles->GetItemCount();
    // Each row's cell is read once here instead of twice per comparison. The
    // reading and ranking change nothing the window draws from, so they run
    // aside while it paints; the rows move here, after.
    auto ranked = Desktop::BusyWith([this, column, rows] {
        SortKeys keys(m_sortOrder, rows, [this, column](int row) { return m_listFiles->ItemView(row, column); });
        std::vector<std::uint32_t> places = keys.Places();
        return std::make_pair(std::move(keys), std::move(places));
    });
    m_sortKeys = std::move(ranked.first);
    if (!m_listFiles->SortItemsByPlace(ranked.second))
        m_listFiles->SortItems(&CPackingDlg::CompareRows, reinterpret_cast<LPARAM>(this));
    m_sortKeys = SortKeys();
}

void CPackingDlg::OnColumnclickFileList(NMHDR* header, LRESULT* result)
{
    m_sortOrder.ClickHeader(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
    BeginWaitCursor();
    SortRows();
    EndWaitCursor();
    *result = 0;
}
