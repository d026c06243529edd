#include "platform/fileop/ShellFileOperation.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Large enough that the per-call cost vanishes, small enough that progress
// and cancel stay responsive.
constexpr std::size_t kCopyChunk = 8u << 20;
constexpr std::size_t kBufferSize = 1u << 20;
constexpr std::uint64_t kProgressBytes = 16u << 20;
constexpr auto kProgressDelay = 300ms;
constexpr char kPartialTag[] = ".lumora-partial-";
constexpr int kRandomChars = 6;
// A target can appear or vanish between our look and our rename; give up
// after a few rounds rather than loop on a folder that keeps changing.
constexpr int kPlacementRounds = 4;

std::atomic<FileOperationUi*> g_ui{nullptr};

// A descriptor closed through the system call seam.
class Fd {
public:
    Fd(SystemCalls& fs, int fd) : fs_(fs), fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0) {
            fs_.Close(fd_);
        }
    }
    int get() const { return fd_; }
    // Closes now and tells how it went; for a file whose close must succeed.
    int Close()
    {
        int fd = fd_;
        fd_ = -1;
        return fd >= 0 ? fs_.Close(fd) : 0;
    }

private:
    SystemCalls& fs_;
    int fd_;
};

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Same file, same bytes as far as the inode tells: inode numbers are reused
// at once, so a replaced file can wear the old number.
bool Unchanged(const struct stat& a, const struct stat& b)
{
    return SameFile(a, b) && a.st_size == b.st_size && SameTime(a.st_mtim, b.st_mtim) &&
           SameTime(a.st_ctim, b.st_ctim);
}

// Metadata the destination file system cannot represent is not worth losing a copy over.
bool Unsupported(int rc)
{
    return rc == -EPERM || rc == -EOPNOTSUPP;
}

std::string Reason(int err)
{
    switch (err) {
    case ENOENT:
        return "ファイルまたはフォルダーが見つかりません。";
    case EACCES:
    case EPERM:
        return "アクセスが拒否されました。";
    case ENOSPC:
        return "ディスクに十分な空き領域がありません。";
    case EDQUOT:
        return "ディスク クォータを超えています。";
    case EIO:
        return "デバイスの I/O エラーが発生しました。";
    case EROFS:
        return "ディスクは書き込み禁止になっています。";
    case ENAMETOOLONG:
        return "ファイル名が長すぎます。";
    case ENOTDIR:
        return "パスの途中にフォルダーでないものがあります。";
    case EFBIG:
        return "ファイルが大きすぎます。";
    case EBUSY:
    case ETXTBSY:
        return "ファイルは使用中です。";
    case EMFILE:
    case ENFILE:
        return "開いているファイルが多すぎます。";
    default:
        return "エラーが発生しました (errno " + std::to_string(err) + ")。";
    }
}

// Opens a folder by a path of any length: a path too long for one system
// call is opened piece by piece, each piece relative to the one before.
int OpenFolder(SystemCalls& fs, const std::string& path, int flags)
{
    flags |= O_DIRECTORY | O_CLOEXEC;
    if (path.size() < PATH_MAX) {
        return fs.OpenAt(AT_FDCWD, path.c_str(), flags, 0);
    }
    constexpr std::size_t kPiece = PATH_MAX - 1;
    std::unique_ptr<Fd> current;
    std::size_t pos = 0;
    while (pos < path.size()) {
        std::size_t end = path.size();
        if (end - pos > kPiece) {
            std::size_t slash = path.rfind('/', pos + kPiece);
            if (slash == std::string::npos || slash <= pos) {
                return -ENAMETOOLONG;
            }
            end = slash;
        }
        std::size_t next = path.find_first_not_of('/', end);
        bool last = next == std::string::npos;
        std::string piece = path.substr(pos, end - pos);
        if (piece.empty()) {
            piece = "/";
        }
        int dirFd = current ? current->get() : AT_FDCWD;
        int fd = fs.OpenAt(dirFd, piece.c_str(), last ? flags : (O_PATH | O_DIRECTORY | O_CLOEXEC), 0);
        if (fd < 0) {
            return fd;
        }
        if (last) {
            return fd;
        }
        current = std::make_unique<Fd>(fs, fd);
        pos = next;
    }
    return -ENOENT;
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
    std::string result = "." + CutUtf8(name, NAME_MAX - kFixed) + kPartialTag;
    for (int i = 0; i < kRandomChars; ++i) {
        result += kAlphabet[random % (sizeof kAlphabet - 1)];
        random /= sizeof kAlphabet - 1;
    }
    return result;
}

