/*
 * Implements the imaging files with POSIX calls: stat results become FileFacts through one
 * conversion, sources are read through one descriptor, and the image goes into a temporary file in
 * the target's folder. ImageOutput expects Create, then WriteAt and StartWriteback, then Commit.
 * Its destructor unlinks the temporary file whenever Commit did not reach the rename.
 */
#include "imaging/ImageFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/text/CodePage.h"

namespace lumora::imaging::detail {

namespace {

std::int64_t Nanoseconds(const struct timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

void Fill(const struct stat& info, FileFacts& facts)
{
    facts.kind = S_ISREG(info.st_mode)   ? FileFacts::Kind::Regular
                 : S_ISDIR(info.st_mode) ? FileFacts::Kind::Folder
                                         : FileFacts::Kind::Other;
    facts.size = static_cast<std::uint64_t>(info.st_size);
    facts.volume = static_cast<std::uint64_t>(info.st_dev);
    facts.index = static_cast<std::uint64_t>(info.st_ino);
    facts.modifiedNs = Nanoseconds(info.st_mtim);
    facts.changedNs = Nanoseconds(info.st_ctim);
    facts.accessedNs = Nanoseconds(info.st_atim);
    // Any one of the three execute bits counts; 07777 keeps the set-user, set-group and sticky
    // bits along with the nine permission bits.
    facts.executable = (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    facts.permissions = info.st_mode & 07777;
}

} // namespace

std::string FolderOf(const std::string& path)
{
    std::size_t slash = FindLastSeparator(path);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int LookAtPath(const std::string& path, FileFacts& facts)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return errno;
    Fill(info, facts);
    return 0;
}

struct SourceReader::Handle {
    int fd = -1;
};

SourceReader::SourceReader() : m_handle(std::make_unique<Handle>()) {}

SourceReader::~SourceReader()
{
    Close();
}

int SourceReader::Open(const std::string& path)
{
    Close();
    // O_NOATIME fails with EPERM unless the caller owns the file or is privileged, hence the retry
    // without it; O_NONBLOCK keeps the open of a FIFO from blocking.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOATIME);
    if (fd < 0 && errno == EPERM)
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_handle->fd = fd;
    return 0;
}

bool SourceReader::IsOpen() const
{
    return m_handle->fd >= 0;
}

int SourceReader::Look(FileFacts& facts)
{
    struct stat info;
    if (::fstat(m_handle->fd, &info) != 0)
        return errno;
    Fill(info, facts);
    return 0;
}

int SourceReader::Read(void* buffer, std::size_t count, std::size_t& got)
{
    for (;;) {
        ssize_t n = ::read(m_handle->fd, buffer, count);
        // A signal before any byte arrives restarts the read; a short count is returned as is, so
        // callers loop until got is 0.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        got = static_cast<std::size_t>(n);
        return 0;
    }
}

void SourceReader::Close()
{
    // Cached pages are dropped before the descriptor closes, and fd -1 makes a repeated Close, or
    // the destructor's, do nothing.
    if (m_handle->fd < 0)
        return;
    ::posix_fadvise(m_handle->fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(m_handle->fd);
    m_handle->fd = -1;
}

struct ImageOutput::Handle {
    int fd = -1;
    int lock = -1;
    std::string path;
};

ImageOutput::ImageOutput() : m_handle(std::make_unique<Handle>()) {}

// The path is unlinked before the lock descriptor closes, so a sweep never sees this file unlocked
// while it still exists.
ImageOutput::~ImageOutput()
{
    if (m_handle->fd >= 0)
        ::close(m_handle->fd);
    if (!m_handle->path.empty())
        ::unlink(m_handle->path.c_str());
    if (m_handle->lock >= 0)
        ::close(m_handle->lock);
}

int ImageOutput::Create(const std::string& target)
{
    // Locked through a descriptor that outlives the checked close before the
    // rename; one swept before the lock was taken is unlinked, and another
    // is made.
    Handle& h = *m_handle;
    std::string pattern;
    for (int attempt = 0; attempt < 100 && h.fd < 0; ++attempt) {
        pattern = FolderOf(target) + "/.lumora-image-XXXXXX";
        h.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (h.fd < 0)
            return errno;
        struct stat made;
        // A sweep may unlink the new file before flock takes it; a link count of 0 after locking
        // shows this, and the loop makes another name.
        if (::flock(h.fd, LOCK_EX) == 0 && ::fstat(h.fd, &made) == 0 && made.st_nlink == 0) {
            ::close(h.fd);
            h.fd = -1;
        }
    }
    if (h.fd < 0)
        return EEXIST;
    // The duplicate shares the flock, since flock locks belong to the open file description, so
    // the lock outlives Commit's close of fd.
    h.lock = ::fcntl(h.fd, F_DUPFD_CLOEXEC, 0);
    h.path = pattern;
    struct stat info;
    mode_t mode;
    if (::stat(target.c_str(), &info) == 0) {
        mode = info.st_mode & 07777;
    } else {
        // umask can only be read by setting it, so it is restored at once; with mask 022 a new
        // image gets 0666 & ~022 = 0644.
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(h.fd, mode);
    return 0;
}

int ImageOutput::WriteAt(std::uint64_t offset, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::pwrite(m_handle->fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // pwrite may write less than asked: after 4 of 10 bytes, data and offset move by 4 and 6
        // bytes remain.
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return 0;
}

// Only queues the range's dirty pages for writing; a count of 0 reaches to the end of the file.
void ImageOutput::StartWriteback(std::uint64_t offset, std::uint64_t count)
{
    ::sync_file_range(m_handle->fd, static_cast<off_t>(offset), static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
}

int ImageOutput::Commit(const std::string& target, std::uint64_t length)
{
    Handle& h = *m_handle;
    // A hole at the very end needs the length set explicitly.
    if (::ftruncate(h.fd, static_cast<off_t>(length)) != 0)
        return errno;
    if (::fsync(h.fd) != 0)
        return errno;
    // fd is cleared first so the destructor cannot close it twice; close is checked because it can
    // still report an error.
    int fd = h.fd;
    h.fd = -1;
    if (::close(fd) != 0)
        return errno;
    if (::rename(h.path.c_str(), target.c_str()) != 0)
        return errno;
    // Clearing the path keeps the destructor from unlinking the renamed image; the lock is
    // released only after the rename.
    h.path.clear();
    ::close(h.lock);
    h.lock = -1;
    // Syncing the folder makes the rename itself durable; a folder that will not open is not
    // treated as an error.
    int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return 0;
}

} // namespace lumora::imaging::detail
