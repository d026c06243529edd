#pragma once
// File-system chores behind the registry store: where it lives, its folder,
// and moving a damaged store out of the way.
#include <optional>
#include <string>
#include <sys/types.h>

namespace lumora::registry {

std::string defaultStorePath();

// Creates the missing folders above `file` with mode 0700. Returns 0 or errno.
int ensureParentFolder(const std::string& file);

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};
std::optional<FileId> fileIdOf(const std::string& path);

// Renames `path` (and its WAL) to "<path>.damaged-<time>[-n]" without ever
// replacing an existing file. Returns the new name, or empty on failure.
std::string moveAside(const std::string& path);

// Exclusive flock on the store's folder, so that only one process at a time
// sets up, checks or replaces the store file.
class FolderLock {
public:
    explicit FolderLock(const std::string& file);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace lumora::registry
