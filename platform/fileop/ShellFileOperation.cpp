#include "platform/fileop/ShellFileOperation.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/fileop/FileOperationBatch.h"
#include "platform/system/SafeFileWriter.h"
#include "platform/text/CodePage.h"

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
// The longest path one call takes, and the longest name, on Linux; a longer
// path is opened piece by piece.
constexpr std::size_t kPathLimit = 4096;
constexpr std::size_t kNameLimit = 255;
// A target can appear or vanish between our look and our rename; give up
// after a few rounds rather than loop on a folder that keeps changing.
constexpr int kPlacementRounds = 4;
// Files up to this size, in a call with several files, are flushed together
// by one syncfs instead of one fsync each: a journal commit per file costs
// more than the copy of a small file. Larger files keep their own flush.
constexpr std::uint64_t kBatchFileLimit = 8u << 20;
// Bounds what one flush of the batch waits for, and the descriptors held.
constexpr std::size_t kBatchFiles = 1024;
constexpr std::uint64_t kBatchBytes = 256u << 20;
constexpr std::size_t kBatchFolders = 64;
// A job's batch is committed more often: what it reports as done should not
// lag far behind its progress, nor a cancel wait long for the rest.
constexpr std::size_t kJobBatchFiles = 256;
constexpr std::uint64_t kJobBatchBytes = 64u << 20;

std::atomic<FileOperationUi*> g_ui{nullptr};

// Each staged file holds a descriptor for its lock; a batch stays well within
// what the process may have open now.
std::size_t HeldFileLimit()
{
    return std::clamp<std::size_t>(OpenFileLimit() / 2, 16, kBatchFiles);
}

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

// A handle closed through the system call seam.
class Fd {
public:
    Fd(SystemCalls& fs, SysHandle fd) : fs_(fs), fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0) {
            fs_.Close(fd_);
        }
    }
    SysHandle get() const { return fd_; }
    // Closes now and tells how it went; for a file whose close must succeed.
    int Close()
    {
        const SysHandle fd = fd_;
        fd_ = -1;
        return fd >= 0 ? fs_.Close(fd) : 0;
    }

private:
    SystemCalls& fs_;
    SysHandle fd_;
};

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
    const long long number = code > kSysOtherBase ? code - kSysOtherBase : code;
    return "エラーが発生しました (" + std::string(code > kSysOtherBase ? "システム " : "") + "コード " +
           std::to_string(number) + ")。";
}

// Opens a folder by a path of any length: a path too long for one system
// call is opened piece by piece, each piece relative to the one before.
SysHandle OpenFolder(SystemCalls& fs, const std::string& path, OpenMode mode)
{
    if (path.size() < kPathLimit) {
        return fs.Open(kCurrentFolder, path.c_str(), mode);
    }
    constexpr std::size_t kPiece = kPathLimit - 1;
    std::unique_ptr<Fd> current;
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
        std::string piece = path.substr(pos, end - pos);
        if (piece.empty()) {
            piece = "/";
        }
        const SysHandle dirFd = current ? current->get() : kCurrentFolder;
        const SysHandle fd = fs.Open(dirFd, piece.c_str(), last ? mode : OpenMode::FolderLookup);
        if (fd < 0) {
            return fd;
        }
        if (last) {
            return fd;
        }
        current = std::make_unique<Fd>(fs, fd);
        pos = next;
    }
    return SysFail(SysError::NotFound);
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

// The folders of one call, each opened once: a batch of small files shares
// them rather than holding two descriptors per file.
class Folders {
public:
    // sweep: the first look into the target also removes what a killed job left there.
    Folders(SystemCalls& fs, const std::string& target, bool sweep = false)
        : fs_(fs), target_(target), sweep_(sweep)
    {
    }

