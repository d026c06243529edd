// The main dialog's final command: the output folder, move and copy, list export.
#include "catalogue/FileCells.h"
#include "dialogs/PackingDlg.h"
#include "packaging/FileTransfer.h"
#include "packaging/ImageExport.h"
#include "packaging/ListExport.h"
#include "packaging/OutputFolder.h"
#include "platform/desktop/Desktop.h"
#include "settings/SavedSettings.h"

void CPackingDlg::OnRunPackaging()
{
    UpdateData(TRUE);
    const int operation = m_cbOperation->GetCurSel();
    // Any refusal comes before any work. It is given the operation index, the row count and the
    // output folder.
    if (const char* refusal = PackagingRefusal(operation, m_listFiles->GetItemCount(), m_strOutputFolder)) {
        AfxMessageBox(refusal, MB_OK);
        return;
    }
    // The combo index is mapped to an operation. A value with no case below does nothing.
    switch (OperationAt(operation)) {
    case PackagingOperation::Move:
        MoveCheckedFiles();
        break;
    case PackagingOperation::Copy:
        CopyCheckedFiles();
        break;
    case PackagingOperation::ExportCsv:
        ExportCsv();
        break;
    case PackagingOperation::ExportText:
        ExportText();
        break;
    case PackagingOperation::MasterImage:
        ExportIsoImage();
        break;
    case PackagingOperation::MemoImages:
        ExportMemoImages();
        break;
    case PackagingOperation::MemoFolders:
        CopyMemoFolders();
        break;
    }
}

void CPackingDlg::OnSelchangeOperation()
{
    // The choice is saved on every change, before any run.
    SaveOperation(m_cbOperation->GetCurSel());
}

void CPackingDlg::OnBrowseOutput()
{
    BrowseForFolder(m_strOutputFolder);
    UpdateData(FALSE);
}

// Returns false after showing refusalText when the user declines to create a missing folder.
// prepared is set only on success.
bool CPackingDlg::PrepareOutputFolder(const char* refusalText, CString& prepared)
{
    const CString folder = OutputFolderPath(m_strOutputFolder);
    if (!OutputFolderExists(folder)) {
        if (AfxMessageBox(kCreateFolderQuestion, MB_YESNO) != IDYES) {
            AfxMessageBox(refusalText, MB_OK);
            return false;
        }
        CreateOutputFolder(folder);
    }
    prepared = folder;
    return true;
}

void CPackingDlg::MoveCheckedFiles()
{
    TransferCheckedFiles(PackagingOperation::Move);
}

void CPackingDlg::CopyCheckedFiles()
{
    TransferCheckedFiles(PackagingOperation::Copy);
}

void CPackingDlg::TransferCheckedFiles(PackagingOperation transfer)
{
    const TransferTexts& texts = TextsFor(transfer);
    CString prepared;
    if (!PrepareOutputFolder(texts.refusal, prepared))
        return;
    BeginWaitCursor();
    // Paths come in row order, checked rows only.
    const std::vector<CString> paths = CheckedCells(kColumnPath);
    // The job's total reads every file's size from the disk.
    const FileJobRequest request =
        Desktop::BusyWith([&paths, transfer] { return TransferJobRequest(transfer, paths); });
    EndWaitCursor();
    TransferResult result;
    AfxRunFileJob(request, [&](FileJob& job) { result = TransferFiles(transfer, paths, prepared, this, job); });
    // A stop reports how many files were done. Otherwise a count above zero gives the done
    // message, and zero gives noneText.
    if (result.stopped) {
        CString stopped;
        stopped.Format(texts.stoppedFormat, result.done);
        AfxMessageBox(stopped, MB_OK);
    } else if (result.done > 0) {
        CString done;
        done.Format(texts.doneFormat, result.done);
        AfxMessageBox(done, MB_OK);
    } else {
        AfxMessageBox(texts.noneText, MB_OK);
    }
}

void CPackingDlg::ExportCsv()
{
    ExportList(PackagingOperation::ExportCsv);
}

void CPackingDlg::ExportText()
{
    ExportList(PackagingOperation::ExportText);
}

void CPackingDlg::ExportList(PackagingOperation export_)
{
    const ListFormat& format = ListFormatFor(export_);
    CString prepared;
    // A missing folder that is not created is refused with the copy's words.
    if (!PrepareOutputFolder(TextsFor(PackagingOperation::Copy).refusal, prepared))
        return;
    CFileDialog dialog(FALSE, format.extension, prepared + format.fileName, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       format.filter, nullptr, 76);
    if (dialog.DoModal() != IDOK)
        return;
    BeginWaitCursor();
    // The paths are read only after the save dialog is accepted, so a cancel costs no read.
    const std::vector<CString> paths = CheckedCells(kColumnPath);
    EndWaitCursor();
    ListWritten written = ListWritten::Failed;
    AfxRunFileJob(ListJobRequest(paths, format.separator),
                  [&](FileJob& job) { written = WriteList(dialog.GetPathName(), paths, format.separator, job); });
    if (written == ListWritten::Stopped) {
        AfxMessageBox(kListStoppedText, MB_OK);
        return;
    }
    if (written == ListWritten::Failed) {
        AfxMessageBox(kListFailedText, MB_OK);
        return;
    }
    CString done;
    done.Format(format.successFormat, dialog.GetPathName());
    AfxMessageBox(done, MB_OK);
}

void CPackingDlg::ExportIsoImage()
{
    const ImageFormat& format = ImageFormatFor();
    CString prepared;
    if (!PrepareOutputFolder(TextsFor(PackagingOperation::Copy).refusal, prepared))
        return;
    CFileDialog dialog(FALSE, format.extension, prepared + format.fileName, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       format.filter, nullptr, 76);
    if (dialog.DoModal() != IDOK)
        return;
    // One job window for the image: its bytes as one file, with キャンセル.
    BeginWaitCursor();
    const std::vector<CString> paths = CheckedCells(kColumnPath);
    // The image is about as large as its files' bytes, read from the disk.
    FileJobRequest request =
        Desktop::BusyWith([&paths] { return TransferJobRequest(PackagingOperation::Copy, paths); });
    EndWaitCursor();
    // The copy request supplies the byte total. Setting one file makes the progress show the image
    // as a single file of those bytes.
    request.title = format.progressTitle;
    request.totalFiles = 1;
    ImageExportResult written;
    AfxRunFileJob(request, [&](FileJob& job) {
        // If the job refuses to start the file, the result is reported as cancelled and nothing is
        // written.
        if (!job.StartFile(dialog.GetPathName().str(), request.totalBytes)) {
            written.outcome = ImageExportOutcome::Cancelled;
            return;
        }
        written = WriteImage(dialog.GetPathName(), paths,
                             [&job](std::uint64_t done, std::uint64_t) { return job.FileProgress(done); });
        job.FinishFile();
    });
    if (written.outcome == ImageExportOutcome::Cancelled) {
        AfxMessageBox(format.cancelledText, MB_OK);
        return;
    }
    if (written.outcome != ImageExportOutcome::Written) {
        CString failed = format.failedText;
        if (!written.reason.IsEmpty())
            failed += "\n" + written.reason;
        AfxMessageBox(failed, MB_OK);
        return;
    }
    CString done;
    done.Format(format.successFormat, dialog.GetPathName());
    AfxMessageBox(done, MB_OK);
}
