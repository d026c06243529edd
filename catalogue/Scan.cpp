/*
 * Fills the main dialog's file list from the source folder. A scan turns each file of the folder
 * into a row and sorts the rows by KB, small sizes first. It then proposes an output folder and
 * stores the source folder in the settings.
 */
#include "catalogue/FileCells.h"
#include "dialogs/PackingDlg.h"
#include "platform/system/FileApi.h"
#include "platform/system/Time.h"
#include "platform/text/CodePage.h"
#include "resources/ResourceIds.h"
#include "settings/RegistryKey.h"

void CPackingDlg::SetupColumns()
{
    m_listFiles->InsertColumn(kColumnName, "ファイル名", LVCFMT_LEFT, 360);
    // The KB, MB, GB and full-path columns start with width 0, so only the name and the date show.
    m_listFiles->InsertColumn(kColumnKB, "サイズ[KB]", LVCFMT_RIGHT, 0);
    m_listFiles->InsertColumn(kColumnMB, "サイズ[MB]", LVCFMT_RIGHT, 0);
    m_listFiles->InsertColumn(kColumnGB, "サイズ[GB]", LVCFMT_RIGHT, 0);
    m_listFiles->InsertColumn(kColumnDate, "作成日時", LVCFMT_LEFT, 120);
    m_listFiles->InsertColumn(kColumnPath, "ファイル名（フルパス）", LVCFMT_LEFT, 0);
    m_listFiles->SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    // The meter's total is the sum of the KB cells of the checked rows.
    m_listFiles->SetCheckedSumColumn(kColumnKB);
}

void CPackingDlg::OnBrowseSource()
{
    BrowseForFolder(m_strSourceFolder);
    UpdateData(FALSE);
}

void CPackingDlg::OnScanFolder()
{
    // The typed source folder is read into the member before the scan uses it.
    UpdateData(TRUE);
    m_nMemoCount = 0;
    m_lbMemos->ResetContent();
    FillFileList();
    // The same name ProposedOutputFolder builds, taken from the time of this scan.
    m_strOutputFolder = WithFolderSeparator(m_strSourceFolder) + CTime::GetCurrentTime().Format("pack%y%m%d%H%M%S");
    UpdateData(FALSE);
    // An empty result raises no row notification; bring the meter up to date.
    if (m_listFiles->GetItemCount() == 0)
        RecalcCapacity();
    CRegistryKey settings(kSettingsKey);
    settings.CreateKey(kHiveCurrentUser);
    settings.WriteString(kHiveCurrentUser, kValueSourceFolder, m_strSourceFolder);
}

void CPackingDlg::FillFileList()
{
    BeginWaitCursor();
    m_listFiles->DeleteAllItems();
    // Redraws of the list are held back while rows go in, until UnlockWindowUpdate.
    LockWindowUpdate(m_listFiles.model());

    CString pattern = WithFolderSeparator(m_strSourceFolder) + "*";
    CFileFind finder;
    if (finder.FindFile(pattern)) {
        while (finder.FindNextFile())
            AddFileRow(finder.GetFilePath());
        // As in ForEachFolderEntry, the last entry is still to be added when the loop ends.
        AddFileRow(finder.GetFilePath());
    }
    finder.Close();

    // Every scan starts from the KB column with toggle 0, small sizes first, whatever order was
    // chosen before.
    m_bSortToggle = 0;
    m_nSortColumn = kColumnKB;
    RenumberRows();
    m_listFiles->SortItems(&CPackingDlg::CompareRows, reinterpret_cast<LPARAM>(this));

    UnlockWindowUpdate();
    InvalidateRect(nullptr, FALSE);
    UpdateWindow();
    EndWaitCursor();
}

int CPackingDlg::AddFileRow(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    // Folders, unreadable entries and FIFOs, sockets or devices are no files for a disc.
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
        return 0;
    CString date;
    std::int64_t size = GetFileSizeAndDate(path, date);
    // Each row goes in at index 0, and the later sort decides the order; an unreadable size of -1
    // shows as "1" in KB and MB.
    int row = m_listFiles->InsertItem(0, NameCell(path));
    m_listFiles->SetItemText(row, kColumnKB, KbCell(size));
    m_listFiles->SetItemText(row, kColumnMB, MbCell(size));
    m_listFiles->SetItemText(row, kColumnGB, GbCell(size));
    m_listFiles->SetItemText(row, kColumnDate, date);
    m_listFiles->SetItemText(row, kColumnPath, path);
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
        // The path has already been copied out, so the item list is freed before the test.
        allocator->Free(item);
        if (found) {
            destination = path;
            break;
        }
    }
    // A cancelled picker returns null and ends the loop with the destination unchanged.
    allocator->Release();
}
