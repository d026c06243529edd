// The main dialog's file list: columns, the folder scan and the row order.
#include "catalogue/FileCells.h"
#include "catalogue/FolderScan.h"
#include "dialogs/PackingDlg.h"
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

    ForEachFolderEntry(m_strSourceFolder, [this](const CString& path) {
        AddFileRow(path);
        Desktop::StillBusy();
    });

    m_sortOrder = SortOrder {};
    RenumberRows();
    m_listFiles->SortItems(&CPackingDlg::CompareRows, reinterpret_cast<LPARAM>(this));

    UnlockWindowUpdate();
    InvalidateRect(nullptr, FALSE);
    UpdateWindow();
    EndWaitCursor();
}

int CPackingDlg::AddFileRow(const char* path)
{
    std::optional<FileRowCells> cells = ReadFileRow(path);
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

int CPackingDlg::CompareRows(LPARAM key1, LPARAM key2, LPARAM dialog)
{
    const auto* self = reinterpret_cast<const CPackingDlg*>(dialog);
    const int column = self->m_sortOrder.column;
    return self->m_sortOrder.Compare(self->m_listFiles->ItemText(static_cast<int>(key1), column),
                                     self->m_listFiles->ItemText(static_cast<int>(key2), column));
}

void CPackingDlg::OnColumnclickFileList(NMHDR* header, LRESULT* result)
{
    m_sortOrder.ClickHeader(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
    RenumberRows();
    m_listFiles->SortItems(&CPackingDlg::CompareRows, reinterpret_cast<LPARAM>(this));
    *result = 0;
}
