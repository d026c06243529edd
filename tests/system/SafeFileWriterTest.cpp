/*
 * Tests SafeFileWriter on POSIX. A list is written to a temporary beside the target, synced,
 * closed and renamed over the target, and then the folder is synced. Where the folder takes no new
 * file, the list is rewritten in place. WriterFaults is installed for a test's scope by Installed.
 * It counts each step of the writer's system calls, runs a callback before each step and fails
 * chosen occurrences, so a test can check the order of the steps and the folder's state at any of
 * them. The suites cover sizes, links, modes, refused targets, links made by another user, folders
 * that take no new file, failures in place, and leftover temporaries swept away by the next write.
 */
#include "platform/system/SafeFileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/system/WriterFaults.h"

namespace {

using system_test::Content;
using system_test::Fault;
using system_test::Installed;
using system_test::Step;
using system_test::StepName;
using system_test::WriterFaults;
using system_test::WriteWhole;

// chmod after close sets the exact mode: the mode given to open is cut by the umask and applies
// only when the file is new.
bool WriteFile(const std::string& path, const std::string& data, mode_t mode = 0644)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    // close runs even after a short write, and a failure of either makes the result false.
    ok = ::close(fd) == 0 && ok;
    return ::chmod(path.c_str(), mode) == 0 && ok;
}

// Reads from the current offset to the end, in 64 KiB pieces.
std::optional<std::string> ReadFd(int fd)
{
    std::string data;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        data.append(buffer, static_cast<std::size_t>(n));
    }
    // A read error throws away what was read, so a failure never looks like a shorter file.
    if (n < 0) {
        return std::nullopt;
    }
    return data;
}

// nullopt when the file cannot be opened, which the tests use to mean that it is not there.
std::optional<std::string> ReadFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    auto data = ReadFd(fd);
    ::close(fd);
    return data;
}

// Sorted names without . and .., so lists can be compared directly. A folder that cannot be opened
// gives an empty list, the same as an empty folder.
std::vector<std::string> List(const std::string& path)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// With follow false, lstat describes a link itself. An inode of 0 marks a failed call, so
// comparing inodes tells a replaced file from one kept.
struct stat StatOf(const std::string& path, bool follow = true)
{
    struct stat st {};
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
        st.st_ino = 0;
    }
    return st;
}

