// The main dialog's operations that write every memo as a disc of its own.
#include "capacity/AutoFill.h"
#include "capacity/DiscCandidates.h"
#include "catalogue/FileCells.h"
#include "dialogs/PackingDlg.h"
#include "packaging/DiscSetExport.h"
#include "packaging/OutputFolder.h"
#include "platform/desktop/Desktop.h"

namespace {
constexpr const char* kNoMemoText =
    "メモがありません。「振り分け」を使うか、「メモ追加」でメモを作ってから実行してください。";
constexpr const char* kPlanChangedText =
    "振り分けの後で変更されたファイルがあります。何も書き込んでいません。もう一度「振り分け」を行ってください。\n";
// %s takes the disc's image file name.
constexpr const char* kUnfitFormat = "%s に入るファイルがディスクの容量を超えるか、読めないファイルがあります。"
                                     "何も書き込んでいません。";
constexpr const char* kReplaceImagesQuestion = "出力先フォルダに同じ名前のイメージがあります。置き換えますか？";
constexpr const char* kImagesTitle = "メモごとにISOイメージを作成しています...";
// This and the other image formats take one number, the discs done. The folder formats take the
// discs and then the files.
constexpr const char* kImagesDoneFormat = "%d枚分のISOイメージを作成しました。";
constexpr const char* kImagesStoppedFormat =
    "%d枚分のISOイメージを作成したところで中止しました。作成途中のイメージは残っていません。";
constexpr const char* kImagesFailedFormat = "%d枚分のISOイメージを作成したところで失敗しました。";
constexpr const char* kFoldersTitle = "メモごとにファイルをコピーしています...";
constexpr const char* kFoldersDoneFormat = "%d枚分、%d個のファイルをコピーしました。";
constexpr const char* kFoldersStoppedFormat = "%d枚分、%d個のファイルをコピーしたところで中止しました。";
constexpr const char* kFoldersFailedFormat = "%d枚分、%d個のファイルをコピーしたところで失敗しました。";

// withFiles must match the format's count of %d fields. The reason comes next, then each result
// line, each on a line of its own.
CString Report(const char* format, const DiscSetResult& result, bool withFiles)
{
    CString text;
    if (withFiles)
        text.Format(format, result.discsDone, result.filesDone);
    else
        text.Format(format, result.discsDone);
    if (!result.reason.IsEmpty())
        text += "\n" + result.reason;
    for (const CString& line : result.lines)
        text += "\n" + line;
    return text;
}
} // namespace

// Gives one path list per memo, in memo order, with each list in row order. A row whose name is in
// the memo adds its path, so rows that share a name are all included. The cost grows as memos
// times rows.
std::vector<std::vector<CString>> CPackingDlg::MemoPaths() const
{
    std::vector<std::vector<CString>> discs;
    const int rows = m_listFiles->GetItemCount();
    for (int memo = 0; memo < m_memos.count(); ++memo) {
        const CStringList& names = m_memos.names(memo);
        std::vector<CString>& paths = discs.emplace_back();
        for (int row = 0; row < rows; ++row) {
            if (names.Find(m_listFiles->ItemText(row, kColumnName)))
                paths.push_back(m_listFiles->ItemText(row, kColumnPath));
            Desktop::StillBusy();
        }
    }
    return discs;
}

// On success, discs holds each memo's paths. A refusal has already been shown to the user.
bool CPackingDlg::ReadyForDiscSet(std::vector<std::vector<CString>>& discs)
{
    if (m_memos.count() == 0) {
        AfxMessageBox(kNoMemoText, MB_OK);
        return false;
    }
    BeginWaitCursor();
    discs = MemoPaths();
    // Each planned file is looked at on the disk again.
    const std::optional<CString> changed = Desktop::BusyWith([this, &discs]() -> std::optional<CString> {
        for (const std::vector<CString>& disc : discs) {
            // The first path that differs from the plan snapshot stops the search, and it is shown
            // in the refusal.
            if (std::optional<CString> first = m_planSnapshot.FirstChanged(disc))
                return first;
        }
        return std::nullopt;
    });
    EndWaitCursor();
    if (changed) {
        AfxMessageBox(kPlanChangedText + *changed, MB_OK);
        return false;
    }
    return true;
}

void CPackingDlg::ExportMemoImages()
{
    std::vector<std::vector<CString>> discs;
    if (!ReadyForDiscSet(discs))
        return;
    // Images need a target, so the meter is brought up to date to read it.
    RecalcCapacity();
    if (m_nTargetKB <= 0) {
        AfxMessageBox(kNoTargetText, MB_OK);
        return;
    }
    const DiscSetExport set(std::move(discs));
    BeginWaitCursor();
    const std::uint64_t targetSectors = SectorsOfTargetKB(m_nTargetKB);
    const std::optional<int> unfit = Desktop::BusyWith([&set, targetSectors] { return set.FirstUnfit(targetSectors); });
    EndWaitCursor();
    if (unfit) {
        CString refused;
        // FirstUnfit gives a zero-based disc, and DiscName takes a one-based number and the disc
        // count. Index 0 of 3 discs names disc 1 of 3.
        refused.Format(kUnfitFormat, (DiscSetExport::DiscName(*unfit + 1, set.count()) + ".iso").c_str());
        AfxMessageBox(refused, MB_OK);
        return;
    }
    CString prepared;
    if (!PrepareOutputFolder(TextsFor(PackagingOperation::Copy).refusal, prepared))
        return;
    // Declining the replacement writes nothing.
    if (!set.ExistingImages(prepared).empty() && AfxMessageBox(kReplaceImagesQuestion, MB_YESNO) != IDYES)
        return;
    BeginWaitCursor();
    const FileJobRequest request = Desktop::BusyWith([&set] { return set.ImageJobRequest(kImagesTitle); });
    EndWaitCursor();
    DiscSetResult result;
    // result is filled inside the job callback and is read after AfxRunFileJob returns.
    AfxRunFileJob(request, [&](FileJob& job) { result = set.WriteImages(prepared, job); });
    const char* format = result.outcome == DiscSetOutcome::Written   ? kImagesDoneFormat
                         : result.outcome == DiscSetOutcome::Stopped ? kImagesStoppedFormat
                                                                     : kImagesFailedFormat;
    AfxMessageBox(Report(format, result, false), MB_OK);
}

// Unlike images, copying into folders checks neither the target nor the fit.
void CPackingDlg::CopyMemoFolders()
{
    std::vector<std::vector<CString>> discs;
    if (!ReadyForDiscSet(discs))
        return;
    CString prepared;
    if (!PrepareOutputFolder(TextsFor(PackagingOperation::Copy).refusal, prepared))
        return;
    const DiscSetExport set(std::move(discs));
    BeginWaitCursor();
    const FileJobRequest request = Desktop::BusyWith([&set] { return set.CopyJobRequest(kFoldersTitle); });
    EndWaitCursor();
    DiscSetResult result;
    AfxRunFileJob(request, [&](FileJob& job) { result = set.CopyFolders(prepared, this, job); });
    const char* format = result.outcome == DiscSetOutcome::Written   ? kFoldersDoneFormat
                         : result.outcome == DiscSetOutcome::Stopped ? kFoldersStoppedFormat
                                                                     : kFoldersFailedFormat;
    AfxMessageBox(Report(format, result, true), MB_OK);
}
