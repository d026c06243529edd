/*
 * Runs the packaging dialog's final command once an operation, listed files and an output folder
 * are all present. It either moves or copies each checked file into the output folder through the
 * shell, or writes the checked paths to a CSV or text file. Every branch first passes through
 * PrepareOutputFolder, which may offer to create the folder and stops the command if the user
 * declines. Only the path column of checked rows feeds the work.
 */
#include "catalogue/FileCells.h"
#include "dialogs/PackingDlg.h"
#include "platform/fileop/ShellFileOperation.h"
#include "platform/system/FileApi.h"
#include "platform/system/SafeFileWriter.h"
#include "platform/text/CodePage.h"
#include "settings/RegistryKey.h"

namespace {
// Shown when the user declines to create a missing output folder; the CSV and text exports reuse
// the copy text.
constexpr const char* kRefusalMove = "出力先フォルダが無いため、ファイルの移動が行えませんでした";
constexpr const char* kRefusalCopy = "出力先フォルダが無いため、ファイルのコピーが行えませんでした";

// A shell path list: the path and the two NULs that end the list.
std::string PathList(const CString& path)
{
    std::string list = path.str();
    list.push_back('\0');
    list.push_back('\0');
    return list;
}
} // namespace

void CPackingDlg::OnRunPackaging()
{
    // Pulls the controls' values into the members first, so m_strOutputFolder below holds what is
    // typed now.
    UpdateData(TRUE);
    const int operation = m_cbOperation->GetCurSel();
    if (operation < 0) {
        AfxMessageBox("どのように処理するか選択してください", MB_OK);
        return;
    }
    if (m_listFiles->GetItemCount() == 0) {
        AfxMessageBox("まずは手順（２）までを行ってください", MB_OK);
        return;
    }
    if (m_strOutputFolder.GetLength() == 0) {
        AfxMessageBox("出力先のフォルダを選択してください", MB_OK);
        return;
    }
    // Indices 0 to 2 pick move, copy and CSV; 3 and any higher index fall to the text export.
    switch (operation) {
    case 0:
        MoveCheckedFiles();
        break;
    case 1:
        CopyCheckedFiles();
        break;
    case 2:
        ExportCsv();
        break;
    default:
        ExportText();
        break;
    }
}

void CPackingDlg::OnSelchangeOperation()
{
    CRegistryKey settings(kSettingsKey);
    // The chosen index is stored under the current user's settings key on every selection change.
    settings.WriteDword(kHiveCurrentUser, kValueOperation, static_cast<DWORD>(m_cbOperation->GetCurSel()));
}

void CPackingDlg::OnBrowseOutput()
{
    BrowseForFolder(m_strOutputFolder);
    // Pushes the browsed folder back into the edit control.
    UpdateData(FALSE);
}

bool CPackingDlg::PrepareOutputFolder(const char* refusalText, CString& prepared)
{
    // prepared is written only on success and already ends with the separator, so file names can
    // be appended directly.
    CString folder = WithFolderSeparator(m_strOutputFolder);
    if (GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES) {
        if (AfxMessageBox("指定されたフォルダは存在しません。作成しますか？", MB_YESNO) != IDYES) {
            AfxMessageBox(refusalText, MB_OK);
            return false;
        }
        MakeSureDirectoryPathExists(folder);
    }
    prepared = folder;
    return true;
}

void CPackingDlg::MoveCheckedFiles()
{
    TransferCheckedFiles(FO_MOVE, "選択されたファイルを移動しています...", kRefusalMove,
                         "%d個のファイルを移動しました", "ファイルの移動が行えませんでした");
}

void CPackingDlg::CopyCheckedFiles()
{
    TransferCheckedFiles(FO_COPY, "選択されたファイルをコピーしています...", kRefusalCopy,
                         "%d個のファイルをコピーしました", "ファイルのコピーが行えませんでした");
}

void CPackingDlg::TransferCheckedFiles(UINT function, const char* progressTitle, const char* refusalText,
                                       const char* doneFormat, const char* noneText)
{
    CString prepared;
    if (!PrepareOutputFolder(refusalText, prepared))
        return;
    const int rows = m_listFiles->GetItemCount();
    // Whole paths, however long: a path cut to a fixed buffer could name another file.
    const std::string to = PathList(prepared);
    // One operation block serves every file and only pFrom changes per row; pTo points into to,
    // which must outlive the loop.
    SHFILEOPSTRUCTA operation {};
    operation.hwnd = this;
    operation.wFunc = function;
    operation.pTo = to.c_str();
    operation.fFlags = FOF_ALLOWUNDO;
    operation.lpszProgressTitle = progressTitle;
    int succeeded = 0;
    // Each checked file gets its own SHFileOperationA call, so succeeded counts files: with three
    // checked and one failing, the message reports 2.
    for (int row = 0; row < rows; ++row) {
        if (!m_listFiles->GetCheck(row))
            continue;
        const std::string from = PathList(m_listFiles->ItemText(row, kColumnPath));
        operation.pFrom = from.c_str();
        if (SHFileOperationA(&operation) == 0)
            ++succeeded;
    }
    // Zero successes, including the case of no checked rows, shows noneText instead of a count.
    if (succeeded > 0) {
        CString done;
        done.Format(doneFormat, succeeded);
        AfxMessageBox(done, MB_OK);
    } else {
        AfxMessageBox(noneText, MB_OK);
    }
}

void CPackingDlg::ExportCsv()
{
    ExportList("package.csv", "csv", "CSVファイル(カンマ区切り)|*.csv||", ",",
               "ファイル名 %s でCSVファイルを作成しました。");
}

void CPackingDlg::ExportText()
{
    // The list's lines end with CR LF, as text mode writes them on Windows.
    ExportList("package.txt", "txt", "テキストファイル|*.txt||", "\r\n",
               "ファイル名 %s でテキストファイルを作成しました。");
}

void CPackingDlg::ExportList(const char* fileName, const char* extension, const char* filter, const char* separator,
                             const char* successFormat)
{
    CString prepared;
    if (!PrepareOutputFolder(kRefusalCopy, prepared))
        return;
    // The save dialog opens on the prepared folder with the default file name and asks before
    // replacing an existing file.
    CFileDialog dialog(FALSE, extension, prepared + fileName, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter,
                       nullptr, 76);
    if (dialog.DoModal() != IDOK)
        return;
    const CString path = dialog.GetPathName();
    SafeFileWriter list;
    if (!list.Open(path)) {
        AfxMessageBox("ファイルの作成に失敗しました", MB_OK);
        return;
    }
    bool written = true;
    const int rows = m_listFiles->GetItemCount();
    // The loop stops at the first failed write. Every path, the last included, is followed by the
    // separator, so a CSV of two files reads a,b, with a trailing comma.
    for (int row = 0; row < rows && written; ++row) {
        if (!m_listFiles->GetCheck(row))
            continue;
        written = list.Write(m_listFiles->ItemText(row, kColumnPath)) && list.Write(CString(separator));
    }
    // A full disk or a failed flush is a failure, never a success.
    if (!written || !list.Commit()) {
        // A failed write and a failed commit end the same way: the writer is abandoned and one
        // error message is shown.
        list.Abandon();
        AfxMessageBox("ファイルの作成に失敗しました", MB_OK);
        return;
    }
    CString done;
    done.Format(successFormat, dialog.GetPathName());
    AfxMessageBox(done, MB_OK);
}