// Empty text when the path is not a link or cannot be read.
std::string LinkText(const std::string& path)
{
    char buffer[4096];
    ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

// Removes depth first, without following links.
void RemoveTree(const std::string& path)
{
    struct stat st {};
    // lstat sees a link as itself, so a link to a folder goes to unlink and its target is left
    // alone. chmod 0700 first lets a folder a test locked be listed and emptied.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        ::chmod(path.c_str(), 0700);
        for (const auto& name : List(path)) {
            RemoveTree(path + "/" + name);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

// A separate temporary folder for these tests, with string paths and removal through raw calls.
class TempFolder {
public:
    TempFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        // TMPDIR is used when set and not empty. mkdtemp replaces the six X's in place and makes
        // the folder with mode 0700.
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/lumora-writer-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() { RemoveTree(path_); }
    const std::string& path() const { return path_; }
    // Joins with a slash. The name may itself hold slashes, as in "real/list.csv".
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // The mode 0755 is cut by the umask, and the path is returned whether or not mkdir succeeded.
    std::string Make(const std::string& name) const
    {
        ::mkdir((*this / name).c_str(), 0755);
        return *this / name;
    }

private:
    std::string path_;
};

class UmaskScope {
public:
    // umask hands back the previous mask, which is kept and restored on destruction, so a test's
    // mask does not reach later tests.
    explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;
    ~UmaskScope() { ::umask(old_); }

private:
    mode_t old_;
};

// Above the writer's buffer, so that some writes happen before the commit.
constexpr std::size_t kLarge = 300000;

// size is the number of bytes in the list, row is the piece size passed to WriteWhole, and a
// nonzero maxWrite caps each system write, as 1000 does for ShortWrites.
struct SuccessCase {
    const char* name;
    std::size_t size;
    std::size_t row;
    std::size_t maxWrite;
};

// Each row runs twice: once with no target and once over an existing one.
const SuccessCase kSuccesses[] = {
    {"Empty", 0, 1, 0},
    {"OneRow", 40, 97, 0},
    {"JustOverTheBuffer", 65537, 97, 0},
    {"Large", kLarge, 4096, 0},
    {"LargeInOneWrite", kLarge, kLarge, 0},
    {"ShortWrites", kLarge, 97, 1000},
};

// Lets gtest print a case by its name in failure messages.
void PrintTo(const SuccessCase& row, std::ostream* os) { *os << row.name; }

class WriterSuccess : public testing::TestWithParam<std::tuple<SuccessCase, bool>> {};

// Until the rename the old list is whole under its name; after it the new one
// is, and only then is the folder flushed.
TEST_P(WriterSuccess, ReplacesTheFileInOneStep)
{
    // existing says whether a target with old contents is there before the write.
    const auto& [row, existing] = GetParam();
    TempFolder folder;
    const std::string target = folder / "list.txt";
    const std::string old = Content(3000, 3);
    const std::string fresh = Content(row.size, 4);
    int oldFd = -1;
    if (existing) {
        ASSERT_TRUE(WriteFile(target, old));
        // The old file is held open across the write, to check later that its contents survive the
        // replacement.
        oldFd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(oldFd, 0);
    }
    const struct stat before = StatOf(target);

    WriterFaults calls;
    calls.maxWrite = row.maxWrite;
    int checks = 0;
    // Runs before every step. At the rename, the target must still be the old list or absent, and
    // the only other entry must be the temporary, already complete.
    calls.before = [&](Step step) {
        if (step == Step::Rename) {
            ++checks;
            EXPECT_EQ(ReadFile(target), existing ? std::optional<std::string>(old) : std::nullopt);
            std::vector<std::string> names = List(folder.path());
            // An ASSERT here leaves only the callback, not the test.
            ASSERT_EQ(names.size(), existing ? 2u : 1u);
            // With one or two names, the temporary is whichever one is not list.csv.
            std::string temporary = names[0] == "list.txt" ? names[1] : names[0];
            EXPECT_EQ(ReadFile(folder / temporary), fresh) << "renamed before the last byte was written";
        }
    };
    Installed installed(&calls);
    SafeFileWriter writer;
    ASSERT_TRUE(WriteWhole(writer, target, fresh, row.row));
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(ReadFile(target), fresh);
    EXPECT_EQ(List(folder.path()), std::vector<std::string>{"list.txt"});
    // Exactly one sync of the file, one rename and one sync of the folder, even when the list is
    // written in many pieces.
    EXPECT_EQ(calls.Count(Step::Sync), 1);
    EXPECT_EQ(calls.Count(Step::Rename), 1);
    EXPECT_EQ(calls.Count(Step::SyncFolder), 1);
    // First occurrences are compared: sync before close, close before rename, rename before the
    // folder sync.
    EXPECT_LT(calls.First(Step::Sync), calls.First(Step::Close));
    EXPECT_LT(calls.First(Step::Close), calls.First(Step::Rename));
    EXPECT_LT(calls.First(Step::Rename), calls.First(Step::SyncFolder));
    // No unlink: the temporary leaves by being renamed, not by being removed.
    EXPECT_EQ(calls.Count(Step::Unlink), 0);
    if (existing) {
        // A new inode shows the target was swapped by the rename and not written over.
        EXPECT_NE(StatOf(target).st_ino, before.st_ino) << "rewritten in place";
        // A reader that had the old list open still reads it whole.
        ASSERT_EQ(::lseek(oldFd, 0, SEEK_SET), 0);
        EXPECT_EQ(ReadFd(oldFd), old);
        ::close(oldFd);
    }
}

// Twelve tests, six sizes times two starting states, named like "Large_Existing".
INSTANTIATE_TEST_SUITE_P(Sizes, WriterSuccess, testing::Combine(testing::ValuesIn(kSuccesses), testing::Bool()),
                         [](const testing::TestParamInfo<WriterSuccess::ParamType>& param) {
                             return std::string(std::get<0>(param.param).name) +
                                    (std::get<1>(param.param) ? "_Existing" : "_New");
                         });

// name labels the case in output. make builds the link layout.
struct LinkCase {
    const char* name;
    // Made in a fresh folder holding "real/list.csv"; returns the path to write to.
    std::string (*make)(const TempFolder& folder);
};

// Links beside the file, in another folder, absolute, in a chain of two, and a linked folder on
// the path.
const LinkCase kLinks[] = {
    {"RelativeLinkBeside",
     [](const TempFolder& folder) {
         ::symlink("list.csv", (folder / "real/alias.csv").c_str());
         return folder / "real/alias.csv";
     }},
    {"RelativeLinkElsewhere",
     [](const TempFolder& folder) {
         folder.Make("links");
         ::symlink("../real/list.csv", (folder / "links/alias.csv").c_str());
         return folder / "links/alias.csv";
     }},
    {"AbsoluteLink",
     [](const TempFolder& folder) {
         folder.Make("links");
         ::symlink((folder / "real/list.csv").c_str(), (folder / "links/alias.csv").c_str());
         return folder / "links/alias.csv";
     }},
    {"LinkToALink",
     [](const TempFolder& folder) {
         folder.Make("links");
         ::symlink("../real/list.csv", (folder / "links/first.csv").c_str());
         ::symlink("first.csv", (folder / "links/alias.csv").c_str());
         return folder / "links/alias.csv";
     }},
    {"LinkedFolder",
     [](const TempFolder& folder) {
         ::symlink("real", (folder / "linked").c_str());
         return folder / "linked/list.csv";
     }},
};

void PrintTo(const LinkCase& row, std::ostream* os) { *os << row.name; }

class WriterLink : public testing::TestWithParam<LinkCase> {};

TEST_P(WriterLink, WritesWhereTheLinkPointsAndKeepsTheLink)
{
    TempFolder folder;
    folder.Make("real");
    ASSERT_TRUE(WriteFile(folder / "real/list.csv", "old", 0640));
    const std::string via = GetParam().make(folder);
    // The link's text is kept so the test can check that the link itself was left as it was.
    const std::string linkText = LinkText(via);
    const std::string fresh = Content(1000, 5);

    SafeFileWriter writer;
    ASSERT_TRUE(WriteWhole(writer, via, fresh));
    EXPECT_EQ(ReadFile(folder / "real/list.csv"), fresh);
    // lstat on the real file: it keeps mode 0640 and stays a regular file, not a link.
    EXPECT_EQ(StatOf(folder / "real/list.csv", false).st_mode & 07777, 0640u);
    EXPECT_TRUE(S_ISREG(StatOf(folder / "real/list.csv", false).st_mode));
    EXPECT_EQ(LinkText(via), linkText);
    EXPECT_EQ(ReadFile(via), fresh);
    for (const std::string& sub : {std::string("real"), std::string("links")}) {
        for (const auto& name : List(folder / sub)) {
            // A name holding ".lumora-list-" would be a temporary left behind, in the real file's
            // folder or the link's.
            EXPECT_EQ(name.find(".lumora-list-"), std::string::npos) << sub << "/" << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, WriterLink, testing::ValuesIn(kLinks),
                         [](const testing::TestParamInfo<LinkCase>& param) { return std::string(param.param.name); });

class WriterMode : public testing::TestWithParam<mode_t> {};

TEST_P(WriterMode, AnExistingFileKeepsItsMode)
{
    TempFolder folder;
    const std::string target = folder / "list.csv";
    // The old file's mode is set exactly by WriteFile, past any umask.
    ASSERT_TRUE(WriteFile(target, "old", GetParam()));
    // A umask that would change every one of these modes if it applied.
    UmaskScope mask(0077);
    SafeFileWriter writer;
    ASSERT_TRUE(WriteWhole(writer, target, "new"));
    EXPECT_EQ(ReadFile(target), "new");
    // The replacement takes the old file's mode, untouched by the 0077 umask.
    EXPECT_EQ(StatOf(target).st_mode & 07777, GetParam());
}

// Six modes, used by both WriterMode tests.
INSTANTIATE_TEST_SUITE_P(Modes, WriterMode, testing::Values(0600, 0640, 0604, 0664, 0750, 0666));

TEST_P(WriterMode, ANewFileGetsReadWriteLessTheUmask)
{
    TempFolder folder;
    const std::string target = folder / "list.csv";
    // XOR with 0777 flips each bit. For 0750 the mask is 0027, and 0666 & ~0027 gives 0640, so no
    // execute bit appears even where the old mode had one.
    const mode_t mask = GetParam() ^ 0777;  // the modes above, turned into masks
    UmaskScope scope(mask);
    SafeFileWriter writer;
    ASSERT_TRUE(WriteWhole(writer, target, "new"));
    EXPECT_EQ(StatOf(target).st_mode & 07777, 0666u & ~mask);
}

// make builds the target and may plant faults into calls before they are installed.
struct RefusalCase {
    const char* name;
    // Made in a fresh folder; returns the path to write to.
    std::string (*make)(const TempFolder& folder, WriterFaults& calls);
};

// Each target must make Open fail: a folder, a read-only file, a missing folder, a file used as a
// folder, and a link to a folder.
const RefusalCase kRefusals[] = {
    {"AFolder",
     [](const TempFolder& folder, WriterFaults&) { return folder.Make("list.csv"); }},
    {"AReadOnlyFile",
     [](const TempFolder& folder, WriterFaults& calls) {
         WriteFile(folder / "list.csv", "old", 0444);
         if (::geteuid() == 0) {
             // Root may write anything; answer as the system would for anyone else.
             calls.faults.push_back({Step::Access, 1, SysError::AccessDenied});
         }
         return folder / "list.csv";
     }},
    {"AMissingFolder",
     [](const TempFolder& folder, WriterFaults&) { return folder / "missing/list.csv"; }},
    {"AFileAsFolder",
     [](const TempFolder& folder, WriterFaults&) {
         WriteFile(folder / "plain", "a file, not a folder");
         return folder / "plain/list.csv";
     }},
    {"ALinkToAFolder",
     [](const TempFolder& folder, WriterFaults&) {
         // The target name is a link to a folder, and the writer must refuse it.
         folder.Make("sub");
         ::symlink("sub", (folder / "list.csv").c_str());
         return folder / "list.csv";
     }},
};

void PrintTo(const RefusalCase& row, std::ostream* os) { *os << row.name; }

class WriterRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(WriterRefusal, RefusesAtOpenAndChangesNothing)
{
    TempFolder folder;
    WriterFaults calls;
    const std::string target = GetParam().make(folder, calls);
    const std::vector<std::string> names = List(folder.path());
    const std::optional<std::string> old = ReadFile(target);
    Installed installed(&calls);
    SafeFileWriter writer;
    // Open fails here, before any data is given.
    EXPECT_FALSE(writer.Open(CString(target)));
    // Each planted fault was hit exactly once, so the refusal came from it and the call was not
    // repeated.
    for (int hit : calls.hits) {
        EXPECT_EQ(hit, 1);
    }
    // Refused before any temporary was created.
    EXPECT_EQ(calls.Count(Step::Create), 0);
    // After a refused Open, Write and Commit fail too.
    EXPECT_FALSE(writer.Write("x", 1));
    EXPECT_FALSE(writer.Commit());
    // The folder's names and the target's contents are exactly as they were before.
    EXPECT_EQ(List(folder.path()), names);
    EXPECT_EQ(ReadFile(target), old);
}

INSTANTIATE_TEST_SUITE_P(Targets, WriterRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.name); });

} // namespace

namespace {

// A user id other than root's, used as the owner of planted links and files and as the identity
// AsOtherUser takes.
constexpr uid_t kOtherUser = 65534;

// Runs a check in a child as another user, so that rights apply as they do to
// anyone but root; its exit code is the number of the first check that failed.
int AsOtherUser(const std::function<int()>& body)
{
    // The child never returns into the test: it ends through _exit, which skips the exit handling
    // it copied from the parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Group first, because once setuid drops root, setgid is no longer allowed. Exit code 90
        // marks a failed switch.
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0) {
            ::_exit(90);
        }
        ::_exit(body());
    }
    int status = 0;
    // 91 when fork or wait failed or the child did not end by exiting, codes kept apart from the
    // body's 0 to 4.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return 91;
    }
    return WEXITSTATUS(status);
}

