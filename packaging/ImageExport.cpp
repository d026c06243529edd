/*
 * Masters the chosen files into one ISO image through MasterImage and turns its result into an
 * outcome and, on failure, a Japanese reason naming the file. WriteImage first clears what earlier
 * jobs left in the target folder. It then passes the sources in order and adapts the caller's
 * true/false progress into Continue or Cancel. ImageFailureReason picks a message by which part
 * failed and by errno.
 */
#include "packaging/ImageExport.h"

#include <cerrno>
#include <string>

#include "imaging/ImageMaster.h"
#include "platform/system/SafeFileWriter.h"
#include "platform/text/CodePage.h"

namespace {
// The folder the image goes into, where its temporary file is written too.
std::string FolderOf(const std::string& path)
{
    // "b.iso" gives ".", "/img.iso" gives "/", and "a/b.iso" gives "a".
    const std::size_t slash = FindLastSeparator(path);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

ImageExportResult WriteImage(const CString& imagePath, const std::vector<CString>& paths, const ImageProgress& progress)
{
    // What a killed export or copy left in that folder goes before this image takes room there.
    RemoveStaleTemporaries(FolderOf(imagePath.str()));
    lumora::imaging::MasterRequest request;
    request.output = imagePath.str();
    request.sources.reserve(paths.size());
    for (const CString& path : paths)
        request.sources.push_back(path.str());
    lumora::imaging::ProgressCallback callback;
    // With no progress function the callback stays empty. Wrapping an empty std::function would
    // throw std::bad_function_call once called.
    if (progress) {
        // Capturing progress by reference holds because MasterImage runs to completion within this
        // call.
        callback = [&progress](std::uint64_t done, std::uint64_t total) {
            return progress(done, total) ? lumora::imaging::ProgressAnswer::Continue
                                         : lumora::imaging::ProgressAnswer::Cancel;
        };
    }
    const lumora::imaging::MasterResult mastered = lumora::imaging::MasterImage(request, callback);
    ImageExportResult result;
    switch (mastered.outcome) {
    case lumora::imaging::MasterOutcome::Written:
        result.outcome = ImageExportOutcome::Written;
        break;
    case lumora::imaging::MasterOutcome::Cancelled:
        result.outcome = ImageExportOutcome::Cancelled;
        break;
    // Only a failure carries a reason; written and cancelled images leave it empty.
    case lumora::imaging::MasterOutcome::Failed:
        result.outcome = ImageExportOutcome::Failed;
        result.reason = ImageFailureReason(mastered);
        break;
    }
    return result;
}

CString ImageFailureReason(const lumora::imaging::MasterResult& result)
{
    using lumora::imaging::FailedPart;
    const CString path(result.failedPath);
    // Link failures come first, then failures of a source file by errno, and then failures on the
    // output side.
    if (result.failedPart == FailedPart::ImageLink)
        return "他のユーザーが作ったリンクの先には書き込めません: " + path;
    if (result.failedPart == FailedPart::Source) {
        switch (result.error) {
        case ENOENT:
            return "ファイルが見つかりません: " + path;
        case EEXIST:
            return "同じ名前のファイルが複数あります: " + path;
        case ESTALE:
            return "作成中にファイルが変更されました: " + path;
        case EISDIR:
            return "フォルダはイメージに入れられません: " + path;
        case EACCES:
        case EPERM:
            return "ファイルを読み込めません: " + path;
        case EINVAL:
            // EINVAL splits on the exact library message: a source that is not a regular file, or
            // a name the image cannot hold, shown with the library's text.
            return result.message == "a source is not a file"
                       ? "ファイルではないためイメージに入れられません: " + path
                       : "この名前はイメージに入れられません（" + CString(result.message) + "）: " + path;
        default:
            return "ファイルを読み込めません（" + CString(result.message) + "）: " + path;
        }
    }
    // Output-side errors. Lack of space names no path, and an unmatched error shows the library's
    // message alone when no path is known.
    switch (result.error) {
    case ENOSPC:
        return "書き込み先の空き容量が足りません。";
    case EISDIR:
        return "同じ名前のフォルダがあるため、イメージを保存できません: " + path;
    case EACCES:
    case EPERM:
    case EROFS:
        return "書き込みが許可されていません: " + path;
    default:
        return path.IsEmpty() ? CString(result.message) : CString(result.message) + ": " + path;
    }
}