// Moves oldName to newName unless newName exists (-EEXIST then). Where the
// file system lacks RENAME_NOREPLACE, a hard link gives the same guarantee.
// *oldLeft tells that the link was made but oldName could not be removed.
int RenameNoReplace(SystemCalls& fs, int oldDir, const char* oldName, int newDir, const char* newName,
                    int* oldLeft)
{
    *oldLeft = 0;
    int rc = fs.RenameAt(oldDir, oldName, newDir, newName, RENAME_NOREPLACE);
    if (rc != -EINVAL && rc != -ENOSYS && !Unsupported(rc)) {
        return rc;
    }
    rc = fs.LinkAt(oldDir, oldName, newDir, newName);
    if (rc == 0) {
        *oldLeft = fs.UnlinkAt(oldDir, oldName);
        return 0;
    }
    if (!Unsupported(rc) && rc != -EMLINK) {
        return rc;
    }
    // Neither is available: look, then rename. Only a racing writer can slip in.
    struct stat st {};
    rc = fs.FstatAt(newDir, newName, &st, AT_SYMLINK_NOFOLLOW);
    if (rc == 0) {
        return -EEXIST;
    }
    if (rc != -ENOENT) {
        return rc;
    }
    return fs.RenameAt(oldDir, oldName, newDir, newName, 0);
}

// Reports how long copies go and lets the user cancel them.
class Progress {
public:
    Progress(SystemCalls& fs, FileOperationUi* ui, const std::string& title, const std::string& source,
             std::uint64_t total)
        : fs_(fs), ui_(ui), title_(title), source_(source), total_(total)
    {
        if (ui_ == nullptr) {
            return;
        }
        if (total_ >= kProgressBytes) {
            Begin();
        } else {
            start_ = fs_.Now();
        }
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress()
    {
        if (begun_) {
            ui_->EndProgress();
        }
    }
    // False when the user cancelled.
    bool Update(std::uint64_t done)
    {
        if (ui_ == nullptr) {
            return true;
        }
        if (!begun_ && fs_.Now() - start_ >= kProgressDelay) {
            Begin();
        }
        return !begun_ || ui_->UpdateProgress(done);
    }

private:
    void Begin()
    {
        begun_ = true;
        ui_->BeginProgress(title_, source_, total_);
    }

    SystemCalls& fs_;
    FileOperationUi* ui_;
    const std::string& title_;
    const std::string& source_;
    std::uint64_t total_;
    std::chrono::steady_clock::time_point start_{};
    bool begun_ = false;
};

// One file to move or copy.
class Transfer {
public:
    Transfer(SystemCalls& fs, FileOperationUi* ui, bool move, const std::string& source,
             const std::string& folder, const std::string& title)
        : fs_(fs), ui_(ui), move_(move), source_(source), folder_(folder), title_(title)
    {
    }

    int Run();
    bool Aborted() const { return aborted_; }

private:
    int Fail(int result, const std::string& text)
    {
        if (ui_ != nullptr) {
            ui_->ReportError(text);
        }
        return result;
    }
    std::string Verb() const { return move_ ? "移動" : "コピー"; }
    std::string CannotText(int err) const
    {
        return "'" + source_ + "' を" + Verb() + "できません。" + Reason(err);
    }

    int ResolveTarget(bool* replace);
    int MoveByRename(bool* replace, bool* crossDevice);
    int CopyToTemp(std::string* tempName);
    int CopyData(int in, int out, std::uint64_t total);
    int PlaceTemp(const std::string& tempName, bool replace);
    int RemoveSource();

