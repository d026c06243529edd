#include "platform/registry/FolderLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/registry/RegistryFiles.h"

namespace lumora::registry {

FolderLock::FolderLock(const std::string& file, const std::function<bool()>& waitStep)
{
    m_folderFd = ::open(ParentOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_folderFd < 0)
        return; // Without the lock we still work; races then rely on SQLite's own locking.
    while (::flock(m_folderFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return; // no locks here: as without the folder
        if (!waitStep()) {
            m_held = false;
            return;
        }
    }
}

FolderLock::~FolderLock()
{
    if (m_folderFd >= 0)
        ::close(m_folderFd); // closing drops the flock
}

} // namespace lumora::registry
