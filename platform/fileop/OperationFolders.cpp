#include "platform/fileop/OperationFolders.h"

#include <algorithm>

#include "platform/system/SafeFileWriter.h"
#include "platform/text/CodePage.h"

namespace {

// The longest path one call takes on Linux; a longer path is opened piece by piece.
constexpr std::size_t kPathLimit = 4096;

// Opens a folder by a path of any length: a path too long for one system
// call is opened piece by piece, each piece relative to the one before.
SysHandle OpenFolder(SystemCalls& fs, const std::string& path, OpenMode mode)
{
    if (path.size() < kPathLimit) {
        return fs.Open(kCurrentFolder, path.c_str(), mode);
    }
    constexpr std::size_t kPiece = kPathLimit - 1;
    std::unique_ptr<OpenHandle> current;
    std::size_t pos = 0;
    while (pos < path.size()) {
        std::size_t end = path.size();
        if (end - pos > kPiece) {
            std::size_t slash = FindLastSeparator(std::string_view(path).substr(0, pos + kPiece + 1));
            if (slash == std::string::npos || slash <= pos) {
                return SysFail(SysError::NameTooLong);
            }
            end = slash;
        }
        std::size_t next = path.find_first_not_of('/', end);
        bool last = next == std::string::npos;
        const std::string piece = end > pos ? path.substr(pos, end - pos) : std::string(1, '/');
        const SysHandle dirFd = current ? current->get() : kCurrentFolder;
        const SysHandle fd = fs.Open(dirFd, piece.c_str(), last ? mode : OpenMode::FolderLookup);
        if (fd < 0) {
            return fd;
        }
        if (last) {
            return fd;
        }
        current = std::make_unique<OpenHandle>(fs, fd);
        pos = next;
    }
    return SysFail(SysError::NotFound);
}

} // namespace

OperationFolders::OperationFolders(SystemCalls& fs, const std::string& target, bool sweep)
    : m_fs(fs), m_target(target), m_sweep(sweep)
{}

int OperationFolders::Source(const std::string& path, std::shared_ptr<OpenHandle>* folder)
{
    auto it = std::find_if(m_sources.begin(), m_sources.end(), [&](const auto& e) { return e.first == path; });
    if (it != m_sources.end()) {
        *folder = it->second;
        return 0;
    }
    const SysHandle rc = OpenFolder(m_fs, path, OpenMode::FolderLookup);
    if (rc < 0) {
        return static_cast<int>(rc);
    }
    *folder = std::make_shared<OpenHandle>(m_fs, rc);
    m_sources.emplace_back(path, *folder);
    return 0;
}

int OperationFolders::Target(std::shared_ptr<OpenHandle>* folder)
{
    if (!m_targetFolder) {
        // Readable, not just a path: the folder is flushed after renames.
        const SysHandle rc = OpenFolder(m_fs, m_target, OpenMode::Folder);
        if (rc < 0) {
            return static_cast<int>(rc);
        }
        m_targetFolder = std::make_shared<OpenHandle>(m_fs, rc);
        if (m_sweep) {
            RemoveStaleTemporaries(rc);
        }
    }
    *folder = m_targetFolder;
    return 0;
}