    SystemCalls& fs_;
    FileOperationUi* ui_;
    bool move_;
    const std::string& source_;
    const std::string& folder_;
    const std::string& title_;
    std::string name_;
    std::string target_;
    std::unique_ptr<Fd> sourceDir_;
    std::unique_ptr<Fd> targetDir_;
    struct stat sourceLink_ {};  // the source name itself (a link stays a link)
    struct stat sourceFile_ {};  // what it leads to
    struct stat copied_ {};      // the source as it was read
    bool aborted_ = false;
};

int Transfer::Run()
{
    std::size_t slash = source_.rfind('/');
    std::string sourceFolder;
    if (slash == std::string::npos) {
        sourceFolder = ".";
        name_ = source_;
    } else {
        sourceFolder = slash == 0 ? "/" : source_.substr(0, slash);
        name_ = source_.substr(slash + 1);
    }
    if (name_.empty() || name_ == "." || name_ == "..") {
        return Fail(DE_INVALIDFILES, "'" + source_ + "' はファイルではありません。");
    }
    target_ = folder_;
    if (target_.back() != '/') {
        target_ += '/';
    }
    target_ += name_;

    int fd = OpenFolder(fs_, sourceFolder, O_PATH);
    if (fd < 0) {
        return Fail(DE_INVALIDFILES, CannotText(-fd));
    }
    sourceDir_ = std::make_unique<Fd>(fs_, fd);
    // Readable, not just a path: the folder is flushed after a move's rename.
    fd = OpenFolder(fs_, folder_, O_RDONLY);
    if (fd < 0) {
        return Fail(DE_DESTNOTFOUND, "出力先のフォルダー '" + folder_ + "' を開けません。" + Reason(-fd));
    }
    targetDir_ = std::make_unique<Fd>(fs_, fd);

    int rc = fs_.FstatAt(sourceDir_->get(), name_.c_str(), &sourceLink_, AT_SYMLINK_NOFOLLOW);
    if (rc == 0) {
        rc = fs_.FstatAt(sourceDir_->get(), name_.c_str(), &sourceFile_, 0);
    }
    if (rc < 0) {
        return Fail(rc == -EACCES || rc == -EPERM ? DE_ACCESSDENIEDSRC : DE_INVALIDFILES, CannotText(-rc));
    }
    if (!S_ISREG(sourceFile_.st_mode)) {
        return Fail(DE_INVALIDFILES, "'" + source_ + "' はファイルではありません。");
    }

    bool replace = false;
    rc = ResolveTarget(&replace);
    if (rc != 0) {
        return rc;
    }
    if (move_) {
        bool crossDevice = false;
        rc = MoveByRename(&replace, &crossDevice);
        if (!crossDevice) {
            return rc;
        }
    }

    std::string tempName;
    rc = CopyToTemp(&tempName);
    if (rc != 0) {
        return rc;
    }
    rc = PlaceTemp(tempName, replace);
    if (rc != 0) {
        fs_.UnlinkAt(targetDir_->get(), tempName.c_str());
        return rc;
    }
    return move_ ? RemoveSource() : 0;
}

// Looks at what already bears the target's name. 0 with *replace false: none;
// 0 with *replace true: a file the user agreed to replace; otherwise a result.
int Transfer::ResolveTarget(bool* replace)
{
    *replace = false;
    struct stat link {};
    int rc = fs_.FstatAt(targetDir_->get(), name_.c_str(), &link, AT_SYMLINK_NOFOLLOW);
    if (rc == -ENOENT) {
        return 0;
    }
    if (rc < 0) {
        return Fail(ERRORONDEST, CannotText(-rc));
    }
    struct stat file {};
    bool resolves = fs_.FstatAt(targetDir_->get(), name_.c_str(), &file, 0) == 0;
    if (SameFile(link, sourceLink_) || SameFile(link, sourceFile_) ||
        (resolves && (SameFile(file, sourceLink_) || SameFile(file, sourceFile_)))) {
        return Fail(DE_SAMEFILE, "'" + source_ + "' を" + Verb() + "できません。" + Verb() + "元と" + Verb() +
                                     "先のファイルが同じです。");
    }
    if (S_ISDIR(link.st_mode)) {
        return Fail(DE_FILEDESTISFLD, "'" + target_ + "' という名前のフォルダーが既にあるため、'" + source_ +
                                          "' を" + Verb() + "できません。");
    }
    if (ui_ == nullptr) {
        return DE_OPCANCELLED;
    }
    if (!ui_->ConfirmReplace(source_, target_)) {
        aborted_ = true;
        return DE_OPCANCELLED;
    }
    *replace = true;
    return 0;
}

// Moves within one file system. *replace comes in as the user decided it and
// goes out as decided last; *crossDevice asks the caller to copy instead.
int Transfer::MoveByRename(bool* replace, bool* crossDevice)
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
            rc = fs_.RenameAt(sourceDir_->get(), name_.c_str(), targetDir_->get(), name_.c_str(), 0);
        } else {
            rc = RenameNoReplace(fs_, sourceDir_->get(), name_.c_str(), targetDir_->get(), name_.c_str(),
                                 &sourceLeft);
        }
        if (rc == 0 && sourceLeft != 0) {
            return Fail(DE_SOURCENOTREMOVED, "'" + source_ + "' は '" + target_ +
                                                 "' にコピーされましたが、元のファイルを削除できませんでした。" +
                                                 Reason(-sourceLeft));
        }
        if (rc == 0) {
            return 0;
        }
        if (rc == -EXDEV) {
            *crossDevice = true;
            return 0;
        }
        if (rc != -EEXIST || *replace) {
            return Fail(ERRORONDEST, CannotText(-rc));
        }
    }
    return Fail(ERRORONDEST, CannotText(EEXIST));
}

