// The store file: where it is, who may read it, that unchanged writes leave
// it alone, and what happens when it is damaged or unreadable.
#include "platform/registry/RegistryFiles.h"
#include "tests/registry/RegistryTestSupport.h"

#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace lumora::registry::test {
namespace {

// Checks where the store file lives, how it is guarded, and how it recovers. Unchanged writes must
// not touch the file, its log or the write counters. The file, its side files and any folders made
// for it must be private, and the default path must follow XDG_CONFIG_HOME and HOME. Damaged or
// replaced stores are moved aside once as registry.db.damaged-* and replaced, while unreadable
// stores and folders at the store path are left alone. RegistryTest provides dir_, store_, reopen
// and the create/set/get helpers. FileState, which records existence, size and nanosecond mtime,
// is compared before and after to prove no write happened.
struct FileState {
    bool exists = false;
    off_t size = 0;
    timespec mtime{};
    bool operator==(const FileState& o) const
    {
        return exists == o.exists && size == o.size && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

// stat follows links. On failure this returns the default state, so two missing files compare
// equal.
FileState stateOf(const std::string& path)
{
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return {};
    return FileState{true, st.st_size, st.st_mtim};
}

// Keeps the permission and special bits only. A failed stat gives 07777, which no expectation
// uses, so a missing file fails the check.
mode_t modeOf(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : mode_t(07777);
}

// Host-order 4-byte form of a DWORD, as compared with what get() returns.
std::string dwordBytes(DWORD v)
{
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}

class RegistryStoreFile : public RegistryTest {};

TEST_F(RegistryStoreFile, UnchangedWritesWriteNothing)
{
    HKEY key = create("Software\\Lumora\\Options");
    ASSERT_EQ(set(key, "ShowHidden", REG_DWORD, dwordBytes(1)), LONG(ERROR_SUCCESS));
    ASSERT_EQ(set(key, "Label", REG_SZ, bytesOf("Disc 1\0", 7)), LONG(ERROR_SUCCESS));
    RegCloseKey(key);

    Probe probe(store_);
    ASSERT_TRUE(probe.ok());
    // Captures every sign of a write at once: the SQLite data version, the main file and log
    // metadata, and the library's own transaction count.
    const std::int64_t version = probe.dataVersion();
    const FileState db = stateOf(store_);
    const FileState wal = stateOf(store_ + "-wal");
    const auto writes = RegistryGetStats().writeTransactions;

    for (int round = 0; round < 1000; ++round) {
        DWORD disposition = 0;
        key = create("Software\\Lumora\\Options", &disposition);
        // Every round must open the existing key; creating it again would itself be a change.
        ASSERT_EQ(disposition, REG_OPENED_EXISTING_KEY);
        ASSERT_EQ(set(key, "ShowHidden", REG_DWORD, dwordBytes(1)), LONG(ERROR_SUCCESS));
        // The name differs only in case from "Label", and the test expects this to count as the
        // same value, so no write happens.
        ASSERT_EQ(set(key, "LABEL", REG_SZ, bytesOf("Disc 1\0", 7)), LONG(ERROR_SUCCESS));
        ASSERT_EQ(RegCloseKey(key), LONG(ERROR_SUCCESS));
    }
    // Also after the in-memory copy is gone: the comparison then reads the file.
    reopen();
    key = create("Software\\Lumora\\Options");
    ASSERT_EQ(set(key, "ShowHidden", REG_DWORD, dwordBytes(1)), LONG(ERROR_SUCCESS));

    // After 1000 rounds and a reopen, none of the four signs may have moved.
    EXPECT_EQ(probe.dataVersion(), version);
    EXPECT_EQ(stateOf(store_), db);
    EXPECT_EQ(stateOf(store_ + "-wal"), wal);
    EXPECT_EQ(RegistryGetStats().writeTransactions, writes);

    // The same probes do see a real change.
    ASSERT_EQ(set(key, "ShowHidden", REG_DWORD, dwordBytes(0)), LONG(ERROR_SUCCESS));
    EXPECT_NE(probe.dataVersion(), version);
    // Exactly one transaction for one real change.
    EXPECT_EQ(RegistryGetStats().writeTransactions, writes + 1);
    // A change of type alone is a change.
    ASSERT_EQ(set(key, "ShowHidden", REG_BINARY, dwordBytes(0)), LONG(ERROR_SUCCESS));
    EXPECT_EQ(RegistryGetStats().writeTransactions, writes + 2);
    RegCloseKey(key);
}

TEST_F(RegistryStoreFile, FileIsPrivateAndFoldersAreMade)
{
    // A permissive umask, so the private modes checked below must come from the library, not from
    // the process mask.
    const mode_t oldMask = umask(022);
    const std::string nested = dir_ + "/made/here/registry.db";
    RegistrySetStorePath(nested);
    HKEY key = create("Software\\Lumora");
    ASSERT_EQ(set(key, "V", REG_SZ, "x"), LONG(ERROR_SUCCESS));
    RegCloseKey(key);
    umask(oldMask);

    // Both folders above the store were missing and must be made with 0700, not the umask's 0755.
    EXPECT_EQ(modeOf(nested), mode_t(0600));
    EXPECT_EQ(modeOf(dir_ + "/made"), mode_t(0700));
    EXPECT_EQ(modeOf(dir_ + "/made/here"), mode_t(0700));
    // Log and shared-memory files may already have been checkpointed away, so they are checked
    // only if present.
    for (const char* side : {"-wal", "-shm"}) {
        if (stateOf(nested + side).exists) {
            EXPECT_EQ(modeOf(nested + side), mode_t(0600)) << side;
        }
    }
    EXPECT_EQ(RegistryStorePath(), nested);
}

struct PathCase {
    const char* label;
    const char* xdg;   // nullptr = unset
    const char* home;  // nullptr = unset
    const char* expected;  // nullptr = the password-database home
};

class DefaultStorePath : public RegistryTest, public ::testing::WithParamInterface<PathCase> {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        // setenv changes the whole process, so both variables are saved and put back in TearDown
        // for later tests.
        for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        RegistryTest::TearDown();
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_P(DefaultStorePath, FollowsTheConfigFolderRules)
{
    const PathCase& c = GetParam();
    c.xdg ? setenv("XDG_CONFIG_HOME", c.xdg, 1) : unsetenv("XDG_CONFIG_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    // With no explicit path, RegistryStorePath derives the default from the current environment.
    RegistrySetStorePath({});
    const std::string path = RegistryStorePath();
    if (c.expected) {
        EXPECT_EQ(path, c.expected);
    } else {
        // A null expected means the home folder comes from the running user's account, so only the
        // suffix and an absolute start are checked.
        const std::string suffix = "/.config/lumora/registry.db";
        ASSERT_GT(path.size(), suffix.size());
        EXPECT_EQ(path.substr(path.size() - suffix.size()), suffix);
        EXPECT_EQ(path.front(), '/');
    }
    // Points the library back at the fixture's store before TearDown.
    RegistrySetStorePath(store_);
}

// A trailing slash is dropped; an empty or relative XDG_CONFIG_HOME falls back to HOME; a relative
// or missing HOME falls back to the account's home.
INSTANTIATE_TEST_SUITE_P(
    Environment, DefaultStorePath,
    ::testing::Values(PathCase{"Xdg", "/cfg/x", "/home/u", "/cfg/x/lumora/registry.db"},
                      PathCase{"XdgTrailingSlash", "/cfg/x/", "/home/u", "/cfg/x/lumora/registry.db"},
                      PathCase{"NoXdg", nullptr, "/home/u", "/home/u/.config/lumora/registry.db"},
                      PathCase{"EmptyXdg", "", "/home/u", "/home/u/.config/lumora/registry.db"},
                      PathCase{"RelativeXdgIgnored", "cfg", "/home/u", "/home/u/.config/lumora/registry.db"},
                      PathCase{"NoXdgNoHome", nullptr, nullptr, nullptr},
                      PathCase{"RelativeHome", nullptr, "home", nullptr}),
    [](const auto& p) { return std::string(p.param.label); });

// Kinds of damage, each turning the bytes of a good store into a bad one.
struct DamageCase {
    const char* label;
    std::string (*damage)(const std::string& goodStore);
};

// A linear congruential generator with a fixed seed, so every call with the same n gives the same
// bytes. The test on replaced files relies on this.
std::string noise(std::size_t n)
{
    std::string s(n, '\0');
    std::uint32_t x = 12345;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

// The SQLite header stores the page size big-endian at offsets 16–17; the value 1 there means
// 65536.
std::size_t pageSizeOf(const std::string& db)
{
    const std::size_t raw = (static_cast<unsigned char>(db[16]) << 8) | static_cast<unsigned char>(db[17]);
    return raw == 1 ? 65536 : raw;
}

class DamagedStore : public RegistryTest, public ::testing::WithParamInterface<DamageCase> {
protected:
    // A real store with some content, closed so that all of it is in the main file.
    std::string goodStoreBytes()
    {
        const std::string seed = dir_ + "/seed.db";
        RegistrySetStorePath(seed);
        // 8 keys × 20 values × 300 bytes is about 48 000 bytes of data, enough to span many pages
        // and pass the 8192-byte check.
        for (int k = 0; k < 8; ++k) {
            HKEY key = create(("Software\\Lumora\\Key" + std::to_string(k)).c_str());
            for (int v = 0; v < 20; ++v)
                EXPECT_EQ(set(key, ("Value" + std::to_string(v)).c_str(), REG_BINARY, std::string(300, char('a' + v))),
                          LONG(ERROR_SUCCESS));
            RegCloseKey(key);
        }
        // Switching back closes the seed store, which checkpoints the log into the main file.
        RegistrySetStorePath(store_);
        EXPECT_FALSE(stateOf(seed + "-wal").exists) << "closing should have checkpointed";
        return readFile(seed);
    }
};

TEST_P(DamagedStore, IsMovedAsideAndReplaced)
{
    const std::string good = goodStoreBytes();
    ASSERT_GT(good.size(), 8192u);
    const std::string bad = GetParam().damage(good);
    writeFile(store_, bad);
    // writeFile's mode is unknown here, so the store is made 0600, the same as a file the library
    // made.
    chmod(store_.c_str(), 0600);
    const auto movedBefore = RegistryGetStats().damagedStoresMovedAside;

    // Reads fail, and fail as values.
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lumora\\Key0", 0, KEY_READ, &key);
    // Either "not found" or "bad database" is accepted, but the calls must fail with a code, not
    // crash or hang.
    EXPECT_TRUE(opened == LONG(ERROR_FILE_NOT_FOUND) || opened == LONG(ERROR_BADDB)) << opened;
    DWORD size = 0;
    const LONG queried = RegQueryValueExA(HKEY_CURRENT_USER, "Value0", nullptr, nullptr, nullptr, &size);
    EXPECT_TRUE(queried == LONG(ERROR_FILE_NOT_FOUND) || queried == LONG(ERROR_BADDB)) << queried;

    // The damaged bytes are kept, untouched, beside the store.
    const auto aside = filesStartingWith("registry.db.damaged-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), bad);
    EXPECT_EQ(RegistryGetStats().damagedStoresMovedAside, movedBefore + 1);

    // New writes work and persist.
    key = create("Software\\Lumora\\Key0");
    ASSERT_EQ(set(key, "After", REG_SZ, "fresh"), LONG(ERROR_SUCCESS));
    RegCloseKey(key);
    // reopen proves the new value was written to disk, not just kept in memory.
    reopen();
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lumora\\Key0", 0, KEY_READ, &key), LONG(ERROR_SUCCESS));
    DWORD type = 0;
    std::string bytes;
    EXPECT_EQ(get(key, "After", type, bytes), LONG(ERROR_SUCCESS));
    EXPECT_EQ(bytes, "fresh");
    RegCloseKey(key);
    Probe probe(store_);
    EXPECT_EQ(probe.integrity(), "ok");
    // The fresh store is not moved aside again.
    EXPECT_EQ(filesStartingWith("registry.db.damaged-").size(), 1u);
}

// A valid SQLite file with none of the store's tables. The pid in its name keeps parallel runs
// apart.
std::string foreignDatabase(const std::string&)
{
    const std::string path = "/tmp/lumora-registry-foreign-" + std::to_string(getpid()) + ".db";
    ::unlink(path.c_str());
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE people(name TEXT); INSERT INTO people VALUES('someone');", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    std::string bytes = readFile(path);
    ::unlink(path.c_str());
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedStore,
    ::testing::Values(
        DamageCase{"Garbage", [](const std::string&) { return noise(8192); }},
        DamageCase{"Text", [](const std::string&) { return std::string("these are my notes, not a database\n"); }},
        DamageCase{"HeaderThenGarbage", [](const std::string&) { return bytesOf("SQLite format 3\0", 16) + noise(4080); }},
        DamageCase{"PageOverwritten",
                   [](const std::string& good) {
                       std::string bad = good;
                       const std::size_t page = pageSizeOf(good);
                       // Fills the second page with 0xFF while leaving the header page intact, for
                       // example bytes 4096–8191 for 4096-byte pages.
                       for (std::size_t i = page; i < 2 * page && i < bad.size(); ++i) bad[i] = '\xFF';
                       return bad;
                   }},
        DamageCase{"Truncated",
                   [](const std::string& good) { return good.substr(0, pageSizeOf(good) + 100); }},
        DamageCase{"ForeignDatabase", foreignDatabase}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(RegistryStoreFile, FileReplacedWhileOpenIsNoticed)
{
    HKEY key = create("Software\\Lumora");
    ASSERT_EQ(set(key, "V", REG_SZ, "before"), LONG(ERROR_SUCCESS));
    RegCloseKey(key);
    // Someone swaps garbage in under the open connection.
    const std::string junk = dir_ + "/junk";
    writeFile(junk, noise(4096));
    // rename replaces the directory entry, while the library's open connection still refers to the
    // old file.
    ASSERT_EQ(rename(junk.c_str(), store_.c_str()), 0);

    LONG last = -1;
    // Up to two rounds: the first may report the stale handle, and the second must succeed on a
    // fresh store.
    for (int round = 0; round < 2 && last != LONG(ERROR_SUCCESS); ++round) {
        key = nullptr;
        last = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Lumora", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                               nullptr);
        if (last == LONG(ERROR_SUCCESS)) last = set(key, "V", REG_SZ, "after");
        if (key) RegCloseKey(key);
        if (round == 0 && last != LONG(ERROR_SUCCESS)) {
            EXPECT_EQ(last, LONG(ERROR_KEY_DELETED)) << "a handle from the replaced file";
        }
    }
    EXPECT_EQ(last, LONG(ERROR_SUCCESS));
    const auto aside = filesStartingWith("registry.db.damaged-");
    ASSERT_EQ(aside.size(), 1u);
    // noise is deterministic, so the aside file must hold exactly the swapped-in bytes.
    EXPECT_EQ(readFile(aside[0]), noise(4096));
    // The old connection's log must not have been replayed onto the new file.
    const FileState oldLog = stateOf(aside[0] + "-wal");
    if (oldLog.exists) {
        EXPECT_EQ(oldLog.size, 0);
    }
    reopen();
    key = create("Software\\Lumora");
    DWORD type = 0;
    std::string bytes;
    EXPECT_EQ(get(key, "V", type, bytes), LONG(ERROR_SUCCESS));
    EXPECT_EQ(bytes, "after");
    RegCloseKey(key);
}

// 0 when every call failed as it should, else the number of the call that did not.
int useUnreadableStore(const std::string& store)
{
    RegistrySetStorePath(store);
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lumora", 0, KEY_READ, &key);
    if (opened != LONG(ERROR_BADDB) && opened != LONG(ERROR_FILE_NOT_FOUND)) return 1;
    DWORD size = 0;
    const LONG queried = RegQueryValueExA(HKEY_CURRENT_USER, "V", nullptr, nullptr, nullptr, &size);
    if (queried != LONG(ERROR_BADDB) && queried != LONG(ERROR_FILE_NOT_FOUND)) return 2;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
        LONG(ERROR_SUCCESS))
        return 3;
    const BYTE one = 1;
    if (RegSetValueExA(HKEY_CURRENT_USER, "V", 0, REG_BINARY, &one, 1) == LONG(ERROR_SUCCESS)) return 4;
    return 0;
}

TEST_F(RegistryStoreFile, UnreadableStoreIsLeftAlone)
{
    HKEY key = create("Software\\Lumora");
    ASSERT_EQ(set(key, "V", REG_SZ, "kept"), LONG(ERROR_SUCCESS));
    RegCloseKey(key);
    // Switching away closes the store so before holds everything, not just what was written before
    // the log.
    RegistrySetStorePath(dir_ + "/elsewhere.db");  // closes, checkpointing into the main file
    const std::string before = readFile(store_);
    ASSERT_FALSE(before.empty());

    // For an ordinary user, mode 0 is enough to make the file unreadable.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(store_.c_str(), 0), 0);
        EXPECT_EQ(useUnreadableStore(store_), 0);
        ASSERT_EQ(chmod(store_.c_str(), 0600), 0);
    } else {
        // Root reads everything, so the program runs as an ordinary user instead.
        ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // 90 is distinct from the call numbers 1 to 4, so a failed switch of user is not
            // mistaken for a failed call.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
            _exit(useUnreadableStore(store_));
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "call number that did not fail";
        chmod(dir_.c_str(), 0700);
    }
    // The unreadable store must not be rewritten, have its mode changed, or be moved aside as
    // damaged.
    EXPECT_EQ(readFile(store_), before);
    EXPECT_EQ(modeOf(store_), mode_t(0600));
    EXPECT_TRUE(filesStartingWith("registry.db.damaged-").empty());

    // Once readable again, everything is still there.
    reopen();
    key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lumora", 0, KEY_READ, &key), LONG(ERROR_SUCCESS));
    DWORD type = 0;
    std::string bytes;
    EXPECT_EQ(get(key, "V", type, bytes), LONG(ERROR_SUCCESS));
    EXPECT_EQ(bytes, "kept");
    RegCloseKey(key);
}

TEST_F(RegistryStoreFile, StoreThatIsAFolderIsLeftAlone)
{
    ASSERT_EQ(mkdir(store_.c_str(), 0700), 0);
    HKEY key = nullptr;
    // A folder at the store path must be reported as a bad database, not as a missing key.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), LONG(ERROR_BADDB));
    EXPECT_NE(RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              LONG(ERROR_SUCCESS));
    struct stat st{};
    ASSERT_EQ(stat(store_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // A folder is never moved aside as damaged.
    EXPECT_TRUE(filesStartingWith("registry.db.damaged-").empty());
}

TEST_F(RegistryStoreFile, EveryFileBesideTheStoreIsPrivate)
{
    const mode_t oldMask = umask(022);
    HKEY key = create("Software\\Lumora");
    ASSERT_EQ(set(key, "V", REG_SZ, "x"), LONG(ERROR_SUCCESS));
    RegCloseKey(key);
    umask(oldMask);

    // The commit counter file must exist beside the store, and the loop checks that it and every
    // other file in dir_ is 0600.
    ASSERT_TRUE(std::filesystem::exists(CommitCounterPath(store_)));
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        EXPECT_EQ(modeOf(entry.path().string()), mode_t(0600)) << entry.path();
}

// Other copies of the program look again only when the counter moved, so a
// commit must move it, and an unchanged write must not make them look.
TEST_F(RegistryStoreFile, CommitsAndOnlyCommitsMoveTheCounter)
{
    HKEY key = create("Software\\Lumora\\Options");
    ASSERT_EQ(set(key, "ShowHidden", REG_DWORD, dwordBytes(1)), LONG(ERROR_SUCCESS));
    const std::string counter = CommitCounterPath(store_);
    const std::string before = readFile(counter);
    // The counter file is exactly 8 bytes.
    ASSERT_EQ(before.size(), 8u);

    for (int round = 0; round < 100; ++round)
        ASSERT_EQ(set(key, "ShowHidden", REG_DWORD, dwordBytes(1)), LONG(ERROR_SUCCESS));
    // 100 writes of the same value must leave the counter's bytes unchanged.
    EXPECT_EQ(readFile(counter), before);

    const auto writes = RegistryGetStats().writeTransactions;
    ASSERT_EQ(set(key, "ShowHidden", REG_DWORD, dwordBytes(0)), LONG(ERROR_SUCCESS));
    ASSERT_EQ(RegistryGetStats().writeTransactions, writes + 1);
    // One real commit, confirmed by the transaction count, must change the counter.
    EXPECT_NE(readFile(counter), before);
    RegCloseKey(key);
}

}  // namespace
}  // namespace lumora::registry::test