    // 0 or a failure.
    int Source(const std::string& path, std::shared_ptr<Fd>* fd)
    {
        auto it = std::find_if(sources_.begin(), sources_.end(), [&](const auto& e) { return e.first == path; });
        if (it != sources_.end()) {
            *fd = it->second;
            return 0;
        }
        const SysHandle rc = OpenFolder(fs_, path, OpenMode::FolderLookup);
        if (rc < 0) {
            return static_cast<int>(rc);
        }
        *fd = std::make_shared<Fd>(fs_, rc);
        sources_.emplace_back(path, *fd);
        return 0;
    }
    int Target(std::shared_ptr<Fd>* fd)
    {
        if (!targetFd_) {
            // Readable, not just a path: the folder is flushed after renames.
            const SysHandle rc = OpenFolder(fs_, target_, OpenMode::Folder);
            if (rc < 0) {
                return static_cast<int>(rc);
            }
            targetFd_ = std::make_shared<Fd>(fs_, rc);
            if (sweep_) {
                RemoveStaleTemporaries(rc);
            }
        }
        *fd = targetFd_;
        return 0;
    }
    std::size_t SourceCount() const { return sources_.size(); }
    void ForgetSources() { sources_.clear(); }

private:
    SystemCalls& fs_;
    const std::string& target_;
    const bool sweep_;
    std::vector<std::pair<std::string, std::shared_ptr<Fd>>> sources_;
    std::shared_ptr<Fd> targetFd_;
};

// One file to move or copy.
class Transfer {
public:
    Transfer(SystemCalls& fs, FileOperationUi* ui, bool move, std::string source, const std::string& folder,
             const std::string& title, Folders& folders)
        : fs_(fs), ui_(ui), move_(move), source_(std::move(source)), folder_(folder), title_(title),
          folders_(folders)
    {
    }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer() { ReleaseLock(); }

    // Looks at both sides and asks about a file in the way. 0 when the copy may begin.
    int Prepare();
    // A move within one file system is one rename; true when that finished the move.
    int TryRename(bool* done);
    // The bytes whole under a temporary name; flushed unless the caller will flush them together.
    int Stage(bool flush);
    // The staged copy under its real name; a move then lets its source go.
    int Place();
    // For a move whose copy is placed and whose folder is flushed.
    int RemoveSource();
    // Removes the staged copy that will not be placed.
    void Discard();
    // Prepare, TryRename, then Finish: one file, durable on its own.
    int Run();
    // After TryRename: stages with its own flush, places, lets a move's source go.
    int Finish();

    bool Aborted() const { return aborted_; }
    std::uint64_t Size() const { return sourceFile_.size; }
    bool Move() const { return move_; }
    const std::string& TempFile() const { return tempName_; }
    const std::string& Name() const { return name_; }
    SysHandle TargetDir() const { return targetDir_->get(); }
    int FlushFolderFailed(long long rc)
    {
        return Fail(DE_SOURCENOTREMOVED, "'" + source_ + "' は '" + target_ +
                                             "' にコピーされましたが、元のファイルは削除していません。" +
                                             Reason(-rc));
    }
    int FlushFailed(long long rc)
    {
        return Fail(ERRORONDEST, "'" + target_ + "' に書き込めません。" + Reason(-rc));
    }
    // One report for every file of a batch whose flush failed.
    int BatchFlushFailed(long long rc, std::size_t files)
    {
        if (files <= 1) {
            return FlushFailed(rc);
        }
        return Fail(ERRORONDEST, "'" + target_ + "' ほか " + std::to_string(files - 1) + " 個のファイルを '" +
                                     folder_ + "' に書き込めません。" + Reason(-rc));
    }

private:
    int Fail(int result, const std::string& text)
    {
        if (ui_ != nullptr) {
            ui_->ReportError(text);
        }
        return result;
    }
    std::string Verb() const { return move_ ? "移動" : "コピー"; }
    std::string CannotText(long long err) const
    {
        return "'" + source_ + "' を" + Verb() + "できません。" + Reason(err);
    }

