#include "platform/system/SafeFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/syscalls/SystemCalls.h"

namespace {

// Lists are written a row at a time; one system call per row would dominate.
constexpr std::size_t kBufferSize = 64u << 10;
constexpr char kTemporaryPrefix[] = ".lumora-list-";
constexpr int kRandomChars = 6;
constexpr int kNameAttempts = 100;

std::string TemporaryName(std::uint64_t random)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = kTemporaryPrefix;
    for (int i = 0; i < kRandomChars; ++i) {
        name += kAlphabet[random % (sizeof kAlphabet - 1)];
        random /= sizeof kAlphabet - 1;
    }
    return name;
}

// A mode the folder's file system cannot hold is not worth refusing a list over.
bool Unsupported(int rc)
{
    return rc == -EPERM || rc == -EOPNOTSUPP;
}

} // namespace

SafeFileWriter::~SafeFileWriter()
{
    Abandon();
}

bool SafeFileWriter::Open(const CString& target)
{
    Abandon();
    SystemCalls& calls = CurrentSystemCalls();
    std::string path = target.str();
    std::string resolved;
    if (!path.empty() && calls.RealPath(path.c_str(), &resolved) == 0) {
        path = resolved;
    }
    std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (name.empty() || name == "." || name == "..") {
        return false;
    }

    struct stat info {};
    int rc = calls.FstatAt(AT_FDCWD, path.c_str(), &info, 0);
    const bool existing = rc == 0;
    if (rc != 0 && rc != -ENOENT) {
        return false;
    }
    if (existing && (!S_ISREG(info.st_mode) || calls.AccessAt(AT_FDCWD, path.c_str(), W_OK) != 0)) {
        return false;
    }

    m_calls = &calls;
    m_folder = calls.OpenAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (m_folder < 0) {
        m_folder = -1;
        return false;
    }
    // A new list is created as any program creates a file, so the umask and
    // the folder's default rights apply; an old one's mode is restored after.
    const mode_t createMode = existing ? 0600 : 0666;
    int fd = -EEXIST;
    std::string temporary;
    for (int attempt = 0; attempt < kNameAttempts && fd == -EEXIST; ++attempt) {
        temporary = TemporaryName(calls.Random());
        fd = calls.OpenAt(m_folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    }
    if (fd < 0) {
        Abandon();
        return false;
    }
    m_fd = fd;
    m_temporary = temporary;
    m_name = name;
    if (existing) {
        rc = calls.Fchmod(m_fd, info.st_mode & 07777);
        if (rc != 0 && !Unsupported(rc)) {
            Abandon();
            return false;
        }
    }
    return true;
}

bool SafeFileWriter::Write(const char* data, std::size_t length)
{
    if (m_fd < 0) {
        return false;
    }
    m_buffer.append(data, length);
    return m_buffer.size() < kBufferSize || Flush();
}

bool SafeFileWriter::Flush()
{
    std::size_t done = 0;
    while (done < m_buffer.size()) {
        ssize_t n = m_calls->Write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (n <= 0) {
            Abandon();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    m_buffer.clear();
    return true;
}

bool SafeFileWriter::Commit()
{
    if (m_fd < 0) {
        Abandon();
        return false;
    }
    bool ok = Flush() && m_calls->Fsync(m_fd) == 0;
    if (m_fd >= 0) {
        // Closed whatever close answers; a failed close may mean lost bytes.
        ok = m_calls->Close(m_fd) == 0 && ok;
        m_fd = -1;
    }
    if (ok) {
        ok = m_calls->RenameAt(m_folder, m_temporary.c_str(), m_folder, m_name.c_str(), 0) == 0;
    }
    if (!ok) {
        Abandon();
        return false;
    }
    m_temporary.clear();
    // The list is in place either way; this only makes its name survive a crash.
    m_calls->Fsync(m_folder);
    Abandon();
    return true;
}

void SafeFileWriter::Abandon()
{
    if (m_calls == nullptr) {
        return;
    }
    if (m_fd >= 0) {
        m_calls->Close(m_fd);
    }
    if (!m_temporary.empty()) {
        m_calls->UnlinkAt(m_folder, m_temporary.c_str());
    }
    if (m_folder >= 0) {
        m_calls->Close(m_folder);
    }
    m_fd = -1;
    m_folder = -1;
    m_temporary.clear();
    m_name.clear();
    m_buffer.clear();
    m_calls = nullptr;
}
