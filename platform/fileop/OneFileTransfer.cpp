#include "platform/fileop/OneFileTransfer.h"

#include <algorithm>
#include <string>

#include "platform/fileop/CopyProgress.h"
#include "platform/fileop/OperationFolders.h"
#include "platform/fileop/ShellFileOperation.h"
#include "platform/text/CodePage.h"

namespace {

// Large enough that the per-call cost vanishes, small enough that progress
// and cancel stay responsive.
constexpr std::size_t kCopyChunk = 8u << 20;
constexpr std::size_t kBufferSize = 1u << 20;
constexpr char kPartialTag[] = ".lumora-partial-";
constexpr int kRandomChars = 6;
// The longest name on Linux.
constexpr std::size_t kNameLimit = 255;
// A target can appear or vanish between our look and our rename; give up
// after a few rounds rather than loop on a folder that keeps changing.
constexpr int kPlacementRounds = 4;

// Marks a new temporary file as in use, for as long as *held is open: a
// sweep of another job removes only what nobody holds. The mark outlives the
// handle the copy writes through, whose close must be checked before the
// rename. Where the file system has no locks, *held is -1 (and a sweep cannot
// take the file either). Exists when a sweep took the file before the mark
// was made: create another.
int HoldAsInUse(SystemCalls& fs, SysHandle file, SysHandle* held)
{
    *held = -1;
    const SysHandle rc = fs.HoldAsInUse(file);
    if (rc >= 0) {
        *held = rc;
        return 0;
    }
    return IsSysError(rc, SysError::Unsupported) ? 0 : static_cast<int>(rc);
}

bool Is(long long rc, SysError error)
{
    return IsSysError(rc, error);
}

bool SameFile(const FileStatus& a, const FileStatus& b)
{
    return a.volume == b.volume && a.index == b.index;
}

// Same file, same bytes as far as the system tells: file numbers are reused
// at once, so a replaced file can wear the old number.
bool Unchanged(const FileStatus& a, const FileStatus& b)
{
    return SameFile(a, b) && a.size == b.size && a.modified == b.modified && a.changed == b.changed;
}

// Metadata the destination file system cannot represent is not worth losing a copy over.
bool Unsupported(long long rc)
{
    return Is(rc, SysError::NotPermitted) || Is(rc, SysError::Unsupported);
}

// The text for a failure; code is the negated result.
std::string Reason(long long code)
{
    switch (static_cast<SysError>(code)) {
    case SysError::NotFound:
        return "ファイルまたはフォルダーが見つかりません。";
    case SysError::AccessDenied:
    case SysError::NotPermitted:
        return "アクセスが拒否されました。";
    case SysError::NoSpace:
        return "ディスクに十分な空き領域がありません。";
    case SysError::QuotaExceeded:
        return "ディスク クォータを超えています。";
    case SysError::Io:
        return "デバイスの I/O エラーが発生しました。";
    case SysError::ReadOnly:
        return "ディスクは書き込み禁止になっています。";
    case SysError::NameTooLong:
        return "ファイル名が長すぎます。";
    case SysError::NotFolder:
        return "パスの途中にフォルダーでないものがあります。";
    case SysError::TooLarge:
        return "ファイルが大きすぎます。";
    case SysError::Busy:
        return "ファイルは使用中です。";
    case SysError::TooManyOpen:
        return "開いているファイルが多すぎます。";
    default:
        break;
    }
    // A failure of the system's own that has no name here keeps its number,
    // under the name the system gives such numbers.
    if (code > kSysOtherBase) {
#ifdef _WIN32
        constexpr const char* kNumberName = "エラー ";
#else
        constexpr const char* kNumberName = "errno ";
#endif
        return "エラーが発生しました (" + std::string(kNumberName) + std::to_string(code - kSysOtherBase) + ")。";
    }
    return "エラーが発生しました (コード " + std::to_string(code) + ")。";
}

// Cuts a name to at most max bytes without splitting a UTF-8 character.
std::string CutUtf8(const std::string& text, std::size_t max)
{
    if (text.size() <= max) {
        return text;
    }
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return text.substr(0, cut);
}

std::string TempName(const std::string& name, std::uint64_t random)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::size_t kFixed = 1 + sizeof kPartialTag - 1 + kRandomChars;
    std::string result = "." + CutUtf8(name, kNameLimit - kFixed) + kPartialTag;
    for (int i = 0; i < kRandomChars; ++i) {
        result += kAlphabet[random % (sizeof kAlphabet - 1)];
        random /= sizeof kAlphabet - 1;
    }
    return result;
}