bool ChownLink(const std::string& path, uid_t uid)
{
    // lchown changes the owner of the link itself, not its target.
    return ::lchown(path.c_str(), uid, uid) == 0;
}

struct PlantedCase {
    const char* name;
    // Made in a fresh folder holding "real/list.csv"; returns the path to write to.
    std::string (*make)(const TempFolder& folder);
    // Whether the writer goes through the link and replaces real/list.csv.
    bool followed;
};

// Links owned by the other user in folders others can write (world, sticky, group) are refused,
// also to a new file, as a folder on the path, or further down a chain. The user's own link, or
// the other user's link in a folder only they can write, is followed.
const PlantedCase kPlanted[] = {
    {"OthersLinkInAFolderAnyoneWrites",
     [](const TempFolder& folder) {
         ::chmod(folder.Make("shared").c_str(), 0777);
         ::symlink("../real/list.csv", (folder / "shared/list.csv").c_str());
         ChownLink(folder / "shared/list.csv", kOtherUser);
         return folder / "shared/list.csv";
     },
     false},
    {"OthersLinkInAStickyFolder",
     [](const TempFolder& folder) {
         ::chmod(folder.Make("shared").c_str(), 01777);
         ::symlink((folder / "real/list.csv").c_str(), (folder / "shared/list.csv").c_str());
         ChownLink(folder / "shared/list.csv", kOtherUser);
         return folder / "shared/list.csv";
     },
     false},
    {"OthersLinkInAGroupWritableFolder",
     [](const TempFolder& folder) {
         ::chmod(folder.Make("shared").c_str(), 0775);
         ::symlink("../real/list.csv", (folder / "shared/list.csv").c_str());
         ChownLink(folder / "shared/list.csv", kOtherUser);
         return folder / "shared/list.csv";
     },
     false},
    {"OthersLinkToANewFile",
     [](const TempFolder& folder) {
         ::chmod(folder.Make("shared").c_str(), 0777);
         ::symlink("../real/new.csv", (folder / "shared/list.csv").c_str());
         ChownLink(folder / "shared/list.csv", kOtherUser);
         return folder / "shared/list.csv";
     },
     false},
    {"OthersLinkAsAFolderOnTheWay",
     [](const TempFolder& folder) {
         ::chmod(folder.Make("shared").c_str(), 0777);
         ::symlink("../real", (folder / "shared/dir").c_str());
         ChownLink(folder / "shared/dir", kOtherUser);
         return folder / "shared/dir/list.csv";
     },
     false},
    {"OthersLinkFurtherDownTheChain",
     [](const TempFolder& folder) {
         ::chmod(folder.Make("shared").c_str(), 0777);
         ::symlink("../real/list.csv", (folder / "shared/hop").c_str());
         // mine.csv is the user's own link, but the next link it reaches belongs to the other user
         // in a shared folder.
         ChownLink(folder / "shared/hop", kOtherUser);
         ::symlink("shared/hop", (folder / "mine.csv").c_str());
         return folder / "mine.csv";
     },
     false},
    {"UsersOwnLinkInAFolderAnyoneWrites",
     [](const TempFolder& folder) {
         ::chmod(folder.Make("shared").c_str(), 0777);
         ::symlink("../real/list.csv", (folder / "shared/list.csv").c_str());
         return folder / "shared/list.csv";
     },
     true},
    {"OthersLinkInTheirOwnPrivateFolder",
     [](const TempFolder& folder) {
         // A folder owned by the other user with mode 0755, so only that user could have put the
         // link there.
         const std::string theirs = folder.Make("theirs");
         ::symlink("../real/list.csv", (folder / "theirs/list.csv").c_str());
         ChownLink(folder / "theirs/list.csv", kOtherUser);
         ::chown(theirs.c_str(), kOtherUser, kOtherUser);
         ::chmod(theirs.c_str(), 0755);
         return folder / "theirs/list.csv";
     },
     true},
};

