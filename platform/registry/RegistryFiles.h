#pragma once
// File-system chores behind the registry store: where it lives, its folder,
// moving a damaged store out of the way, and the small files beside it.
#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>

namespace lumora::registry {

std::string DefaultStorePath();

// Creates the missing folders above `file` with mode 0700. Returns 0 or errno.
int EnsureParentFolder(const std::string& file);

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};
std::optional<FileId> FileIdOf(const std::string& path);

// Renames `path` (and its WAL) to "<path>.damaged-<time>[-n]" without ever
// replacing an existing file. Returns the new name, or empty on failure.
std::string MoveAside(const std::string& path);

// Where the store really is, with the links on the way resolved: only links
// the user or root made are followed, and the folder and the file (when
// there) must be the user's and writable by nobody else. Returns 0 or errno.
int ResolveOwnStorePath(const std::string& file, std::string& resolved);

// The folder a path names its file in: "." for a bare name, "/" at the top.
std::string ParentOf(const std::string& file);

// Maps the first `size` bytes of a small file of the user's that nobody else
// may write, made (and grown) as needed. nullptr when that cannot be had.
void* MapPrivateWords(const std::string& path, std::size_t size, FileId& id);

// The files beside the store: its commit counter and its work marks.
std::string CommitCounterPath(const std::string& store);
std::string WorkMarksPath(const std::string& store);

}  // namespace lumora::registry