    int ResolveTarget(bool* replace);
    int MoveByRename(bool* replace, bool* crossDevice);
    int CopyToTemp(bool flush);
    int CopyData(SysHandle in, SysHandle out, std::uint64_t total, bool sparse);
    int CopyRange(SysHandle in, SysHandle out, std::uint64_t* pos, std::uint64_t end, bool kernelCopy,
                  Progress& progress, bool* ended);
    int PlaceTemp(bool replace);
    void ReleaseLock()
    {
        if (lock_ >= 0) {
            fs_.Close(lock_);
        }
        lock_ = -1;
    }

    SystemCalls& fs_;
    FileOperationUi* ui_;
    bool move_;
    const std::string source_;
    const std::string& folder_;
    // A staged file outlives the call that named the title.
    const std::string title_;
    Folders& folders_;
    std::string name_;
    std::string target_;
    std::string tempName_;
    bool replace_ = false;
    std::shared_ptr<Fd> sourceDir_;
    std::shared_ptr<Fd> targetDir_;
    FileStatus sourceLink_;  // the source name itself (a link stays a link)
    FileStatus sourceFile_;  // what it leads to
    FileStatus copied_;      // the source as it was read
    SysHandle lock_ = -1;    // holds the temporary file's mark of use until it is placed or gone
    bool aborted_ = false;
};

int Transfer::Prepare()
{
    std::size_t slash = FindLastSeparator(source_);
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

    int rc = folders_.Source(sourceFolder, &sourceDir_);
    if (rc < 0) {
        return Fail(DE_INVALIDFILES, CannotText(-rc));
    }
    rc = folders_.Target(&targetDir_);
    if (rc < 0) {
        return Fail(DE_DESTNOTFOUND, "出力先のフォルダー '" + folder_ + "' を開けません。" + Reason(-rc));
    }

    rc = fs_.LookAt(sourceDir_->get(), name_.c_str(), &sourceLink_, false);
    if (rc == 0) {
        rc = fs_.LookAt(sourceDir_->get(), name_.c_str(), &sourceFile_, true);
    }
    if (rc < 0) {
        const bool denied = Is(rc, SysError::AccessDenied) || Is(rc, SysError::NotPermitted);
        return Fail(denied ? DE_ACCESSDENIEDSRC : DE_INVALIDFILES, CannotText(-rc));
    }
    if (sourceFile_.kind != FileKind::Regular) {
        return Fail(DE_INVALIDFILES, "'" + source_ + "' はファイルではありません。");
    }
    return ResolveTarget(&replace_);
}

int Transfer::TryRename(bool* done)
{
    *done = false;
    // A link renamed into another folder can dangle (a relative one always
    // may): its file's bytes are copied instead, and the link then removed.
    if (!move_ || sourceLink_.kind == FileKind::Link) {
        return 0;
    }
    bool crossDevice = false;
    int rc = MoveByRename(&replace_, &crossDevice);
    *done = !crossDevice;
    return rc;
}

int Transfer::Stage(bool flush)
{
    return CopyToTemp(flush);
}

int Transfer::Place()
{
    int rc = PlaceTemp(replace_);
    if (rc != 0) {
        Discard();
    }
    return rc;
}

void Transfer::Discard()
{
    if (!tempName_.empty()) {
        fs_.Remove(targetDir_->get(), tempName_.c_str());
        tempName_.clear();
    }
    ReleaseLock();
}

int Transfer::Run()
{
    int rc = Prepare();
    bool done = false;
    if (rc == 0) {
        rc = TryRename(&done);
    }
    return rc != 0 || done ? rc : Finish();
}

int Transfer::Finish()
{
    int rc = Stage(true);
    if (rc == 0) {
        rc = Place();
    }
    if (rc != 0 || !move_) {
        return rc;
    }
    // The copy has landed; make its name durable, then let the source go.
    rc = fs_.Flush(targetDir_->get());
    // Some file systems cannot flush a folder at all; nothing more can be done there.
    if (rc < 0 && !Is(rc, SysError::Invalid)) {
        return FlushFolderFailed(rc);
    }
    return RemoveSource();
}