// Moves oldName to newName unless newName exists (Exists then). Where the
// file system cannot rename without replacing, a hard link gives the same
// guarantee. *oldLeft tells that the link was made but oldName could not be
// removed.
int RenameNoReplace(SystemCalls& fs, SysHandle oldDir, const char* oldName, SysHandle newDir, const char* newName,
                    int* oldLeft)
{
    *oldLeft = 0;
    int rc = fs.Rename(oldDir, oldName, newDir, newName, RenameMode::NoReplace);
    if (!Is(rc, SysError::Invalid) && !Unsupported(rc)) {
        return rc;
    }
    rc = fs.Link(oldDir, oldName, newDir, newName);
    if (rc == 0) {
        *oldLeft = fs.Remove(oldDir, oldName);
        return 0;
    }
    if (!Unsupported(rc) && !Is(rc, SysError::TooManyLinks)) {
        return rc;
    }
    // Neither is available: look, then rename. Only a racing writer can slip in.
    FileStatus st;
    rc = fs.LookAt(newDir, newName, &st, false);
    if (rc == 0) {
        return SysFail(SysError::Exists);
    }
    if (!Is(rc, SysError::NotFound)) {
        return rc;
    }
    return fs.Rename(oldDir, oldName, newDir, newName, RenameMode::Replace);
}

} // namespace

OneFileTransfer::OneFileTransfer(SystemCalls& fs, FileOperationUi* ui, bool move, std::string source,
                                 const std::string& folder, const std::string& title, OperationFolders& folders)
    : m_fs(fs), m_ui(ui), m_move(move), m_source(std::move(source)), m_folder(folder), m_title(title),
      m_folders(folders)
{}

OneFileTransfer::~OneFileTransfer()
{
    ReleaseLock();
}

int OneFileTransfer::FlushFolderFailed(long long rc)
{
    return Fail(DE_SOURCENOTREMOVED, "'" + m_source + "' は '" + m_target +
                                         "' にコピーされましたが、元のファイルは削除していません。" + Reason(-rc));
}

int OneFileTransfer::FlushFailed(long long rc)
{
    return Fail(ERRORONDEST, "'" + m_target + "' に書き込めません。" + Reason(-rc));
}

int OneFileTransfer::BatchFlushFailed(long long rc, std::size_t files)
{
    if (files <= 1) {
        return FlushFailed(rc);
    }
    return Fail(ERRORONDEST, "'" + m_target + "' ほか " + std::to_string(files - 1) + " 個のファイルを '" + m_folder +
                                 "' に書き込めません。" + Reason(-rc));
}

int OneFileTransfer::Fail(int result, const std::string& text)
{
    if (m_ui != nullptr) {
        m_ui->ReportError(text);
    }
    return result;
}

std::string OneFileTransfer::Verb() const
{
    return m_move ? "移動" : "コピー";
}

std::string OneFileTransfer::CannotText(long long err) const
{
    return "'" + m_source + "' を" + Verb() + "できません。" + Reason(err);
}

void OneFileTransfer::ReleaseLock()
{
    if (m_lock >= 0) {
        m_fs.Close(m_lock);
    }
    m_lock = -1;
}