void PrintTo(const PlantedCase& row, std::ostream* os) { *os << row.name; }

class WriterPlantedLink : public testing::TestWithParam<PlantedCase> {};

TEST_P(WriterPlantedLink, IsFollowedOnlyWhenTrusted)
{
    // Giving a link to another user needs root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "links of another user need root to make";
    }
    TempFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    folder.Make("real");
    ASSERT_TRUE(WriteFile(folder / "real/list.csv", "old", 0640));
    const std::string via = GetParam().make(folder);
    const struct stat link = StatOf(via, false);
    const std::string linkText = LinkText(via);
    std::vector<std::vector<std::string>> before;
    // A listing of each folder, so any stray temporary or new file shows. A folder the case did
    // not make lists as empty.
    for (const char* sub : {"", "/real", "/shared", "/theirs"}) {
        before.push_back(List(folder.path() + sub));
    }
    const std::string fresh = Content(1000, 6);

    SafeFileWriter writer;
    // WriteWhole must succeed exactly when the link is followed.
    EXPECT_EQ(WriteWhole(writer, via, fresh), GetParam().followed);
    EXPECT_EQ(ReadFile(folder / "real/list.csv"), GetParam().followed ? fresh : "old");
    // A refused link to a missing file must not create that file.
    EXPECT_FALSE(ReadFile(folder / "real/new.csv").has_value());
    EXPECT_EQ(LinkText(via), linkText);
    // The link keeps its inode, so it was neither replaced nor removed and made again.
    EXPECT_EQ(StatOf(via, false).st_ino, link.st_ino);
    std::size_t i = 0;
    for (const char* sub : {"", "/real", "/shared", "/theirs"}) {
        EXPECT_EQ(List(folder.path() + sub), before[i++]) << sub;
    }
}

