#pragma once
// Writing a set of discs in one job, one disc per memo: an ISO image each
// (disc01.iso, disc02.iso, ...) or a folder each (disc01/, disc02/, ...),
// all inside the output folder.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/FileJob.h"
#include "platform/text/CString.h"

enum class DiscSetOutcome { Written, Stopped, Failed };

struct DiscSetResult {
    DiscSetOutcome outcome = DiscSetOutcome::Failed;
    int discsDone = 0;  // whole discs, from the first on
    int filesDone = 0;
    // One line per disc that was written: its name and what went on it.
    std::vector<CString> lines;
    CString reason;     // why it failed, in Japanese
};

class DiscSetExport {
public:
    // The files of each disc, in disc order.
    explicit DiscSetExport(std::vector<std::vector<CString>> discs);

    int count() const { return static_cast<int>(m_discs.size()); }

    // disc01, disc02, ...: two digits, more when the count needs them.
    static CString DiscName(int number, int count);
    // The output folder's name and the disc number, cut so that the number
    // stays in the 16 characters Joliet keeps (ISO 9660 keeps 32).
    static std::string VolumeLabel(const CString& outputFolder, int number, int count);

    // The first disc whose image would not fit in targetSectors, or whose
    // files cannot be read; nullopt when every one fits. Nothing is written.
    std::optional<int> FirstUnfit(std::uint64_t targetSectors) const;
    // The image files of the set that already exist in the folder.
    std::vector<CString> ExistingImages(const CString& folderPath) const;

    FileJobRequest ImageJobRequest(const char* title) const;
    FileJobRequest CopyJobRequest(const char* title) const;

    // Each image whole or not at all: a stop or a failure leaves the discs
    // before it written and nothing of the one in progress.
    DiscSetResult WriteImages(const CString& folderPath, FileJob& job) const;
    // Each disc's files into its own folder with the copy's safety.
    DiscSetResult CopyFolders(const CString& folderPath, void* owner, FileJob& job) const;

private:
    std::vector<std::vector<CString>> m_discs;
};