int OneFileTransfer::Prepare()
{
    std::size_t slash = FindLastSeparator(m_source);
    std::string sourceFolder;
    if (slash == std::string::npos) {
        sourceFolder = ".";
        m_name = m_source;
    } else {
        sourceFolder = slash == 0 ? "/" : m_source.substr(0, slash);
        m_name = m_source.substr(slash + 1);
    }
    if (m_name.empty() || m_name == "." || m_name == "..") {
        return Fail(DE_INVALIDFILES, "'" + m_source + "' はファイルではありません。");
    }
    m_target = m_folder;
    if (m_target.back() != '/') {
        m_target += '/';
    }
    m_target += m_name;

    int rc = m_folders.Source(sourceFolder, &m_sourceDir);
    if (rc < 0) {
        return Fail(DE_INVALIDFILES, CannotText(-rc));
    }
    rc = m_folders.Target(&m_targetDir);
    if (rc < 0) {
        return Fail(DE_DESTNOTFOUND, "出力先のフォルダー '" + m_folder + "' を開けません。" + Reason(-rc));
    }

    rc = m_fs.LookAt(m_sourceDir->get(), m_name.c_str(), &m_sourceLink, false);
    if (rc == 0 && m_sourceLink.kind == FileKind::Link) {
        rc = m_fs.LookAt(m_sourceDir->get(), m_name.c_str(), &m_sourceFile, true);
    } else {
        // No link: the name and what it leads to are one file, looked at once.
        m_sourceFile = m_sourceLink;
    }
    if (rc < 0) {
        const bool denied = Is(rc, SysError::AccessDenied) || Is(rc, SysError::NotPermitted);
        return Fail(denied ? DE_ACCESSDENIEDSRC : DE_INVALIDFILES, CannotText(-rc));
    }
    if (m_sourceFile.kind != FileKind::Regular) {
        return Fail(DE_INVALIDFILES, "'" + m_source + "' はファイルではありません。");
    }
    return ResolveTarget(&m_replace);
}

int OneFileTransfer::TryRename(bool* done)
{
    *done = false;
    // A link renamed into another folder can dangle (a relative one always
    // may): its file's bytes are copied instead, and the link then removed.
    if (!m_move || m_sourceLink.kind == FileKind::Link) {
        return 0;
    }
    bool crossDevice = false;
    int rc = MoveByRename(&m_replace, &crossDevice);
    *done = !crossDevice;
    return rc;
}

int OneFileTransfer::Stage(bool flush)
{
    return CopyToTemp(flush);
}

int OneFileTransfer::Place()
{
    int rc = PlaceTemp(m_replace);
    if (rc != 0) {
        Discard();
    }
    return rc;
}

void OneFileTransfer::Discard()
{
    if (!m_tempName.empty()) {
        m_fs.Remove(m_targetDir->get(), m_tempName.c_str());
        m_tempName.clear();
    }
    ReleaseLock();
}

int OneFileTransfer::Finish()
{
    int rc = Stage(true);
    if (rc == 0) {
        rc = Place();
    }
    if (rc != 0 || !m_move) {
        return rc;
    }
    // The copy has landed; make its name durable, then let the source go.
    rc = m_fs.Flush(m_targetDir->get());
    // Some file systems cannot flush a folder at all; nothing more can be done there.
    if (rc < 0 && !Is(rc, SysError::Invalid)) {
        return FlushFolderFailed(rc);
    }
    return RemoveSource();
}

// Looks at what already bears the target's name. 0 with *replace false: none;
// 0 with *replace true: a file the user agreed to replace; otherwise a result.
int OneFileTransfer::ResolveTarget(bool* replace)
{
    *replace = false;
    FileStatus link;
    int rc = m_fs.LookAt(m_targetDir->get(), m_name.c_str(), &link, false);
    if (Is(rc, SysError::NotFound)) {
        return 0;
    }
    if (rc < 0) {
        return Fail(ERRORONDEST, CannotText(-rc));
    }
    FileStatus file;
    const bool resolves = m_fs.LookAt(m_targetDir->get(), m_name.c_str(), &file, true) == 0;
    if (SameFile(link, m_sourceLink) || SameFile(link, m_sourceFile) ||
        (resolves && (SameFile(file, m_sourceLink) || SameFile(file, m_sourceFile)))) {
        return Fail(DE_SAMEFILE, "'" + m_source + "' を" + Verb() + "できません。" + Verb() + "元と" + Verb() +
                                     "先のファイルが同じです。");
    }
    if (link.kind == FileKind::Folder) {
        return Fail(DE_FILEDESTISFLD, "'" + m_target + "' という名前のフォルダーが既にあるため、'" + m_source + "' を" +
                                          Verb() + "できません。");
    }
    if (m_ui == nullptr) {
        return DE_OPCANCELLED;
    }
    if (!m_ui->ConfirmReplace(m_source, m_target)) {
        m_aborted = true;
        return DE_OPCANCELLED;
    }
    *replace = true;
    return 0;
}

