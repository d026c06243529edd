// The settings store is the user's alone: links others planted at its path,
// a folder or file another user owns or may write, and locks another process
// keeps never stop the program; settings are then simply not saved.
#include "platform/registry/RegistryFiles.h"
#include "platform/registry/WaitBudget.h"
#include "tests/registry/RegistryTestSupport.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumora::registry::test {
namespace {

// Checks that the registry store is used only at a path the user alone controls, and that locks
// held by another process make start-up fail fast instead of waiting. Each kPlaces row builds
// folders, links and stores under dir_ and returns a store path. StorePlace points the library at
// that path, makes a few calls, and then checks either that the store works or that nothing under
// dir_ changed. LockHolder forks a child that takes a lock and keeps it until letGo, while startUp
// replays the calls a launch makes and times them. kOtherUser is the uid given to files and links
// the user must not trust.
constexpr uid_t kOtherUser = 65534;
using Clock = std::chrono::steady_clock;

// Packs a DWORD into a 4-byte string in host byte order, the raw form passed to set() and compared
// with what get() returns.
std::string dwordBytes(DWORD v)
{
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

// A snapshot of a folder and those below it: names, link texts and bytes.
void snapshot(const std::string& dir, const std::string& prefix, std::map<std::string, std::string>& found)
{
    std::error_code ec;
    // The error_code overload makes a missing or unreadable folder give an empty snapshot instead
    // of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = prefix + entry.path().filename().string();
        // Links are checked before folders because is_directory follows links; recording the link
        // text instead of descending keeps a linked folder from being walked twice.
        if (entry.is_symlink()) {
            found[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            found[name] = "<folder>";
            snapshot(entry.path().string(), name + "/", found);
        } else {
            // Regular files are recorded by their full bytes, so any rewrite shows up even if the
            // size stays the same.
            found[name] = readFile(entry.path().string());
        }
    }
}

// Starts with an empty prefix, so keys are paths relative to dir, for example "cfg/registry.db".
std::map<std::string, std::string> contentsOf(const std::string& dir)
{
    std::map<std::string, std::string> found;
    snapshot(dir, "", found);
    return found;
}

struct PlaceCase {
    const char* label;
    // Given the test's folder, prepares it and returns the store path to use.
    std::string (*make)(const std::string& dir);
    // True when every call should succeed and the data should land in the watched folder; false
    // when every call should fail and nothing should change.
    bool usable;
    const char* watched;  // a folder under dir that must stay as it was when not usable
};

// mkdir's result is ignored so an existing folder is reused. chmod runs after mkdir so the umask
// cannot narrow the mode, which would turn 0777 into 0755 under umask 022. Returns an empty string
// if chown or chmod fails.
std::string madeFolder(const std::string& dir, const char* name, mode_t mode, uid_t owner = 0)
{
    const std::string path = dir + "/" + name;
    mkdir(path.c_str(), 0700);
    if (chown(path.c_str(), owner, owner) != 0 || chmod(path.c_str(), mode) != 0) return {};
    return path;
}

std::string plantedLink(const std::string& target, const std::string& link, uid_t owner)
{
    // lchown changes the owner of the link itself, not its target, so the planted link is owned by
    // the given user.
    if (symlink(target.c_str(), link.c_str()) != 0 || lchown(link.c_str(), owner, owner) != 0) return {};
    return link;
}

// A store made elsewhere, so that a planted link has something real to point to.
std::string goodStoreIn(const std::string& folder)
{
    const std::string store = folder + "/registry.db";
    // Writes Kept = 7 so the store has real content that a refusing library must leave as it was.
    RegistrySetStorePath(store);
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Lumora", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    const std::string v = dwordBytes(7);
    RegSetValueExA(key, "Kept", 0, REG_DWORD, reinterpret_cast<const BYTE*>(v.data()), 4);
    RegCloseKey(key);
    // Clearing the path closes the store before the caller plants links that point at it.
    RegistrySetStorePath({});
    return store;
}

// Each row's make runs in a fresh dir_; usable picks which branch of the test's checks applies.
const PlaceCase kPlaces[] = {
    {"OthersLinkAsTheStore",
     [](const std::string& dir) {
         // The target store already holds data; only the link at cfg/registry.db belongs to
         // another user.
         goodStoreIn(madeFolder(dir, "real", 0700));
         madeFolder(dir, "cfg", 0700);
         return plantedLink(dir + "/real/registry.db", dir + "/cfg/registry.db", kOtherUser);
     },
     false, "real"},
    {"OthersLinkToANewStore",
     [](const std::string& dir) {
         madeFolder(dir, "real", 0700);
         madeFolder(dir, "cfg", 0700);
         // The link dangles, so following it would create a new store inside real.
         return plantedLink(dir + "/real/registry.db", dir + "/cfg/registry.db", kOtherUser);
     },
     false, "real"},
    {"OthersLinkAsTheFolder",
     [](const std::string& dir) {
         madeFolder(dir, "real", 0700);
         // Here the folder itself is the link, so the final path component is an ordinary name
         // reached through it.
         return plantedLink(dir + "/real", dir + "/cfg", kOtherUser) + "/registry.db";
     },
     false, "real"},
    {"FolderOfAnotherUser",
     [](const std::string& dir) { return madeFolder(dir, "cfg", 0700, kOtherUser) + "/registry.db"; }, false, "cfg"},
    {"FolderAnyoneWrites",
     [](const std::string& dir) { return madeFolder(dir, "cfg", 0777) + "/registry.db"; }, false, "cfg"},
    // Where each user has a group of their own, a group-writable folder is theirs.
    {"FolderTheGroupWrites",
     [](const std::string& dir) { return madeFolder(dir, "cfg", 0770) + "/registry.db"; }, true, "cfg"},
    {"StoreOfAnotherUser",
     [](const std::string& dir) {
         const std::string store = goodStoreIn(madeFolder(dir, "cfg", 0700));
         return chown(store.c_str(), kOtherUser, kOtherUser) == 0 ? store : std::string();
     },
     false, "cfg"},
    {"StoreOthersMayWrite",
     [](const std::string& dir) {
         const std::string store = goodStoreIn(madeFolder(dir, "cfg", 0700));
         return chmod(store.c_str(), 0666) == 0 ? store : std::string();
     },
     false, "cfg"},
    {"UsersOwnLinkAsTheFolder",
     [](const std::string& dir) {
         madeFolder(dir, "real", 0700);
         return plantedLink(dir + "/real", dir + "/cfg", geteuid()) + "/registry.db";
     },
     true, "real"},
    {"UsersOwnLinkAsTheStore",
     [](const std::string& dir) {
         goodStoreIn(madeFolder(dir, "real", 0700));
         madeFolder(dir, "cfg", 0700);
         return plantedLink(dir + "/real/registry.db", dir + "/cfg/registry.db", geteuid());
     },
     true, "real"},
    {"OthersLinkInTheirFolderOnTheWay",
     [](const std::string& dir) {
         madeFolder(dir, "real", 0700);
         // The link ends at the user's own folder, but it is reached through a folder owned by
         // another user, so the check must cover every step of the path.
         const std::string theirs = madeFolder(dir, "theirs", 0755, kOtherUser);
         plantedLink(dir + "/real", theirs + "/cfg", kOtherUser);
         return theirs + "/cfg/registry.db";
     },
     false, "real"},
};

// Lets gtest print a row by its label instead of dumping its bytes in failure messages.
void PrintTo(const PlaceCase& row, std::ostream* os) { *os << row.label; }

class StorePlace : public RegistryTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(StorePlace, IsUsedOnlyWhenItIsTheUsersAlone)
{
    // chown to another uid needs root, so the test is skipped for ordinary users.
    if (geteuid() != 0) GTEST_SKIP() << "files of another user need root to make";
    const std::string store = GetParam().make(dir_);
    // An empty path means make itself failed, not the library.
    ASSERT_FALSE(store.empty()) << "fixture";
    const std::string watched = dir_ + "/" + GetParam().watched;
    const auto before = contentsOf(watched);
    // The top-level snapshot also catches anything created beside the watched folder, such as a
    // new cfg folder or a moved-aside file.
    const auto topBefore = contentsOf(dir_);
    RegistrySetStorePath(store);

    const auto start = Clock::now();
    HKEY key = nullptr;
    const LONG created = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Lumora", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                         &key, nullptr);
    // A value set directly on HKEY_CURRENT_USER, not on the opened key.
    const LONG setRoot = set(HKEY_CURRENT_USER, "V", REG_DWORD, dwordBytes(1));
    DWORD size = 0;
    // A size-only query with no data buffer, which still has to reach the store.
    const LONG queried = RegQueryValueExA(HKEY_CURRENT_USER, "V", nullptr, nullptr, nullptr, &size);
    if (key) RegCloseKey(key);
    RegistrySetStorePath({});  // closes whatever was opened
    // Covers all three calls, so a refusal that waits or retries fails here.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));

    if (GetParam().usable) {
        EXPECT_EQ(created, LONG(ERROR_SUCCESS));
        EXPECT_EQ(setRoot, LONG(ERROR_SUCCESS));
        EXPECT_EQ(queried, LONG(ERROR_SUCCESS));
        // Opens the real file under the watched folder: for the link rows, this is where the data
        // must have landed.
        Probe probe(watched + "/registry.db");
        ASSERT_TRUE(probe.ok());
        EXPECT_EQ(probe.integrity(), "ok");
        struct stat st{};
        ASSERT_EQ(lstat(store.c_str(), &st), 0);
        // Only UsersOwnLinkAsTheStore has a link as the final component. In the others lstat sees
        // a plain file, so the library must keep the user's link instead of replacing it.
        EXPECT_EQ(S_ISLNK(st.st_mode), std::string(GetParam().label) == "UsersOwnLinkAsTheStore");
    } else {
        EXPECT_NE(created, LONG(ERROR_SUCCESS));
        EXPECT_NE(setRoot, LONG(ERROR_SUCCESS));
        EXPECT_NE(queried, LONG(ERROR_SUCCESS));
        EXPECT_EQ(contentsOf(watched), before);
        EXPECT_EQ(contentsOf(dir_), topBefore);
    }
}

// The label becomes the test name suffix, for example
// Places/StorePlace.IsUsedOnlyWhenItIsTheUsersAlone/FolderAnyoneWrites.
INSTANTIATE_TEST_SUITE_P(Places, StorePlace, ::testing::ValuesIn(kPlaces),
                         [](const auto& p) { return std::string(p.param.label); });

// Another process that keeps a lock: a child that takes it, tells, and keeps
// it until told to let go.
class LockHolder {
public:
    template <class Take>
    explicit LockHolder(Take take)
    {
        // ready carries one byte from child to parent after take runs. release is only held open
        // by the parent, and the child waits on it for EOF.
        int ready[2], release[2];
        // On pipe failure pid_ stays -1 and taken_ stays false, so the test's taken() assertion
        // stops it.
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            // The child must close its copy of release[1], or it would never see EOF when the
            // parent lets go.
            close(release[1]);
            // take runs in the child, so the lock belongs to another process, as it would for a
            // second copy of the program.
            const char ok = take() ? 'y' : 'n';
            if (write(ready[1], &ok, 1) != 1) _exit(2);
            char c;
            // read returns 0 once every write end is closed, so this also ends if the parent dies.
            while (read(release[0], &c, 1) > 0) {
            }
            // _exit skips the atexit handlers and destructors the child inherited from the test
            // process.
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char ok = 'n';
        // If the child dies before writing, read returns 0 and taken_ is false.
        taken_ = read(ready[0], &ok, 1) == 1 && ok == 'y';
        close(ready[0]);
    }
    ~LockHolder() { letGo(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool taken() const { return taken_; }
    void letGo()
    {
        // Closing release_ delivers EOF to the child; waitpid then waits for it to exit, so the
        // lock is gone when letGo returns. Calling it twice is harmless since both fields are
        // reset.
        if (release_ >= 0) close(release_);
        release_ = -1;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool taken_ = false;
};

// What start-up does: opens its key, reads its choices, saves a few.
struct StartUp {
    int succeeded = 0;
    Clock::duration took{};
};

// Each round opens or creates Settings, sets Choice<i> to i + 100 and reads a missing value. For
// example, rounds = 3 writes Choice0..Choice2 = 100..102. succeeded counts only successful
// creates.
StartUp startUp(int rounds)
{
    StartUp result;
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Lumora\\Settings", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr) == ERROR_SUCCESS) {
            ++result.succeeded;
            const DWORD value = static_cast<DWORD>(i + 100);
            RegSetValueExA(key, ("Choice" + std::to_string(i)).c_str(), 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&value), 4);
            RegCloseKey(key);
        }
        DWORD size = 0;
        // The read runs even when create failed, so the timing covers reads against a locked store
        // too.
        RegQueryValueExA(HKEY_CURRENT_USER, "Missing", nullptr, nullptr, nullptr, &size);
    }
    result.took = Clock::now() - start;
    return result;
}

class RegistryLocks : public RegistryTest {};

TEST_F(RegistryLocks, AFolderLockedByAnotherProcessNeverStopsStartUp)
{
    const std::string folder = dir_;
    LockHolder holder([&] {
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return fd >= 0 && flock(fd, LOCK_EX) == 0;  // kept until the child exits
    });
    ASSERT_TRUE(holder.taken());
    const StartUp locked = startUp(30);
    // With the folder locked, no create may succeed, all 30 rounds must finish quickly, and the
    // store file must not be made.
    EXPECT_EQ(locked.succeeded, 0);
    EXPECT_LT(locked.took, std::chrono::milliseconds(600));
    EXPECT_FALSE(std::filesystem::exists(store_));

    // Let go, the settings come back on the next try.
    holder.letGo();
    // reopen makes the library try the store again after the failed attempts.
    reopen();
    const StartUp free = startUp(3);
    EXPECT_EQ(free.succeeded, 3);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lumora\\Settings", 0, KEY_READ, &key), LONG(ERROR_SUCCESS));
    DWORD type = 0;
    std::string bytes;
    EXPECT_EQ(get(key, "Choice2", type, bytes), LONG(ERROR_SUCCESS));
    // Choice2 was written in round 2 of startUp(3), so its value is 2 + 100.
    EXPECT_EQ(bytes, dwordBytes(102));
    RegCloseKey(key);
}

TEST_F(RegistryLocks, AStoreLockedByAnotherProcessNeverStopsStartUp)
{
    HKEY key = create("Software\\Lumora\\Settings");
    ASSERT_EQ(set(key, "Before", REG_DWORD, dwordBytes(5)), LONG(ERROR_SUCCESS));
    RegCloseKey(key);
    // reopen leaves Before on disk before another process opens the file.
    reopen();

    const std::string store = store_;
    LockHolder holder([&] {
        sqlite3* db = nullptr;
        // Kept open, with its write transaction, until the child exits.
        return sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
               sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO meta VALUES(0);", nullptr, nullptr, nullptr) ==
                   SQLITE_OK;
    });
    ASSERT_TRUE(holder.taken());
    const StartUp locked = startUp(30);
    // Only the time is bounded here; the checks below show the locked writes did not land.
    EXPECT_LT(locked.took, std::chrono::milliseconds(600));
    // Reading goes on beside the other's write.
    key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lumora\\Settings", 0, KEY_READ, &key), LONG(ERROR_SUCCESS));
    DWORD type = 0;
    std::string bytes;
    EXPECT_EQ(get(key, "Before", type, bytes), LONG(ERROR_SUCCESS));
    EXPECT_EQ(bytes, dwordBytes(5));
    // No locked round's write reached the store.
    EXPECT_EQ(get(key, "Choice0", type, bytes), LONG(ERROR_FILE_NOT_FOUND));
    RegCloseKey(key);

    holder.letGo();
    // Once the lock is gone, a single round succeeds and round 0 writes 100.
    ASSERT_EQ(startUp(1).succeeded, 1);
    key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lumora\\Settings", 0, KEY_READ, &key), LONG(ERROR_SUCCESS));
    EXPECT_EQ(get(key, "Choice0", type, bytes), LONG(ERROR_SUCCESS));
    EXPECT_EQ(bytes, dwordBytes(100));
    RegCloseKey(key);
}

TEST(RegistryWaitBudget, IsSpentOnceAndRefilled)
{
    WaitBudget budget(std::chrono::milliseconds(40));
    const auto start = Clock::now();
    int steps = 0;
    while (budget.waitStep()) ++steps;
    const auto took = Clock::now() - start;
    // Only lower bounds: a loaded machine may oversleep any step.
    EXPECT_GE(took, std::chrono::milliseconds(40));
    EXPECT_GE(steps, 1);
    EXPECT_TRUE(budget.spent());
    // A spent budget refuses further steps until refilled.
    EXPECT_FALSE(budget.waitStep());
    budget.refill();
    EXPECT_FALSE(budget.spent());
    // After refill the full budget is available again, so a step is allowed.
    EXPECT_TRUE(budget.waitStep());
}

}  // namespace
}  // namespace lumora::registry::test