// Copies the source whole into a new temporary file beside the target, with
// its mode and times, flushed to the disk.
int Transfer::CopyToTemp(std::string* tempName)
{
    int fd = fs_.OpenAt(sourceDir_->get(), name_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    if (fd < 0) {
        return Fail(fd == -ENOENT ? DE_INVALIDFILES : DE_ACCESSDENIEDSRC, CannotText(-fd));
    }
    Fd in(fs_, fd);
    int rc = fs_.Fstat(in.get(), &copied_);
    if (rc < 0) {
        return Fail(DE_ACCESSDENIEDSRC, CannotText(-rc));
    }
    if (!Unchanged(copied_, sourceFile_) || !S_ISREG(copied_.st_mode)) {
        return Fail(DE_INVALIDFILES, "'" + source_ + "' は" + Verb() + "の途中で置き換えられました。");
    }

    int outFd = -EEXIST;
    for (int attempt = 0; attempt < 100 && outFd == -EEXIST; ++attempt) {
        *tempName = TempName(name_, fs_.Random());
        outFd = fs_.OpenAt(targetDir_->get(), tempName->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
    if (outFd < 0) {
        return Fail(ERRORONDEST, CannotText(-outFd));
    }
    Fd out(fs_, outFd);
    rc = CopyData(in.get(), out.get(), static_cast<std::uint64_t>(copied_.st_size));
    if (rc == 0) {
        struct stat after {};
        rc = fs_.Fstat(in.get(), &after);
        if (rc < 0) {
            rc = Fail(DE_ACCESSDENIEDSRC, CannotText(-rc));
        } else if (!Unchanged(after, copied_)) {
            rc = Fail(DE_ACCESSDENIEDSRC, "'" + source_ + "' は" + Verb() + "の途中で変更されました。");
        }
    }
    if (rc == 0) {
        rc = fs_.Fchmod(out.get(), copied_.st_mode & 0777);
        if (rc == 0 || Unsupported(rc)) {
            const struct timespec times[2] = {copied_.st_atim, copied_.st_mtim};
            rc = fs_.Futimens(out.get(), times);
        }
        if (rc == 0 || Unsupported(rc)) {
            rc = fs_.Fsync(out.get());
        }
        if (rc == 0) {
            rc = out.Close();
        }
        if (rc != 0) {
            rc = Fail(ERRORONDEST, "'" + target_ + "' に書き込めません。" + Reason(-rc));
        }
    }
    if (rc != 0) {
        out.Close();
        fs_.UnlinkAt(targetDir_->get(), tempName->c_str());
    }
    return rc;
}

int Transfer::CopyData(int in, int out, std::uint64_t total)
{
    Progress progress(fs_, ui_, title_, source_, total);
    std::unique_ptr<char[]> buffer;
    bool kernelCopy = true;
    std::uint64_t done = 0;
    while (done < total) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(total - done, kCopyChunk));
        ssize_t n;
        if (kernelCopy) {
            n = fs_.CopyFileRange(in, out, want);
            if (n == -EXDEV || n == -ENOSYS || n == -EINVAL || n == -EBADF || n == 0 ||
                Unsupported(static_cast<int>(n))) {
                // Not here: copy through a buffer, which also tells whether the source ended early.
                kernelCopy = false;
                continue;
            }
            if (n < 0) {
                return Fail(ERRORONDEST, CannotText(static_cast<int>(-n)));
            }
        } else {
            if (!buffer) {
                buffer = std::make_unique<char[]>(kBufferSize);
            }
            n = fs_.Read(in, buffer.get(), std::min(want, kBufferSize));
            if (n < 0) {
                return Fail(DE_ACCESSDENIEDSRC, "'" + source_ + "' を読み取れません。" +
                                                    Reason(static_cast<int>(-n)));
            }
            if (n == 0) {
                return Fail(DE_ACCESSDENIEDSRC, "'" + source_ + "' は" + Verb() + "の途中で変更されました。");
            }
            for (ssize_t written = 0; written < n;) {
                ssize_t w = fs_.Write(out, buffer.get() + written, static_cast<std::size_t>(n - written));
                if (w <= 0) {
                    int err = w == 0 ? ENOSPC : static_cast<int>(-w);
                    return Fail(ERRORONDEST, "'" + target_ + "' に書き込めません。" + Reason(err));
                }
                written += w;
            }
        }
        if (done + static_cast<std::uint64_t>(n) < total) {
            // Overlaps the disk's work with the rest of the copy; the fsync
            // at the end still reports any failure, so the result is not needed.
            fs_.StartWriteback(out, static_cast<off_t>(done), n);
        }
        done += static_cast<std::uint64_t>(n);
        if (!progress.Update(done)) {
            aborted_ = true;
            return DE_OPCANCELLED;
        }
    }
    return 0;
}

// Gives the finished temporary file the target's name in one atomic step.
int Transfer::PlaceTemp(const std::string& tempName, bool replace)
{
    for (int round = 0; round < kPlacementRounds; ++round) {
        int rc;
        if (replace) {
            rc = fs_.RenameAt(targetDir_->get(), tempName.c_str(), targetDir_->get(), name_.c_str(), 0);
        } else {
            int tempLeft = 0;
            rc = RenameNoReplace(fs_, targetDir_->get(), tempName.c_str(), targetDir_->get(), name_.c_str(),
                                 &tempLeft);
        }
        if (rc == 0) {
            return 0;
        }
        if (rc != -EEXIST || replace) {
            return Fail(ERRORONDEST, "'" + target_ + "' に書き込めません。" + Reason(-rc));
        }
        // A file of that name appeared while we copied: it is the user's call.
        rc = ResolveTarget(&replace);
        if (rc != 0) {
            return rc;
        }
    }
    return Fail(ERRORONDEST, CannotText(EEXIST));
}

// The copy has landed; make its name durable, then let the source go.
int Transfer::RemoveSource()
{
    auto kept = [this](const std::string& why) {
        return Fail(DE_SOURCENOTREMOVED, "'" + source_ + "' は '" + target_ +
                                             "' にコピーされましたが、元のファイルは削除していません。" + why);
    };
    int rc = fs_.Fsync(targetDir_->get());
    // Some file systems cannot flush a folder at all; nothing more can be done there.
    if (rc < 0 && rc != -EINVAL) {
        return kept(Reason(-rc));
    }
    struct stat now {};
    rc = fs_.FstatAt(sourceDir_->get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW);
    if (rc < 0) {
        return kept(Reason(-rc));
    }
    bool unchanged = S_ISREG(now.st_mode) ? Unchanged(now, copied_) : SameFile(now, sourceLink_);
    if (!unchanged) {
        return kept("元のファイルは移動の途中で変更されました。");
    }
    rc = fs_.UnlinkAt(sourceDir_->get(), name_.c_str());
    if (rc < 0) {
        return kept(Reason(-rc));
    }
    return 0;
}

} // namespace