INSTANTIATE_TEST_SUITE_P(Owners, WriterPlantedLink, testing::ValuesIn(kPlanted),
                         [](const testing::TestParamInfo<PlantedCase>& param) { return std::string(param.param.name); });

// A folder that takes no new file: the chosen list is rewritten in place when
// it may be written, and nothing else changes.
struct ReadOnlyFolderCase {
    const char* name;
    const char* file;      // made in the folder before; nullptr = none
    mode_t fileMode;
    // Whether Commit should succeed, leaving the fresh contents in the same file.
    bool written;
};

const ReadOnlyFolderCase kReadOnlyFolders[] = {
    {"WritableListIsRewritten", "list.csv", 0644, true},
    {"WritableByAllIsRewritten", "list.csv", 0666, true},
    {"ReadOnlyListFails", "list.csv", 0444, false},
    {"NewListFails", nullptr, 0, false},
};

void PrintTo(const ReadOnlyFolderCase& row, std::ostream* os) { *os << row.name; }

class WriterReadOnlyFolder : public testing::TestWithParam<ReadOnlyFolderCase> {};

TEST_P(WriterReadOnlyFolder, RewritesAWritableListInPlace)
{
    // Needs root to give files to another user and to switch to that user.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    const ReadOnlyFolderCase& row = GetParam();
    TempFolder folder;
    ::chmod(folder.path().c_str(), 0755);
    const std::string locked = folder.Make("locked");
    const std::string target = locked + "/list.csv";
    const std::string old = Content(5000, 7);
    if (row.file != nullptr) {
        ASSERT_TRUE(WriteFile(target, old, row.fileMode));
        // Owned by the other user, so the child's right to write it follows the file's mode alone;
        // 0444 allows no writing even to its owner.
        ASSERT_EQ(::chown(target.c_str(), kOtherUser, kOtherUser), 0);
    }
    // Mode 0555: no one but root can add a name here, and the child is not root.
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    const struct stat before = StatOf(target);
    const std::vector<std::string> names = List(locked);
    const std::string fresh = Content(kLarge, 8);

    // The child's exit code: 1 when Open was refused although a write was expected, 2 for a failed
    // Write, 3 when the target changed before the commit, 4 for the wrong Commit result, and 0
    // when all held.
    const int failed = AsOtherUser([&] {
        SafeFileWriter writer;
        if (!writer.Open(CString(target))) {
            return row.written ? 1 : 0;
        }
        // Written in 4096-byte pieces; kLarge is larger than the writer's buffer.
        for (std::size_t pos = 0; pos < fresh.size(); pos += 4096) {
            if (!writer.Write(fresh.data() + pos, std::min<std::size_t>(4096, fresh.size() - pos))) {
                return 2;
            }
        }
        // Until the commit the old list is whole.
        if (ReadFile(target) != old) {
            return 3;
        }
        return writer.Commit() == row.written ? 0 : 4;
    });
    EXPECT_EQ(failed, 0);
    // The locked folder gained no temporary and lost nothing.
    EXPECT_EQ(List(locked), names);
    if (row.file == nullptr) {
        EXPECT_FALSE(ReadFile(target).has_value());
        return;
    }
    EXPECT_EQ(ReadFile(target), row.written ? fresh : old);
    const struct stat after = StatOf(target);
    // Same inode, mode and owner: the file was rewritten in place and not replaced.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
}