// Moves within one file system. *replace comes in as the user decided it and
// goes out as decided last; *crossDevice asks the caller to copy instead.
int OneFileTransfer::MoveByRename(bool* replace, bool* crossDevice)
{
    *crossDevice = false;
    for (int round = 0; round < kPlacementRounds; ++round) {
        if (round > 0) {
            // A file of that name appeared since we looked.
            int rc = ResolveTarget(replace);
            if (rc != 0) {
                return rc;
            }
        }
        int rc;
        int sourceLeft = 0;
        if (*replace) {
            rc = m_fs.Rename(m_sourceDir->get(), m_name.c_str(), m_targetDir->get(), m_name.c_str(),
                             RenameMode::Replace);
        } else {
            rc = RenameNoReplace(m_fs, m_sourceDir->get(), m_name.c_str(), m_targetDir->get(), m_name.c_str(),
                                 &sourceLeft);
        }
        if (rc == 0 && sourceLeft != 0) {
            return Fail(DE_SOURCENOTREMOVED, "'" + m_source + "' は '" + m_target +
                                                 "' にコピーされましたが、元のファイルを削除できませんでした。" +
                                                 Reason(-sourceLeft));
        }
        if (rc == 0) {
            return 0;
        }
        if (Is(rc, SysError::CrossDevice)) {
            *crossDevice = true;
            return 0;
        }
        if (!Is(rc, SysError::Exists) || *replace) {
            return Fail(ERRORONDEST, CannotText(-rc));
        }
    }
    return Fail(ERRORONDEST, CannotText(static_cast<int>(SysError::Exists)));
}

// Copies the source whole into a new temporary file beside the target, with
// its mode and times, flushed to the disk when asked.
int OneFileTransfer::CopyToTemp(bool flush)
{
    const SysHandle fd = m_fs.Open(m_sourceDir->get(), m_name.c_str(), OpenMode::Read);
    if (fd < 0) {
        return Fail(Is(fd, SysError::NotFound) ? DE_INVALIDFILES : DE_ACCESSDENIEDSRC, CannotText(-fd));
    }
    OpenHandle in(m_fs, fd);
    int rc = m_fs.Look(in.get(), &m_copied);
    if (rc < 0) {
        return Fail(DE_ACCESSDENIEDSRC, CannotText(-rc));
    }
    if (!Unchanged(m_copied, m_sourceFile) || m_copied.kind != FileKind::Regular) {
        return Fail(DE_INVALIDFILES, "'" + m_source + "' は" + Verb() + "の途中で置き換えられました。");
    }

    SysHandle outFd = SysFail(SysError::Exists);
    for (int attempt = 0; attempt < 100 && Is(outFd, SysError::Exists); ++attempt) {
        m_tempName = TempName(m_name, m_fs.Random());
        outFd = m_fs.Open(m_targetDir->get(), m_tempName.c_str(), OpenMode::CreateNew, 0600);
        if (outFd >= 0) {
            const int held = HoldAsInUse(m_fs, outFd, &m_lock);
            if (held != 0) {
                m_fs.Close(outFd);
                if (!Is(held, SysError::Exists)) {
                    m_fs.Remove(m_targetDir->get(), m_tempName.c_str());
                }
                outFd = held;
            }
        }
    }
    if (outFd < 0) {
        m_tempName.clear();
        return Fail(ERRORONDEST, CannotText(-outFd));
    }
    OpenHandle out(m_fs, outFd);
    // Fewer blocks than bytes: there are holes worth keeping.
    const bool sparse = m_copied.allocated < m_copied.size;
    rc = CopyData(in.get(), out.get(), m_copied.size, sparse);
    if (rc == 0) {
        FileStatus after;
        rc = m_fs.Look(in.get(), &after);
        if (rc < 0) {
            rc = Fail(DE_ACCESSDENIEDSRC, CannotText(-rc));
        } else if (!Unchanged(after, m_copied)) {
            rc = Fail(DE_ACCESSDENIEDSRC, "'" + m_source + "' は" + Verb() + "の途中で変更されました。");
        }
    }
    if (rc == 0) {
        rc = m_fs.SetPermissions(out.get(), m_copied.permissions & 0777);
        if (rc == 0 || Unsupported(rc)) {
            rc = m_fs.SetTimes(out.get(), m_copied.accessed, m_copied.modified);
        }
        if ((rc == 0 || Unsupported(rc)) && flush) {
            rc = m_fs.Flush(out.get());
        }
        if (rc == 0 || (Unsupported(rc) && !flush)) {
            rc = out.Close();
        }
        if (rc != 0) {
            rc = FlushFailed(rc);
        }
    }
    if (rc != 0) {
        out.Close();
        Discard();
    }
    return rc;
}

