/*
 * Writes a set of discs, either as one ISO image per disc or as one folder of copied files per
 * disc, while a FileJob shows progress and can be stopped. DiscName and VolumeLabel give each disc
 * its file name and label. FirstUnfit measures every disc before anything is written, and the two
 * job requests size the job the user watches. WriteImages and CopyFolders then go disc by disc. At
 * the first stop or failure they return the whole discs done so far, one line per disc, and a
 * reason.
 */
#include "packaging/DiscSetExport.h"

#include <algorithm>
#include <utility>

#include "imaging/ImageLayout.h"
#include "imaging/ImageMaster.h"
#include "packaging/FileTransfer.h"
#include "packaging/ImageExport.h"
#include "packaging/OutputFolder.h"
#include "platform/system/FileApi.h"
#include "platform/system/SafeFileWriter.h"
#include "platform/text/CodePage.h"

namespace {
// Joliet keeps 16 characters of a label, so VolumeLabel shortens the folder name to leave room for
// the "_NN" suffix.
constexpr std::size_t kJolietLabelCharacters = 16;

std::string LeafOf(const std::string& path)
{
    const std::size_t slash = FindLastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first characters of UTF-8 text, never cutting one in half.
std::string FirstCharacters(const std::string& text, std::size_t characters)
{
    // Each pass moves end past one whole character, skipping continuation bytes. The count is
    // checked before taking, so with characters = 1 and "日本" the result is the first 3 bytes, "日",
    // and 0 characters gives "".
    std::size_t end = 0;
    std::size_t taken = 0;
    while (end < text.size()) {
        std::size_t next = end + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
            ++next;
        if (taken == characters)
            break;
        ++taken;
        end = next;
    }
    return text.substr(0, end);
}

// A file that cannot be looked at, or that reports a negative size, counts as 0 bytes, so totals
// built from this are only a meter's estimate.
std::uint64_t BytesOf(const CString& path)
{
    const std::optional<FileSizeAndTime> look = ReadFileSizeAndTime(path.c_str());
    return look && look->size > 0 ? static_cast<std::uint64_t>(look->size) : 0;
}

// The line holds the disc's name and the number of files that went on it.
CString FilesLine(const CString& name, int files)
{
    CString line;
    line.Format("%s: %d個のファイル", name.c_str(), files);
    return line;
}

} // namespace

DiscSetExport::DiscSetExport(std::vector<std::vector<CString>> discs) : m_discs(std::move(discs)) {}

// Digits grow by one for each power of ten the count reaches, up to 9. A count of 99 gives
// "disc07", and 100 gives "disc007". A number wider than the digits is padded with nothing and not
// cut.
CString DiscSetExport::DiscName(int number, int count)
{
    int digits = 2;
    for (int limit = 100; count >= limit && digits < 9; limit *= 10)
        ++digits;
    std::string text = std::to_string(number);
    if (text.size() < static_cast<std::size_t>(digits))
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    return CString("disc" + text);
}

std::string DiscSetExport::VolumeLabel(const CString& outputFolder, int number, int count)
{
    std::string folder = outputFolder.str();
    // Any of the system's separators ends the folder's path, "\\" on Windows too.
    while (folder.size() > 1 && EndsWithSeparator(folder, SystemCodePage()))
        folder.pop_back();
    std::string name = LeafOf(folder);
    if (name.empty())
        name = "DISC";
    // substr(4) drops "disc", leaving the padded number. For "C:\\backups\\", disc 3 of 12, the
    // suffix is "_03" and the label is "backups_03", with 13 characters left for the name.
    const std::string suffix = "_" + DiscName(number, count).str().substr(4);
    return FirstCharacters(name, kJolietLabelCharacters - suffix.size()) + suffix;
}

// Each disc is measured from its files' leaf names and sizes as ImageSectorsFor sees them, and the
// index it returns starts at 0.
std::optional<int> DiscSetExport::FirstUnfit(std::uint64_t targetSectors) const
{
    for (std::size_t disc = 0; disc < m_discs.size(); ++disc) {
        std::vector<lumora::imaging::ImageEntry> entries;
        entries.reserve(m_discs[disc].size());
        bool readable = true;
        for (const CString& path : m_discs[disc]) {
            const std::optional<FileSizeAndTime> look = ReadFileSizeAndTime(path.c_str());
            readable = readable && look.has_value();
            entries.push_back({ LeafOf(path.str()), look ? static_cast<std::uint64_t>(std::max<std::int64_t>(look->size, 0)) : 0 });
        }
        // An unreadable file skips the measurement, and a result of 0 is treated the same way;
        // either makes this disc the one reported.
        const std::uint64_t sectors = readable ? lumora::imaging::ImageSectorsFor(entries) : 0;
        if (sectors == 0 || sectors > targetSectors)
            return static_cast<int>(disc);
    }
    return std::nullopt;
}

std::vector<CString> DiscSetExport::ExistingImages(const CString& folderPath) const
{
    std::vector<CString> existing;
    for (int disc = 0; disc < count(); ++disc) {
        // The name is appended to folderPath with no separator added. Any existing entry counts, a
        // folder of that name included.
        const CString path = folderPath + DiscName(disc + 1, count()) + ".iso";
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            existing.push_back(path);
    }
    return existing;
}

FileJobRequest DiscSetExport::ImageJobRequest(const char* title) const
{
    FileJobRequest request;
    request.title = title;
    // One step per disc. The bytes are the source files' sizes, not the larger image sizes.
    request.totalFiles = count();
    for (const auto& disc : m_discs) {
        for (const CString& path : disc)
            request.totalBytes += BytesOf(path);
    }
    return request;
}

FileJobRequest DiscSetExport::CopyJobRequest(const char* title) const
{
    FileJobRequest request = ImageJobRequest(title);
    // Each disc's folder is a step of its own.
    request.totalFiles = count();
    for (const auto& disc : m_discs)
        request.totalFiles += static_cast<int>(disc.size());
    return request;
}

DiscSetResult DiscSetExport::WriteImages(const CString& folderPath, FileJob& job) const
{
    DiscSetResult result;
    // What a killed job left in the folder goes before the images take room there.
    RemoveStaleTemporaries(folderPath.str().empty() ? std::string(".") : folderPath.str());
    for (int disc = 0; disc < count(); ++disc) {
        const auto& files = m_discs[static_cast<std::size_t>(disc)];
        const CString name = DiscName(disc + 1, count()) + ".iso";
        lumora::imaging::MasterRequest request;
        request.output = (folderPath + name).str();
        request.volumeLabel = VolumeLabel(folderPath, disc + 1, count());
        std::uint64_t bytes = 0;
        for (const CString& path : files) {
            request.sources.push_back(path.str());
            bytes += BytesOf(path);
        }
        // A stop before a disc starts leaves the earlier discs written and returns how many.
        if (!job.StartFile(request.output, bytes)) {
            result.outcome = DiscSetOutcome::Stopped;
            return result;
        }
        // The product is taken in long double so done times bytes cannot overflow 64 bits. With
        // image total 1,050,000, file bytes 1,000,000 and done 525,000, the job sees 500,000.
        const lumora::imaging::MasterResult mastered =
            lumora::imaging::MasterImage(request, [&job, bytes](std::uint64_t done, std::uint64_t total) {
                // The image is a little larger than its files: the job counts file bytes.
                const std::uint64_t scaled = total == 0 ? 0 : static_cast<std::uint64_t>(
                    static_cast<long double>(done) * static_cast<long double>(bytes) / static_cast<long double>(total));
                return job.FileProgress(scaled) ? lumora::imaging::ProgressAnswer::Continue
                                                : lumora::imaging::ProgressAnswer::Cancel;
            });
        // The job's step is closed before the outcome is examined, so it closes whether the image
        // was written, cancelled or failed.
        job.FinishFile();
        if (mastered.outcome == lumora::imaging::MasterOutcome::Cancelled) {
            result.outcome = DiscSetOutcome::Stopped;
            return result;
        }
        // The result's outcome stays at its default, Failed. The reason is prefixed with the
        // image's name.
        if (mastered.outcome != lumora::imaging::MasterOutcome::Written) {
            result.reason = name + ": " + ImageFailureReason(mastered);
            return result;
        }
        ++result.discsDone;
        result.filesDone += static_cast<int>(files.size());
        result.lines.push_back(FilesLine(name, static_cast<int>(files.size())));
    }
    result.outcome = DiscSetOutcome::Written;
    return result;
}

DiscSetResult DiscSetExport::CopyFolders(const CString& folderPath, void* owner, FileJob& job) const
{
    DiscSetResult result;
    for (int disc = 0; disc < count(); ++disc) {
        const auto& files = m_discs[static_cast<std::size_t>(disc)];
        const CString name = DiscName(disc + 1, count());
        const CString discFolder = OutputFolderPath(folderPath + name);
        // Making the folder is a step of the job, so a stopped job makes no
        // folder for a disc it will not fill.
        if (!job.StartFile(discFolder.str(), 0)) {
            result.outcome = DiscSetOutcome::Stopped;
            return result;
        }
        CreateOutputFolder(discFolder);
        job.FinishFile();
        // Success is judged by what exists afterwards. A folder that was already there passes,
        // while a file of that name fails with the folder named.
        const DWORD attributes = GetFileAttributesA(discFolder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            result.reason = "フォルダを作成できませんでした: " + discFolder;
            return result;
        }
        const TransferResult copied = TransferFiles(PackagingOperation::Copy, files, discFolder, owner, job);
        result.filesDone += copied.done;
        // A stop that copied nothing for this disc adds no line for it.
        if (copied.done > 0 || !copied.stopped)
            result.lines.push_back(FilesLine(name, copied.done));
        if (copied.stopped) {
            result.outcome = DiscSetOutcome::Stopped;
            return result;
        }
        // A disc counts as done only when every one of its files landed. A shortfall does not stop
        // the next disc.
        if (copied.done == static_cast<int>(files.size()))
            ++result.discsDone;
    }
    result.outcome = DiscSetOutcome::Written;
    return result;
}