INSTANTIATE_TEST_SUITE_P(Files, WriterReadOnlyFolder, testing::ValuesIn(kReadOnlyFolders),
                         [](const testing::TestParamInfo<ReadOnlyFolderCase>& param) {
                             return std::string(param.param.name);
                         });

// The same in place, with the folder's refusal and each later step failed on
// purpose: a failure is reported, and the old list is whole until the commit.
struct InPlaceCase {
    // Each fault is a step, the occurrence to fail and the error to give.
    const char* name;
    std::vector<Fault> faults;  // besides every creation refused
    bool committed;
    bool oldKept;  // the old list is still whole afterwards
};

// ReopenFails and ProvingOpenFails fail the second and the first OpenOther, and the old list stays
// whole. A failed write, sync or second close leaves the old list no longer guaranteed.
const InPlaceCase kInPlace[] = {
    {"Succeeds", {}, true, false},
    {"ReopenFails", {{Step::OpenOther, 2, SysError::Io}}, false, true},
    {"ProvingOpenFails", {{Step::OpenOther, 1, SysError::AccessDenied}}, false, true},
    {"WriteFails", {{Step::Write, 1, SysError::Io}}, false, false},
    {"SyncFails", {{Step::Sync, 1, SysError::Io}}, false, false},
    {"CloseFails", {{Step::Close, 2, SysError::Io}}, false, false},
};

void PrintTo(const InPlaceCase& row, std::ostream* os) { *os << row.name; }

class WriterInPlace : public testing::TestWithParam<InPlaceCase> {};