// Copies [*pos, end) from the files' current offsets, both at *pos; *ended
// tells that the source ended first.
int OneFileTransfer::CopyRange(SysHandle in, SysHandle out, std::uint64_t* pos, std::uint64_t end, bool kernelCopy,
                               CopyProgress& progress, bool* ended)
{
    // One buffer for all the files of a thread: a batch of small files would
    // otherwise map and unmap a megabyte each.
    thread_local std::unique_ptr<char[]> buffer;
    *ended = false;
    while (*pos < end) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(end - *pos, kCopyChunk));
        std::int64_t n;
        if (kernelCopy) {
            n = m_fs.CopyRange(in, out, want);
            if (Is(n, SysError::CrossDevice) || Is(n, SysError::Invalid) || n == 0 || Unsupported(n)) {
                // Not here: copy through a buffer, which also tells whether the source ended early.
                kernelCopy = false;
                continue;
            }
            if (n < 0) {
                return Fail(ERRORONDEST, CannotText(-n));
            }
        } else {
            if (!buffer) {
                buffer = std::make_unique<char[]>(kBufferSize);
            }
            n = m_fs.Read(in, buffer.get(), std::min(want, kBufferSize));
            if (n < 0) {
                return Fail(DE_ACCESSDENIEDSRC, "'" + m_source + "' を読み取れません。" + Reason(-n));
            }
            if (n == 0) {
                *ended = true;
                return 0;
            }
            for (std::int64_t written = 0; written < n;) {
                const std::int64_t w = m_fs.Write(out, buffer.get() + written, static_cast<std::size_t>(n - written));
                if (w <= 0) {
                    const long long err = w == 0 ? static_cast<int>(SysError::NoSpace) : -w;
                    return Fail(ERRORONDEST, "'" + m_target + "' に書き込めません。" + Reason(err));
                }
                written += w;
            }
        }
        if (*pos + static_cast<std::uint64_t>(n) < end && end != UINT64_MAX) {
            // Overlaps the disk's work with the rest of the copy; the fsync
            // at the end still reports any failure, so the result is not needed.
            m_fs.StartWriteback(out, *pos, static_cast<std::uint64_t>(n));
        }
        *pos += static_cast<std::uint64_t>(n);
        if (!progress.Update(*pos)) {
            m_aborted = true;
            return DE_OPCANCELLED;
        }
    }
    return 0;
}