void SetFileOperationUi(FileOperationUi* ui)
{
    g_ui.store(ui);
}

int SHFileOperationA(SHFILEOPSTRUCTA* op)
{
    if (op == nullptr) {
        return static_cast<int>(ERROR_INVALID_PARAMETER);
    }
    op->fAnyOperationsAborted = FALSE;
    if (op->wFunc != FO_MOVE && op->wFunc != FO_COPY) {
        return static_cast<int>(ERROR_INVALID_PARAMETER);
    }
    if (op->pFrom == nullptr || op->pTo == nullptr || op->pFrom[0] == '\0' || op->pTo[0] == '\0') {
        return DE_INVALIDFILES;
    }
    const bool move = op->wFunc == FO_MOVE;
    std::string title;
    if ((op->fFlags & FOF_SIMPLEPROGRESS) != 0 && op->lpszProgressTitle != nullptr) {
        title = op->lpszProgressTitle;
    } else {
        title = move ? "移動しています..." : "コピーしています...";
    }
    const std::string folder = op->pTo;
    SystemCalls& fs = CurrentSystemCalls();
    FileOperationUi* ui = g_ui.load();
    for (const char* from = op->pFrom; *from != '\0'; from += std::strlen(from) + 1) {
        const std::string source = from;
        Transfer transfer(fs, ui, move, source, folder, title);
        int rc = transfer.Run();
        if (transfer.Aborted()) {
            op->fAnyOperationsAborted = TRUE;
        }
        if (rc != 0) {
            return rc;
        }
    }
    return 0;
}