TEST_P(WriterInPlace, ReportsEveryFailure)
{
    const InPlaceCase& row = GetParam();
    TempFolder folder;
    const std::string target = folder / "list.csv";
    const std::string old = Content(5000, 9);
    ASSERT_TRUE(WriteFile(target, old, 0640));
    const struct stat before = StatOf(target);
    const std::string fresh = Content(kLarge, 10);

    WriterFaults calls;
    calls.faults = row.faults;
    // A count of 0 refuses every creation, so no temporary can be made and the writer must work in
    // place.
    calls.faults.push_back({Step::Create, 0, SysError::AccessDenied});
    Installed installed(&calls);
    SafeFileWriter writer;
    bool committed = writer.Open(CString(target));
    // committed also serves as a flag that stops the loop at the first failed Write.
    for (std::size_t pos = 0; committed && pos < fresh.size(); pos += 4096) {
        committed = writer.Write(fresh.data() + pos, std::min<std::size_t>(4096, fresh.size() - pos));
    }
    // Even with every piece handed over, the target is unchanged before Commit.
    EXPECT_EQ(ReadFile(target), old) << "changed before the commit";
    committed = committed && writer.Commit();
    EXPECT_EQ(committed, row.committed);
    // Every planted fault was reached, so no case passes without meeting its failure.
    for (std::size_t i = 0; i < calls.faults.size(); ++i) {
        EXPECT_GE(calls.hits[i], 1) << StepName(calls.faults[i].step) << " was never failed";
    }
    EXPECT_EQ(List(folder.path()), std::vector<std::string>{"list.csv"});
    if (row.committed) {
        EXPECT_EQ(ReadFile(target), fresh);
        EXPECT_EQ(calls.Count(Step::Sync), 1);
    } else if (row.oldKept) {
        EXPECT_EQ(ReadFile(target), old);
    }
    const struct stat after = StatOf(target);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // Work in place never renames, and the inode and mode above stay the same.
    EXPECT_EQ(calls.Count(Step::Rename), 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, WriterInPlace, testing::ValuesIn(kInPlace),
                         [](const testing::TestParamInfo<InPlaceCase>& param) { return std::string(param.param.name); });

// What a killed export or copy left in a folder: the next list written there
// removes it, and nothing else, whatever its name.
struct LeftoverCase {
    const char* name;
    // Makes the entry "name" in the folder; true when it must go.
    bool (*make)(const TempFolder& folder, const std::string& name);
    // The name of the entry that make creates.
    const char* entry;
};

// Moves the modification time an hour back and leaves the access time alone (UTIME_OMIT). With
// AT_SYMLINK_NOFOLLOW a link's own time is set.
bool MakeOld(const std::string& path)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Exact temporary names of regular files go, old or recent. Lookalike names, a folder, a link,
// another user's file and a file with a second hard link stay.
const LeftoverCase kLeftovers[] = {
    {"KilledList", [](const TempFolder& f, const std::string& n) { WriteFile(f / n, "half"); return true; },
     ".lumora-list-Ab3xY9"},
    {"OldKilledCopy",
     [](const TempFolder& f, const std::string& n) { WriteFile(f / n, "half"); MakeOld(f / n); return true; },
     ".a.bin.lumora-partial-QWERTY"},
    {"OldKilledImage",
     [](const TempFolder& f, const std::string& n) { WriteFile(f / n, "half"); MakeOld(f / n); return true; },
     ".lumora-image-k2L9mP"},
    // Nobody holds it: its job was killed, however lately it wrote.
    {"RecentKilledCopy", [](const TempFolder& f, const std::string& n) { WriteFile(f / n, "half"); return true; },
     ".b.bin.lumora-partial-ASDFGH"},
    {"RecentKilledImage", [](const TempFolder& f, const std::string& n) { WriteFile(f / n, "half"); return true; },
     ".lumora-image-Rc3nt0"},
    {"UsersLookalike",
     [](const TempFolder& f, const std::string& n) { WriteFile(f / n, "mine"); MakeOld(f / n); return false; },
     ".lumora-list-Ab3xY9.txt"},
    {"UsersShortLookalike",
     [](const TempFolder& f, const std::string& n) { WriteFile(f / n, "mine"); MakeOld(f / n); return false; },
     ".lumora-list-Ab3"},
    {"UsersPartialWithoutDot",
     [](const TempFolder& f, const std::string& n) { WriteFile(f / n, "mine"); MakeOld(f / n); return false; },
     "c.bin.lumora-partial-QWERTY"},
    {"AFolderOfThatName", [](const TempFolder& f, const std::string& n) { f.Make(n); return false; },
     ".lumora-list-F0lder"},
    {"ALinkOfThatName",
     [](const TempFolder& f, const std::string& n) {
         WriteFile(f / "kept.txt", "mine");
         ::symlink("kept.txt", (f / n).c_str());
         return false;
     },
     ".lumora-list-L1nk00"},
    {"AnotherUsersFile",
     [](const TempFolder& f, const std::string& n) {
         WriteFile(f / n, "theirs");
         // Without root, or if chown fails, the file stays the user's own and is expected to go.
         return ::geteuid() != 0 || ::chown((f / n).c_str(), kOtherUser, kOtherUser) != 0;
     },
     ".lumora-list-Other0"},
    {"AFileWithASecondName",
     [](const TempFolder& f, const std::string& n) {
         // A second hard name gives the file a link count of two, and such a file stays.
         WriteFile(f / n, "linked");
         ::link((f / n).c_str(), (f / "second.txt").c_str());
         return false;
     },
     ".lumora-list-Hard00"},
};

void PrintTo(const LeftoverCase& row, std::ostream* os) { *os << row.name; }

class WriterLeftover : public testing::TestWithParam<LeftoverCase> {};

TEST_P(WriterLeftover, TheNextListRemovesOnlyOurs)
{
    TempFolder folder;
    const std::string entry = GetParam().entry;
    const bool goes = GetParam().make(folder, entry);
    // lstat, so a link entry is looked at itself. The entry must exist before the write.
    const struct stat before = StatOf(folder / entry, false);
    ASSERT_NE(before.st_ino, 0u);
    // The expected names are today's minus the entry if it goes, plus list.csv, sorted as List
    // sorts.
    std::vector<std::string> expected = List(folder.path());
    if (goes) {
        expected.erase(std::find(expected.begin(), expected.end(), entry));
    }
    expected.push_back("list.csv");
    std::sort(expected.begin(), expected.end());

    SafeFileWriter writer;
    ASSERT_TRUE(WriteWhole(writer, folder / "list.csv", "new"));
    EXPECT_EQ(List(folder.path()), expected);
    if (!goes) {
        // A kept entry has the same inode, so it was not removed and made again.
        EXPECT_EQ(StatOf(folder / entry, false).st_ino, before.st_ino);
    }
    EXPECT_EQ(ReadFile(folder / "list.csv"), "new");
}

INSTANTIATE_TEST_SUITE_P(Entries, WriterLeftover, testing::ValuesIn(kLeftovers),
                         [](const testing::TestParamInfo<LeftoverCase>& param) { return std::string(param.param.name); });

TEST(WriterLeftover, ATemporaryInUseIsKept)
{
    TempFolder folder;
    // Another writer's list, opened and not yet committed.
    SafeFileWriter first;
    // first is left open with its temporary in the folder while another writer runs.
    ASSERT_TRUE(first.Open(CString(folder / "first.csv")));
    ASSERT_TRUE(first.Write("first", 5));
    // A copy's temporary that someone holds locked, however old.
    WriteFile(folder / ".d.bin.lumora-partial-ZXCVBN", "copying");
    MakeOld(folder / ".d.bin.lumora-partial-ZXCVBN");
    const int held = ::open((folder / ".d.bin.lumora-partial-ZXCVBN").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // An exclusive flock marks the partial file as in use, however old it is.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::vector<std::string> during = List(folder.path());
    // The first writer's temporary and the locked partial file.
    ASSERT_EQ(during.size(), 2u);

    SafeFileWriter second;
    ASSERT_TRUE(WriteWhole(second, folder / "second.csv", "second"));
    // The first writer still commits after the second writer's sweep, so its temporary was left in
    // place.
    ASSERT_TRUE(first.Commit());
    EXPECT_EQ(ReadFile(folder / "first.csv"), "first");
    EXPECT_EQ(ReadFile(folder / "second.csv"), "second");
    EXPECT_EQ(List(folder.path()),
              (std::vector<std::string>{".d.bin.lumora-partial-ZXCVBN", "first.csv", "second.csv"}));

    // Once its holder is gone, the next sweep takes it.
    ::close(held);
    const int folderFd = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folderFd, 0);
    // Exactly one removal: the partial file, now unlocked.
    EXPECT_EQ(RemoveStaleTemporaries(folderFd), 1);
    ::close(folderFd);
    EXPECT_EQ(List(folder.path()), (std::vector<std::string>{"first.csv", "second.csv"}));
}

// Another job's sweep of the folder before every step of a list's writing,
// its close and rename too: the list's temporary file stays until renamed.
TEST(WriterLeftover, ASweepAtAnyStepLeavesAListBeingWritten)
{
    TempFolder folder;
    const int folderFd = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folderFd, 0);
    WriterFaults calls;
    int removed = 0;
    int sweeps = 0;
    bool sweeping = false;  // the sweep's own calls come through here too
    // Before every step of the writer, a full sweep of the folder runs through the same folder
    // descriptor.
    calls.before = [&](Step) {
        // The sweep's own calls come back into this callback, and the flag keeps them from
        // starting another sweep.
        if (sweeping)
            return;
        sweeping = true;
        removed += RemoveStaleTemporaries(folderFd);
        ++sweeps;
        sweeping = false;
    };
    {
        Installed installed(&calls);
        SafeFileWriter writer;
        EXPECT_TRUE(WriteWhole(writer, folder / "list.csv", Content(200000, 5)));
    }
    ::close(folderFd);
    // More than five sweeps shows the hook ran before many different steps.
    EXPECT_GT(sweeps, 5);
    // No sweep removed anything, not even the list's own temporary.
    EXPECT_EQ(removed, 0);
    EXPECT_TRUE(ReadFile(folder / "list.csv") == Content(200000, 5)) << "the list is not whole";
    EXPECT_EQ(List(folder.path()), std::vector<std::string>{"list.csv"});
}

// The cases show the rule: ".lumora-list-" or ".lumora-image-" followed by exactly six letters or
// digits, or a dot, a non-empty name and ".lumora-partial-" followed by six letters or digits. Any
// character more, fewer or different fails, and the name may be in UTF-8.
TEST(TemporaryNames, OnlyOurExactPatterns)
{
    const struct {
        const char* name;
        bool ours;
    } cases[] = {
        {".lumora-list-Ab3xY9", true},
        {".lumora-image-000000", true},
        {".x.lumora-partial-zZ09aA", true},
        {".写真.jpg.lumora-partial-ABCDEF", true},
        {".lumora-list-Ab3xY", false},
        {".lumora-list-Ab3xY9a", false},
        {".lumora-list-Ab3xY_", false},
        {"lumora-list-Ab3xY9", false},
        {"x.lumora-partial-zZ09aA", false},
        {".lumora-partial-zZ09aA", false},
        {".x.lumora-partial-zZ09a", false},
        {".x.lumora-partial-zZ09aA~", false},
        {".lumora-image-00000.", false},
        {"", false},
        {".", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsLumoraTemporaryName(c.name), c.ours) << c.name;
    }
}

} // namespace
