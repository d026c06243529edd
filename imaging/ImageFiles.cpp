/*
 * Gives the imaging code file access through the current system-call layer and reports every
 * failure as an errno value. ErrnoOf turns the layer's negative results into errno codes, and Fill
 * copies a FileStatus into FileFacts for both LookAtPath and SourceReader::Look. SourceReader
 * holds at most one open source file. ImageOutput builds an image in a randomly named file beside
 * the target, marked as in use while it exists. The expected order is Create, then WriteAt and
 * StartWriteback, then Commit, which renames the file over the target; if Commit never succeeds,
 * the destructor removes the file.
 */
#include "imaging/ImageFiles.h"

#include <cerrno>

#include "platform/syscalls/SystemCalls.h"
#include "platform/text/CodePage.h"

namespace lumora::imaging::detail {

namespace {

// Every image file that Create makes starts with this prefix.
constexpr char kImagePrefix[] = ".lumora-image-";

// The errno that MasterResult reports for a failure of the layer.
int ErrnoOf(long long result)
{
    // A non-negative result is a success, which maps to 0.
    if (result >= 0)
        return 0;
    switch (SysErrorOf(result)) {
    case SysError::NotFound:
        return ENOENT;
    case SysError::Exists:
        return EEXIST;
    case SysError::AccessDenied:
        return EACCES;
    case SysError::NotPermitted:
        return EPERM;
    case SysError::NoSpace:
    // Both a full disk and an exceeded quota are reported as ENOSPC.
    case SysError::QuotaExceeded:
        return ENOSPC;
    case SysError::Io:
        return EIO;
    case SysError::ReadOnly:
        return EROFS;
    case SysError::NameTooLong:
        return ENAMETOOLONG;
    case SysError::NotFolder:
        return ENOTDIR;
    case SysError::IsFolder:
        return EISDIR;
    case SysError::TooLarge:
        return EFBIG;
    case SysError::Busy:
        return EBUSY;
    case SysError::TooManyOpen:
        return EMFILE;
    case SysError::TooManyLinks:
        return EMLINK;
    case SysError::CrossDevice:
        return EXDEV;
    case SysError::Unsupported:
        return ENOTSUP;
    case SysError::Invalid:
        return EINVAL;
    case SysError::Loop:
        return ELOOP;
    case SysError::NoData:
        return ENXIO;
    case SysError::NotEmpty:
        return ENOTEMPTY;
    }
#ifdef _WIN32
    // On Windows, any other failure is reported as EIO.
    return EIO;
#else
    // Beyond the names, the layer passes the system's own number on.
    return -static_cast<int>(result) > kSysOtherBase ? -static_cast<int>(result) - kSysOtherBase : EIO;
#endif
}

std::int64_t Nanoseconds(const FileTime& time)
{
    // In a signed 64-bit nanosecond count this holds about 292 years on each side of the zero
    // second.
    return time.seconds * 1000000000 + time.nanoseconds;
}

void Fill(const FileStatus& status, FileFacts& facts)
{
    facts.kind = status.kind == FileKind::Regular  ? FileFacts::Kind::Regular
                 : status.kind == FileKind::Folder ? FileFacts::Kind::Folder
                                                   : FileFacts::Kind::Other;
    facts.size = status.size;
    facts.volume = status.volume;
    facts.index = status.index;
    facts.modifiedNs = Nanoseconds(status.modified);
    facts.changedNs = Nanoseconds(status.changed);
    facts.accessedNs = Nanoseconds(status.accessed);
    // The file counts as executable when any of the owner, group or other execute bits is set.
    facts.executable = (status.permissions & 0111) != 0;
    // The permission bits are kept along with the setuid, setgid and sticky bits.
    facts.permissions = status.permissions & 07777;
}

std::string LeafOf(const std::string& path)
{
    const std::size_t slash = FindLastSeparator(path);
    // A path with no separator is its own leaf.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string FolderOf(const std::string& path)
{
    // For example, "a" gives ".", "/a" gives "/", and "x/y/a" gives "x/y".
    std::size_t slash = FindLastSeparator(path);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

int LookAtPath(const std::string& path, FileFacts& facts)
{
    FileStatus status;
    // A nonzero result is a failure and becomes its errno. facts is left untouched then.
    if (const int result = CurrentSystemCalls().LookAt(kCurrentFolder, path.c_str(), &status, true))
        return ErrnoOf(result);
    Fill(status, facts);
    return 0;
}

struct SourceReader::Handle {
    // -1 means no file is open.
    SysHandle file = -1;
};

SourceReader::SourceReader() : m_handle(std::make_unique<Handle>())
{}

SourceReader::~SourceReader()
{
    Close();
}

int SourceReader::Open(const std::string& path)
{
    // Any file already open is closed first, so a failed Open leaves the reader closed.
    Close();
    const SysHandle file = CurrentSystemCalls().Open(kCurrentFolder, path.c_str(), OpenMode::Read);
    if (file < 0)
        return ErrnoOf(file);
    m_handle->file = file;
    return 0;
}

bool SourceReader::IsOpen() const
{
    return m_handle->file >= 0;
}

int SourceReader::Look(FileFacts& facts)
{
    FileStatus status;
    if (const int result = CurrentSystemCalls().Look(m_handle->file, &status))
        return ErrnoOf(result);
    Fill(status, facts);
    return 0;
}

int SourceReader::Read(void* buffer, std::size_t count, std::size_t& got)
{
    const std::int64_t n = CurrentSystemCalls().Read(m_handle->file, buffer, count);
    if (n < 0)
        return ErrnoOf(n);
    // got is written only on success.
    got = static_cast<std::size_t>(n);
    return 0;
}

void SourceReader::Close()
{
    // Closing twice is harmless, since the handle is reset to -1.
    if (m_handle->file < 0)
        return;
    CurrentSystemCalls().Close(m_handle->file);
    m_handle->file = -1;
}

struct ImageOutput::Handle {
    // calls stays null until Create, and the destructor then does nothing.
    SystemCalls* calls = nullptr;
    SysHandle folder = -1;
    SysHandle file = -1;
    SysHandle mark = -1; // held until the file is renamed or removed
    // The destructor removes the file while name is set, and Commit clears name after the rename.
    std::string name;    // within folder, while the file is there
};

ImageOutput::ImageOutput() : m_handle(std::make_unique<Handle>())
{}

ImageOutput::~ImageOutput()
{
    Handle& h = *m_handle;
    if (!h.calls)
        return;
    if (h.file >= 0)
        h.calls->Close(h.file);
    // An image that was never committed is removed after its file is closed.
    if (!h.name.empty())
        h.calls->Remove(h.folder, h.name.c_str());
    if (h.mark >= 0)
        h.calls->Close(h.mark);
    if (h.folder >= 0)
        h.calls->Close(h.folder);
}

int ImageOutput::Create(const std::string& target)
{
    Handle& h = *m_handle;
    h.calls = &CurrentSystemCalls();
    SystemCalls& calls = *h.calls;
    h.folder = calls.Open(kCurrentFolder, FolderOf(target).c_str(), OpenMode::Folder);
    if (h.folder < 0)
        return ErrnoOf(h.folder);
    // The image keeps the permissions of the one it replaces; a new one
    // gets those of a new file.
    FileStatus old;
    // replaces is true only when looking at the target succeeded.
    const bool replaces = calls.LookAt(kCurrentFolder, target.c_str(), &old, true) == 0;
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Up to 100 names are tried, and each collision moves to the next. After 100 collisions the
    // result is EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = kImagePrefix;
        std::uint64_t bits = calls.Random();
        // Six base-62 letters are taken from one random number, the lowest digit first.
        for (int i = 0; i < 6; ++i, bits /= sizeof kLetters - 1)
            name += kLetters[bits % (sizeof kLetters - 1)];
        // CreateNew fails with Exists when the name is taken, so no file is ever reused.
        const SysHandle file = calls.Open(h.folder, name.c_str(), OpenMode::CreateNew, 0666);
        if (IsSysError(file, SysError::Exists))
            continue;
        if (file < 0)
            return ErrnoOf(file);
        // Marked as in use from now on, so that another job's sweep leaves
        // it; one swept before the mark was made is gone, and another is made.
        const SysHandle mark = calls.HoldAsInUse(file);
        if (IsSysError(mark, SysError::Exists)) {
            calls.Close(file);
            continue;
        }
        h.file = file;
        h.name = name;
        // name is set before the mark failure below is returned, so the destructor removes this
        // file.
        h.mark = mark >= 0 ? mark : -1;
        // A layer that cannot mark files is accepted without a mark. Any other mark failure ends
        // Create.
        if (mark < 0 && !IsSysError(mark, SysError::Unsupported))
            return ErrnoOf(mark);
        if (replaces)
            calls.SetPermissions(file, old.permissions);
        return 0;
    }
    return EEXIST;
}

int ImageOutput::WriteAt(std::uint64_t offset, const char* data, std::size_t size)
{
    SystemCalls& calls = *m_handle->calls;
    const std::int64_t at = calls.Seek(m_handle->file, static_cast<std::int64_t>(offset), SeekFrom::Start);
    if (at < 0)
        return ErrnoOf(at);
    // A write may take fewer bytes than asked, so the loop writes the rest. A write of zero bytes
    // gives EIO instead of looping forever.
    while (size > 0) {
        const std::int64_t n = calls.Write(m_handle->file, data, size);
        if (n < 0)
            return ErrnoOf(n);
        if (n == 0)
            return EIO;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

void ImageOutput::StartWriteback(std::uint64_t offset, std::uint64_t count)
{
    m_handle->calls->StartWriteback(m_handle->file, offset, count);
}

int ImageOutput::Commit(const std::string& target, std::uint64_t length)
{
    Handle& h = *m_handle;
    SystemCalls& calls = *h.calls;
    // A hole at the very end needs the length set explicitly.
    if (const int result = calls.Truncate(h.file, length))
        return ErrnoOf(result);
    if (const int result = calls.Flush(h.file))
        return ErrnoOf(result);
    const SysHandle file = h.file;
    // The handle is cleared before Close, so a failed Close is never retried by the destructor.
    // name stays set, so the file is still removed.
    h.file = -1;
    if (const int result = calls.Close(file))
        return ErrnoOf(result);
    // Windows replaces a link at the target instead of writing through it;
    // on Linux the target has had its links resolved already.
    if (const int result =
            calls.Rename(h.folder, h.name.c_str(), h.folder, LeafOf(target).c_str(), RenameMode::Replace))
        return ErrnoOf(result);
    // From here on, the destructor leaves the committed image in place.
    h.name.clear();
    if (h.mark >= 0) {
        calls.Close(h.mark);
        h.mark = -1;
    }
    // The rename is durable once the folder is; a folder that cannot be
    // flushed (Windows) has written it through already.
    calls.Flush(h.folder);
    return 0;
}

} // namespace lumora::imaging::detail
