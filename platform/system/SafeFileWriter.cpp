#include "platform/system/SafeFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {
long long g_failAfterBytes = -1;

std::string FolderOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
} // namespace

void SafeFileWriterFailNextWriteForTesting(int afterBytes)
{
    g_failAfterBytes = afterBytes;
}

SafeFileWriter::~SafeFileWriter()
{
    Abandon();
}

bool SafeFileWriter::Open(const CString& target)
{
    Abandon();
    m_target = target.str();
    m_failed = false;
    // A list chosen through a symbolic link is written where the link points.
    if (char* resolved = ::realpath(m_target.c_str(), nullptr)) {
        m_target = resolved;
        std::free(resolved);
    }
    struct stat info;
    mode_t mode = 0;
    bool existing = false;
    if (::stat(m_target.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode) || ::access(m_target.c_str(), W_OK) != 0)
            return false;
        mode = info.st_mode & 07777;
        existing = true;
    }
    std::string pattern = FolderOf(m_target) + "/.lumora-list-XXXXXX";
    m_fd = ::mkstemp(pattern.data());
    if (m_fd < 0)
        return false;
    m_temporary = pattern;
    if (existing) {
        ::fchmod(m_fd, mode);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(m_fd, 0666 & ~mask);
    }
    return true;
}

bool SafeFileWriter::Write(const char* data, std::size_t length)
{
    if (m_fd < 0 || m_failed)
        return false;
    while (length > 0) {
        std::size_t chunk = length;
        if (g_failAfterBytes >= 0) {
            if (g_failAfterBytes == 0) {
                g_failAfterBytes = -1;
                m_failed = true;
                errno = ENOSPC;
                return false;
            }
            chunk = std::min<std::size_t>(chunk, static_cast<std::size_t>(g_failAfterBytes));
            g_failAfterBytes -= static_cast<long long>(chunk);
        }
        ssize_t written = ::write(m_fd, data, chunk);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            m_failed = true;
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

bool SafeFileWriter::Commit()
{
    if (m_fd < 0 || m_failed) {
        Abandon();
        return false;
    }
    bool ok = ::fsync(m_fd) == 0;
    ok = (::close(m_fd) == 0) && ok;
    m_fd = -1;
    if (ok)
        ok = ::rename(m_temporary.c_str(), m_target.c_str()) == 0;
    if (!ok) {
        ::unlink(m_temporary.c_str());
        m_temporary.clear();
        return false;
    }
    m_temporary.clear();
    int folder = ::open(FolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void SafeFileWriter::Abandon()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
}