// The reported size is only a hint: files under /proc report 0 and have
// bytes, so the copy reads on to the end. A source that ends before its
// reported size may hold bytes that cannot be read: that copy fails.
// Holes of a sparse source stay holes.
int OneFileTransfer::CopyData(SysHandle in, SysHandle out, std::uint64_t total, bool sparse)
{
    CopyProgress progress(m_fs, m_ui, m_title, m_source, total);
    std::uint64_t pos = 0;
    bool ended = false;
    auto seekBoth = [&](std::uint64_t to) {
        const std::int64_t a = m_fs.Seek(in, static_cast<std::int64_t>(to), SeekFrom::Start);
        const std::int64_t b = a < 0 ? a : m_fs.Seek(out, static_cast<std::int64_t>(to), SeekFrom::Start);
        return static_cast<int>(b < 0 ? b : 0);
    };
    int rc = 0;
    bool holes = false;
    bool seeked = false; // the offsets were moved and must be set again
    while (sparse && pos < total && !ended) {
        const std::int64_t data = m_fs.Seek(in, static_cast<std::int64_t>(pos), SeekFrom::Data);
        if (Is(data, SysError::NoData)) {
            // A hole to the end, if the file really reaches its reported
            // size: its last byte, zero, says so.
            char last = 0;
            seeked = true;
            const std::int64_t at = m_fs.Seek(in, static_cast<std::int64_t>(total - 1), SeekFrom::Start);
            const std::int64_t n = at < 0 ? at : m_fs.Read(in, &last, 1);
            if (n < 0) {
                return Fail(DE_ACCESSDENIEDSRC, "'" + m_source + "' を読み取れません。" + Reason(-n));
            }
            ended = n == 0;
            holes = !ended;
            if (!ended) {
                pos = total;
            }
            break;
        }
        if (data < 0) {
            break; // cannot tell: the rest is copied whole
        }
        seeked = true;
        const std::int64_t hole = m_fs.Seek(in, data, SeekFrom::Hole);
        std::uint64_t end = hole < 0 ? total : std::min<std::uint64_t>(static_cast<std::uint64_t>(hole), total);
        holes = holes || static_cast<std::uint64_t>(data) > pos;
        pos = static_cast<std::uint64_t>(data);
        if (pos >= total) {
            pos = total;
            break;
        }
        rc = seekBoth(pos);
        if (rc != 0) {
            return FlushFailed(rc);
        }
        rc = CopyRange(in, out, &pos, end, true, progress, &ended);
        if (rc != 0) {
            return rc;
        }
    }
    if (seeked && !ended) {
        rc = seekBoth(pos);
        if (rc != 0) {
            return FlushFailed(rc);
        }
    }
    if (!ended && pos < total) {
        rc = CopyRange(in, out, &pos, total, true, progress, &ended);
        if (rc != 0) {
            return rc;
        }
    }
    if (!ended) {
        // Past the reported size, through a buffer: a kernel copy trusts the size.
        rc = CopyRange(in, out, &pos, UINT64_MAX, false, progress, &ended);
        if (rc != 0) {
            return rc;
        }
    }
    if (pos < total) {
        return Fail(DE_ACCESSDENIEDSRC, "'" + m_source + "' は報告されたサイズより短く、最後まで読み取れません。");
    }
    if (holes) {
        // A hole at the end has no bytes to write: the size alone makes it.
        rc = m_fs.Truncate(out, pos);
        if (rc != 0) {
            return FlushFailed(rc);
        }
    }
    return 0;
}

// Gives the finished temporary file the target's name in one atomic step.
int OneFileTransfer::PlaceTemp(bool replace)
{
    const std::string& tempName = m_tempName;
    for (int round = 0; round < kPlacementRounds; ++round) {
        int rc;
        if (replace) {
            rc = m_fs.Rename(m_targetDir->get(), tempName.c_str(), m_targetDir->get(), m_name.c_str(),
                             RenameMode::Replace);
        } else {
            int tempLeft = 0;
            rc = RenameNoReplace(m_fs, m_targetDir->get(), tempName.c_str(), m_targetDir->get(), m_name.c_str(),
                                 &tempLeft);
        }
        if (rc == 0) {
            m_tempName.clear();
            ReleaseLock();
            return 0;
        }
        if (!Is(rc, SysError::Exists) || replace) {
            return Fail(ERRORONDEST, "'" + m_target + "' に書き込めません。" + Reason(-rc));
        }
        // A file of that name appeared while we copied: it is the user's call.
        rc = ResolveTarget(&replace);
        if (rc != 0) {
            return rc;
        }
    }
    return Fail(ERRORONDEST, CannotText(static_cast<int>(SysError::Exists)));
}

// The copy has landed and its name is durable; the source can go unless it changed.
int OneFileTransfer::RemoveSource()
{
    auto kept = [this](const std::string& why) {
        return Fail(DE_SOURCENOTREMOVED, "'" + m_source + "' は '" + m_target +
                                             "' にコピーされましたが、元のファイルは削除していません。" + why);
    };
    FileStatus now;
    int rc = m_fs.LookAt(m_sourceDir->get(), m_name.c_str(), &now, false);
    if (rc < 0) {
        return kept(Reason(-rc));
    }
    const bool unchanged = now.kind == FileKind::Regular ? Unchanged(now, m_copied) : SameFile(now, m_sourceLink);
    if (!unchanged) {
        return kept("元のファイルは移動の途中で変更されました。");
    }
    rc = m_fs.Remove(m_sourceDir->get(), m_name.c_str());
    if (rc < 0) {
        return kept(Reason(-rc));
    }
    return 0;
}