// Looks at what already bears the target's name. 0 with *replace false: none;
// 0 with *replace true: a file the user agreed to replace; otherwise a result.
int Transfer::ResolveTarget(bool* replace)
{
    *replace = false;
    FileStatus link;
    int rc = fs_.LookAt(targetDir_->get(), name_.c_str(), &link, false);
    if (Is(rc, SysError::NotFound)) {
        return 0;
    }
    if (rc < 0) {
        return Fail(ERRORONDEST, CannotText(-rc));
    }
    FileStatus file;
    const bool resolves = fs_.LookAt(targetDir_->get(), name_.c_str(), &file, true) == 0;
    if (SameFile(link, sourceLink_) || SameFile(link, sourceFile_) ||
        (resolves && (SameFile(file, sourceLink_) || SameFile(file, sourceFile_)))) {
        return Fail(DE_SAMEFILE, "'" + source_ + "' を" + Verb() + "できません。" + Verb() + "元と" + Verb() +
                                     "先のファイルが同じです。");
    }
    if (link.kind == FileKind::Folder) {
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
            rc = fs_.Rename(sourceDir_->get(), name_.c_str(), targetDir_->get(), name_.c_str(), RenameMode::Replace);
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
int Transfer::CopyToTemp(bool flush)
{
    const SysHandle fd = fs_.Open(sourceDir_->get(), name_.c_str(), OpenMode::Read);
    if (fd < 0) {
        return Fail(Is(fd, SysError::NotFound) ? DE_INVALIDFILES : DE_ACCESSDENIEDSRC, CannotText(-fd));
    }
    Fd in(fs_, fd);
    int rc = fs_.Look(in.get(), &copied_);
    if (rc < 0) {
        return Fail(DE_ACCESSDENIEDSRC, CannotText(-rc));
    }
    if (!Unchanged(copied_, sourceFile_) || copied_.kind != FileKind::Regular) {
        return Fail(DE_INVALIDFILES, "'" + source_ + "' は" + Verb() + "の途中で置き換えられました。");
    }

    SysHandle outFd = SysFail(SysError::Exists);
    for (int attempt = 0; attempt < 100 && Is(outFd, SysError::Exists); ++attempt) {
        tempName_ = TempName(name_, fs_.Random());
        outFd = fs_.Open(targetDir_->get(), tempName_.c_str(), OpenMode::CreateNew, 0600);
        if (outFd >= 0) {
            const int held = HoldAsInUse(fs_, outFd, &lock_);
            if (held != 0) {
                fs_.Close(outFd);
                if (!Is(held, SysError::Exists)) {
                    fs_.Remove(targetDir_->get(), tempName_.c_str());
                }
                outFd = held;
            }
        }
    }
    if (outFd < 0) {
        tempName_.clear();
        return Fail(ERRORONDEST, CannotText(-outFd));
    }
    Fd out(fs_, outFd);
    // Fewer blocks than bytes: there are holes worth keeping.
    const bool sparse = copied_.allocated < copied_.size;
    rc = CopyData(in.get(), out.get(), copied_.size, sparse);
    if (rc == 0) {
        FileStatus after;
        rc = fs_.Look(in.get(), &after);
        if (rc < 0) {
            rc = Fail(DE_ACCESSDENIEDSRC, CannotText(-rc));
        } else if (!Unchanged(after, copied_)) {
            rc = Fail(DE_ACCESSDENIEDSRC, "'" + source_ + "' は" + Verb() + "の途中で変更されました。");
        }
    }
    if (rc == 0) {
        rc = fs_.SetPermissions(out.get(), copied_.permissions & 0777);
        if (rc == 0 || Unsupported(rc)) {
            rc = fs_.SetTimes(out.get(), copied_.accessed, copied_.modified);
        }
        if ((rc == 0 || Unsupported(rc)) && flush) {
            rc = fs_.Flush(out.get());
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
int Transfer::CopyRange(SysHandle in, SysHandle out, std::uint64_t* pos, std::uint64_t end, bool kernelCopy,
                        Progress& progress, bool* ended)
{
    // One buffer for all the files of a thread: a batch of small files would
    // otherwise map and unmap a megabyte each.
    thread_local std::unique_ptr<char[]> buffer;
    *ended = false;
    while (*pos < end) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(end - *pos, kCopyChunk));
        std::int64_t n;
        if (kernelCopy) {
            n = fs_.CopyRange(in, out, want);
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
            n = fs_.Read(in, buffer.get(), std::min(want, kBufferSize));
            if (n < 0) {
                return Fail(DE_ACCESSDENIEDSRC, "'" + source_ + "' を読み取れません。" + Reason(-n));
            }
            if (n == 0) {
                *ended = true;
                return 0;
            }
            for (std::int64_t written = 0; written < n;) {
                const std::int64_t w = fs_.Write(out, buffer.get() + written, static_cast<std::size_t>(n - written));
                if (w <= 0) {
                    const long long err = w == 0 ? static_cast<int>(SysError::NoSpace) : -w;
                    return Fail(ERRORONDEST, "'" + target_ + "' に書き込めません。" + Reason(err));
                }
                written += w;
            }
        }
        if (*pos + static_cast<std::uint64_t>(n) < end && end != UINT64_MAX) {
            // Overlaps the disk's work with the rest of the copy; the fsync
            // at the end still reports any failure, so the result is not needed.
            fs_.StartWriteback(out, *pos, static_cast<std::uint64_t>(n));
        }
        *pos += static_cast<std::uint64_t>(n);
        if (!progress.Update(*pos)) {
            aborted_ = true;
            return DE_OPCANCELLED;
        }
    }
    return 0;
}

// The reported size is only a hint: files under /proc report 0 and have
// bytes, so the copy reads on to the end. A source that ends before its
// reported size may hold bytes that cannot be read: that copy fails.
// Holes of a sparse source stay holes.
int Transfer::CopyData(SysHandle in, SysHandle out, std::uint64_t total, bool sparse)
{
    Progress progress(fs_, ui_, title_, source_, total);
    std::uint64_t pos = 0;
    bool ended = false;
    auto seekBoth = [&](std::uint64_t to) {
        const std::int64_t a = fs_.Seek(in, static_cast<std::int64_t>(to), SeekFrom::Start);
        const std::int64_t b = a < 0 ? a : fs_.Seek(out, static_cast<std::int64_t>(to), SeekFrom::Start);
        return static_cast<int>(b < 0 ? b : 0);
    };
    int rc = 0;
    bool holes = false;
    bool seeked = false;  // the offsets were moved and must be set again
    while (sparse && pos < total && !ended) {
        const std::int64_t data = fs_.Seek(in, static_cast<std::int64_t>(pos), SeekFrom::Data);
        if (Is(data, SysError::NoData)) {
            // A hole to the end, if the file really reaches its reported
            // size: its last byte, zero, says so.
            char last = 0;
            seeked = true;
            const std::int64_t at = fs_.Seek(in, static_cast<std::int64_t>(total - 1), SeekFrom::Start);
            const std::int64_t n = at < 0 ? at : fs_.Read(in, &last, 1);
            if (n < 0) {
                return Fail(DE_ACCESSDENIEDSRC, "'" + source_ + "' を読み取れません。" + Reason(-n));
            }
            ended = n == 0;
            holes = !ended;
            if (!ended) {
                pos = total;
            }
            break;
        }
        if (data < 0) {
            break;  // cannot tell: the rest is copied whole
        }
        seeked = true;
        const std::int64_t hole = fs_.Seek(in, data, SeekFrom::Hole);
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
        return Fail(DE_ACCESSDENIEDSRC, "'" + source_ + "' は報告されたサイズより短く、最後まで読み取れません。");
    }
    if (holes) {
        // A hole at the end has no bytes to write: the size alone makes it.
        rc = fs_.Truncate(out, pos);
        if (rc != 0) {
            return FlushFailed(rc);
        }
    }
    return 0;
}

// Gives the finished temporary file the target's name in one atomic step.
int Transfer::PlaceTemp(bool replace)
{
    const std::string& tempName = tempName_;
    for (int round = 0; round < kPlacementRounds; ++round) {
        int rc;
        if (replace) {
            rc = fs_.Rename(targetDir_->get(), tempName.c_str(), targetDir_->get(), name_.c_str(), RenameMode::Replace);
        } else {
            int tempLeft = 0;
            rc = RenameNoReplace(fs_, targetDir_->get(), tempName.c_str(), targetDir_->get(), name_.c_str(),
                                 &tempLeft);
        }
        if (rc == 0) {
            tempName_.clear();
            ReleaseLock();
            return 0;
        }
        if (!Is(rc, SysError::Exists) || replace) {
            return Fail(ERRORONDEST, "'" + target_ + "' に書き込めません。" + Reason(-rc));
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
int Transfer::RemoveSource()
{
    auto kept = [this](const std::string& why) {
        return Fail(DE_SOURCENOTREMOVED, "'" + source_ + "' は '" + target_ +
                                             "' にコピーされましたが、元のファイルは削除していません。" + why);
    };
    FileStatus now;
    int rc = fs_.LookAt(sourceDir_->get(), name_.c_str(), &now, false);
    if (rc < 0) {
        return kept(Reason(-rc));
    }
    const bool unchanged = now.kind == FileKind::Regular ? Unchanged(now, copied_) : SameFile(now, sourceLink_);
    if (!unchanged) {
        return kept("元のファイルは移動の途中で変更されました。");
    }
    rc = fs_.Remove(sourceDir_->get(), name_.c_str());
    if (rc < 0) {
        return kept(Reason(-rc));
    }
    return 0;
}

// Small files staged under temporary names, made durable by one flush of
// their file system, then renamed into place and their folder flushed once.
class Batch {
public:
    Batch(SystemCalls& fs, std::size_t maxFiles, std::uint64_t maxBytes)
        : fs_(fs), maxFiles_(maxFiles), maxBytes_(maxBytes)
    {
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    ~Batch()
    {
        for (auto& transfer : staged_) {
            transfer->Discard();
        }
    }

    bool Full(const Folders& folders) const
    {
        return staged_.size() >= std::min(maxFiles_, HeldFileLimit()) || bytes_ >= maxBytes_ ||
               folders.SourceCount() >= kBatchFolders;
    }
    bool Holds(const std::string& name) const
    {
        return std::any_of(staged_.begin(), staged_.end(), [&](const auto& t) { return t->Name() == name; });
    }
    std::size_t size() const { return staged_.size(); }
    void Add(std::unique_ptr<Transfer> transfer)
    {
        bytes_ += transfer->Size();
        staged_.push_back(std::move(transfer));
    }
    // Each staged file's result, in the order staged: 0 when it landed (and a
    // move's source is gone). Every staged file is placed or removed. With
    // stopAtFailure, a file that cannot be placed ends the batch: the files
    // after it are removed and share its result.
    std::vector<int> Commit(bool stopAtFailure, bool* aborted);

private:
    int FlushStaged(const std::vector<std::unique_ptr<Transfer>>& staged);

    SystemCalls& fs_;
    const std::size_t maxFiles_;
    const std::uint64_t maxBytes_;
    std::vector<std::unique_ptr<Transfer>> staged_;
    std::uint64_t bytes_ = 0;
};

int Batch::FlushStaged(const std::vector<std::unique_ptr<Transfer>>& staged)
{
    const SysHandle dir = staged.front()->TargetDir();
    int rc = fs_.FlushFileSystem(dir);
    if (!Is(rc, SysError::Invalid) && !Unsupported(rc)) {
        return rc;
    }
    // No flush of a whole file system here: a flush per file, as a single copy makes.
    for (const auto& transfer : staged) {
        const SysHandle fd = fs_.Open(dir, transfer->TempFile().c_str(), OpenMode::FlushNoFollow);
        if (fd < 0) {
            return static_cast<int>(fd);
        }
        Fd file(fs_, fd);
        rc = fs_.Flush(fd);
        if (rc != 0) {
            return rc;
        }
    }
    return 0;
}

std::vector<int> Batch::Commit(bool stopAtFailure, bool* aborted)
{
    std::vector<int> results(staged_.size(), 0);
    if (staged_.empty()) {
        return results;
    }
    std::vector<std::unique_ptr<Transfer>> staged;
    staged.swap(staged_);
    bytes_ = 0;
    struct Discarding {
        std::vector<std::unique_ptr<Transfer>>& list;
        ~Discarding()
        {
            for (auto& transfer : list) {
                if (transfer) {
                    transfer->Discard();
                }
            }
        }
    } discarding{staged};

    const SysHandle dir = staged.front()->TargetDir();
    int rc = FlushStaged(staged);
    if (rc != 0) {
        // Not one name is given: the bytes may not be on the disk.
        std::fill(results.begin(), results.end(), staged.front()->BatchFlushFailed(rc, staged.size()));
        return results;
    }
    int stop = 0;
    std::vector<std::size_t> moved;
    for (std::size_t i = 0; i < staged.size(); ++i) {
        if (stop != 0) {
            results[i] = stop;
            continue;
        }
        results[i] = staged[i]->Place();
        *aborted = *aborted || staged[i]->Aborted();
        if (results[i] != 0) {
            stop = stopAtFailure ? results[i] : 0;
        } else if (staged[i]->Move()) {
            moved.push_back(i);
        }
    }
    rc = fs_.Flush(dir);
    if (rc < 0 && !Is(rc, SysError::Invalid)) {
        // The names may not survive a crash: every source stays. A copy's
        // bytes are durable and its source whole, as after a copy of one
        // file, which never flushes its folder: in a job it still counts.
        bool reported = false;
        for (std::size_t i = 0; i < staged.size(); ++i) {
            if (results[i] != 0 || (!staged[i]->Move() && !stopAtFailure)) {
                continue;
            }
            if (staged[i]->Move()) {
                results[i] = reported ? DE_SOURCENOTREMOVED : staged[i]->FlushFolderFailed(rc);
            } else {
                results[i] = reported ? ERRORONDEST : staged[i]->FlushFailed(rc);
            }
            reported = true;
        }
        return results;
    }
    for (std::size_t i : moved) {
        results[i] = staged[i]->RemoveSource();
    }
    return results;
}

int FirstFailure(const std::vector<int>& results)
{
    auto it = std::find_if(results.begin(), results.end(), [](int rc) { return rc != 0; });
    return it == results.end() ? 0 : *it;
}

// One target folder of a job, with the folders its files come from and what
// is staged for it.
struct JobTarget {
    JobTarget(SystemCalls& fs, std::string path)
        : folder(std::move(path)), folders(fs, folder, true), batch(fs, kJobBatchFiles, kJobBatchBytes)
    {
    }
    const std::string folder;
    Folders folders;
    Batch batch;
};

// The batch open on this thread, if any.
thread_local FileOperationBatch::State* t_batch = nullptr;

} // namespace

struct FileOperationBatch::State {
    std::vector<std::unique_ptr<JobTarget>> targets;
    int landed = 0;
    int failed = 0;

    JobTarget& TargetFor(SystemCalls& fs, const std::string& folder)
    {
        for (auto& target : targets) {
            if (target->folder == folder) {
                return *target;
            }
        }
        targets.push_back(std::make_unique<JobTarget>(fs, folder));
        return *targets.back();
    }
    void Commit(JobTarget& target)
    {
        bool aborted = false;
        for (int rc : target.batch.Commit(false, &aborted)) {
            ++(rc == 0 ? landed : failed);
        }
        target.folders.ForgetSources();
    }
    // One call's file: staged when small, otherwise landed now.
    int Run(SystemCalls& fs, FileOperationUi* ui, bool move, const std::string& from, const std::string& folder,
            const std::string& title, bool* aborted)
    {
        JobTarget& target = TargetFor(fs, folder);
        // Two files of one name: the first lands before the second asks about it.
        const std::size_t slash = FindLastSeparator(from);
        if (target.batch.Holds(slash == std::string::npos ? from : from.substr(slash + 1))) {
            Commit(target);
        }
        auto transfer = std::make_unique<Transfer>(fs, ui, move, from, target.folder, title, target.folders);
        int rc = transfer->Prepare();
        bool done = false;
        if (rc == 0) {
            rc = transfer->TryRename(&done);
        }
        if (rc == 0 && !done && transfer->Size() <= kBatchFileLimit) {
            rc = transfer->Stage(false);
            *aborted = transfer->Aborted();
            if (rc == 0) {
                target.batch.Add(std::move(transfer));
                if (target.batch.Full(target.folders)) {
                    Commit(target);
                }
            }
            return rc;
        }
        if (rc == 0 && !done) {
            rc = transfer->Finish();
        }
        *aborted = transfer->Aborted();
        landed += rc == 0;
        return rc;
    }
};

FileOperationBatch::FileOperationBatch() : m_state(std::make_unique<State>()), m_outer(t_batch)
{
    t_batch = m_state.get();
}

FileOperationBatch::~FileOperationBatch()
{
    Commit();
    t_batch = m_outer;
}

void FileOperationBatch::Commit()
{
    for (auto& target : m_state->targets) {
        m_state->Commit(*target);
    }
}

int FileOperationBatch::landed() const
{
    return m_state->landed;
}

int FileOperationBatch::failed() const
{
    return m_state->failed;
}

int FileOperationBatch::staged() const
{
    int count = 0;
    for (const auto& target : m_state->targets) {
        count += static_cast<int>(target->batch.size());
    }
    return count;
}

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
    const bool several = op->pFrom[std::strlen(op->pFrom) + 1] != '\0';
    if (!several && t_batch != nullptr) {
        bool aborted = false;
        int rc = t_batch->Run(fs, ui, move, op->pFrom, folder, title, &aborted);
        op->fAnyOperationsAborted = aborted ? TRUE : FALSE;
        return rc;
    }
    // A lone call of one file leaves the sweep to the job around it.
    Folders folders(fs, folder, several);
    if (!several) {
        Transfer transfer(fs, ui, move, op->pFrom, folder, title, folders);
        int rc = transfer.Run();
        if (transfer.Aborted()) {
            op->fAnyOperationsAborted = TRUE;
        }
        return rc;
    }
    Batch batch(fs, kBatchFiles, kBatchBytes);
    bool aborted = false;
    int rc = 0;
    for (const char* from = op->pFrom; *from != '\0' && rc == 0; from += std::strlen(from) + 1) {
        auto transfer = std::make_unique<Transfer>(fs, ui, move, from, folder, title, folders);
        rc = transfer->Prepare();
        bool done = false;
        if (rc == 0) {
            rc = transfer->TryRename(&done);
        }
        const bool stage = rc == 0 && !done && transfer->Size() <= kBatchFileLimit;
        if (stage) {
            rc = transfer->Stage(false);
        } else if (rc == 0 && !done) {
            rc = transfer->Finish();
        }
        aborted = aborted || transfer->Aborted();
        if (stage && rc == 0) {
            batch.Add(std::move(transfer));
        }
        if (rc == 0 && batch.Full(folders)) {
            rc = FirstFailure(batch.Commit(true, &aborted));
            folders.ForgetSources();
        }
    }
    // What was staged before a failure is still the user's work: it lands.
    int committed = FirstFailure(batch.Commit(true, &aborted));
    if (aborted) {
        op->fAnyOperationsAborted = TRUE;
    }
    return rc != 0 ? rc : committed;
}
