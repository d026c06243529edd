// Several processes sharing one store.
#include "platform/registry/RegistryFiles.h"
#include "platform/registry/RegistryStore.h"
#include "tests/registry/RegistryTestSupport.h"

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace lumora::registry::test {
namespace {

// Runs the helper writer program with the given arguments in a child process and returns the
// child's pid at once, without waiting; if fork fails it returns -1.
pid_t spawnWriter(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(LUMORA_REGISTRY_TEST_WRITER));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // execv replaces the child only on success. If it returns, the child leaves with 127
        // through _exit, which skips the atexit handlers and stream buffers copied by fork.
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for the child and gives its exit code, or 128 plus the signal number if a signal ended it
// (signal 9 gives 137), or -1 if waitpid fails.
int exitCodeOf(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int runWriter(const std::vector<std::string>& args) { return exitCodeOf(spawnWriter(args)); }

class RegistryProcesses : public RegistryTest {};

TEST_F(RegistryProcesses, SimultaneousWritersNeitherCorruptNorLoseWrites)
{
    constexpr int kRounds = 250;
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    // A writer that inherited the write end would itself keep the pipe open and never see EOF on
    // the read end.
    fcntl(start[1], F_SETFD, FD_CLOEXEC);  // only the read end goes to the writers
    const std::vector<std::string> tags = {"alpha", "beta"};
    std::vector<pid_t> writers;
    for (const auto& tag : tags)
        writers.push_back(spawnWriter({"write", store_, std::to_string(start[0]), tag, std::to_string(kRounds)}));
    close(start[0]);
    close(start[1]);  // EOF: all writers start together

    // This process writes to the same keys meanwhile.
    for (int i = 0; i < kRounds; ++i) {
        // While the writers run, this process writes gamma-0 to gamma-249 into the same key, each
        // value being i as a 4-byte DWORD in memory order.
        HKEY key = create("Software\\Lumora\\Shared");
        const DWORD value = static_cast<DWORD>(i);
        ASSERT_EQ(set(key, ("gamma-" + std::to_string(i)).c_str(), REG_DWORD,
                      std::string(reinterpret_cast<const char*>(&value), 4)),
                  LONG(ERROR_SUCCESS));
        RegCloseKey(key);
    }
    for (pid_t pid : writers) EXPECT_EQ(exitCodeOf(pid), 0);

    // The store's integrity is checked on the file before any values are read back.
    Probe probe(store_);
    EXPECT_EQ(probe.integrity(), "ok");
    reopen();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lumora\\Shared", 0, KEY_READ, &key), LONG(ERROR_SUCCESS));
    // Every one of the 3 x 250 = 750 values must be there with its own number; a lost write shows
    // as a missing or wrong value.
    for (const char* tag : {"alpha", "beta", "gamma"}) {
        for (int i = 0; i < kRounds; ++i) {
            DWORD type = 0;
            std::string bytes;
            const std::string name = std::string(tag) + "-" + std::to_string(i);
            ASSERT_EQ(get(key, name.c_str(), type, bytes), LONG(ERROR_SUCCESS)) << name;
            const DWORD value = static_cast<DWORD>(i);
            EXPECT_EQ(bytes, std::string(reinterpret_cast<const char*>(&value), 4)) << name;
        }
    }
    DWORD type = 0;
    std::string last;
    ASSERT_EQ(get(key, "Last", type, last), LONG(ERROR_SUCCESS));
    // "Last" holds one writer's tag as text with its terminating NUL, so the expected bytes are 6
    // for alpha and 5 for beta; which writer wins is left open.
    EXPECT_TRUE(last == bytesOf("alpha\0", 6) || last == bytesOf("beta\0", 5)) << last;
    RegCloseKey(key);
    // Keys Round0 to Round15 under the shared key must each open after the writers are done.
    for (int r = 0; r < 16; ++r) {
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ("Software\\Lumora\\Shared\\Round" + std::to_string(r)).c_str(), 0,
                                KEY_READ, &key),
                  LONG(ERROR_SUCCESS));
        RegCloseKey(key);
    }
}

// Another copy of the program at work: it holds the folder lock while it opens
// the store, then a write transaction, each far longer than a start-up may
// wait, as a copy that the machine's load keeps from running would.
pid_t spawnSlowCopy(const std::string& store, int readyFd)
{
    const pid_t pid = fork();
    // Only the child goes on; the parent gets the pid back at once.
    if (pid != 0) return pid;
    WorkMarks marks;
    // The folder is the store path up to its last slash; its lock is the one held here while the
    // store is opened.
    const std::string folder = store.substr(0, store.rfind('/'));
    const int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Exit codes 2 to 6 tell which step of the slow copy failed.
    if (!marks.open(WorkMarksPath(store)) || folderFd < 0 || flock(folderFd, LOCK_EX) != 0)
        _exit(2);
    marks.begin(WorkMarks::kOpening);
    // The ready byte is written only once the lock is held and the opening mark is set, so the
    // writers start while both are in place.
    if (write(readyFd, "o", 1) != 1) _exit(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    marks.end(WorkMarks::kOpening);
    close(folderFd);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) _exit(4);
    // A 30 s busy timeout lets it wait behind the other writers rather than fail with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 30000);
    // BEGIN IMMEDIATE takes the write lock at once, so the other copies' writes wait through the
    // whole 700 ms sleep.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) _exit(5);
    marks.begin(WorkMarks::kWriting);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const int committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    marks.end(WorkMarks::kWriting);
    sqlite3_close(db);
    // The exit code is 0 only if the commit succeeded.
    _exit(committed == SQLITE_OK ? 0 : 6);
}

// Many copies writing at once, each value of its own plus one they all
// write, while another copy is slow in its work: waits grow, nothing is lost.
TEST_F(RegistryProcesses, ManyWritersAtOnceLoseNoValue)
{
    constexpr int kWriters = 10;
    constexpr int kRounds = 150;
    // The store exists, so that the slow copy's transaction has tables to lock.
    HKEY key = create("Software\\Lumora\\Shared");
    RegCloseKey(key);
    reopen();

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t slow = spawnSlowCopy(store_, ready[1]);
    // With the parent's write end closed, a slow copy that dies before writing its byte gives EOF.
    // read then returns 0 and fails the assertion instead of hanging.
    close(ready[1]);
    char opened = 0;
    ASSERT_EQ(read(ready[0], &opened, 1), 1) << "the slow copy did not start";
    close(ready[0]);

    int start[2];
    ASSERT_EQ(pipe(start), 0);
    // The same start gate as above: the write end is close-on-exec, so closing it here gives every
    // writer EOF together.
    fcntl(start[1], F_SETFD, FD_CLOEXEC);
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.push_back(spawnWriter({"write", store_, std::to_string(start[0]), "w" + std::to_string(w),
                                       std::to_string(kRounds)}));
    close(start[0]);
    close(start[1]);
    for (pid_t pid : writers) EXPECT_EQ(exitCodeOf(pid), 0) << "a write failed";
    // An exit code of 0 shows that the slow copy's own transaction also committed, despite the
    // writers.
    EXPECT_EQ(exitCodeOf(slow), 0);

    Probe probe(store_);
    EXPECT_EQ(probe.integrity(), "ok");
    reopen();
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lumora\\Shared", 0, KEY_READ, &key), LONG(ERROR_SUCCESS));
    // Losses are counted rather than asserted one by one, so a failure reports a single total out
    // of 10 x 150 = 1500 values.
    int missing = 0;
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kRounds; ++i) {
            DWORD type = 0;
            std::string bytes;
            const std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
            const DWORD value = static_cast<DWORD>(i);
            if (get(key, name.c_str(), type, bytes) != LONG(ERROR_SUCCESS) ||
                bytes != std::string(reinterpret_cast<const char*>(&value), 4))
                ++missing;
        }
    }
    EXPECT_EQ(missing, 0) << "of " << kWriters * kRounds;
    RegCloseKey(key);
}

TEST_F(RegistryProcesses, AnotherProcessesChangeIsSeen)
{
    HKEY key = create("Software\\Lumora");
    ASSERT_EQ(set(key, "Mode", REG_SZ, bytesOf("a\0", 2)), LONG(ERROR_SUCCESS));
    DWORD type = 0;
    std::string bytes;
    // The first read shows this process the stored "a" before the other process changes it.
    ASSERT_EQ(get(key, "Mode", type, bytes), LONG(ERROR_SUCCESS));

    // The writer's key and value names differ in case from these, so the read below only sees "b"
    // if key and value names match regardless of case.
    ASSERT_EQ(runWriter({"set", store_, "SOFTWARE\\LUMORA", "MODE", "b"}), 0);
    ASSERT_EQ(get(key, "Mode", type, bytes), LONG(ERROR_SUCCESS));
    EXPECT_EQ(bytes, bytesOf("b\0", 2));

    // Comparing against what is now stored: writing "b" again changes nothing.
    const auto writes = RegistryGetStats().writeTransactions;
    EXPECT_EQ(set(key, "Mode", REG_SZ, bytesOf("b\0", 2)), LONG(ERROR_SUCCESS));
    EXPECT_EQ(RegistryGetStats().writeTransactions, writes);
    // Going back to "a" is a real change and must cost exactly one write transaction.
    EXPECT_EQ(set(key, "Mode", REG_SZ, bytesOf("a\0", 2)), LONG(ERROR_SUCCESS));
    EXPECT_EQ(RegistryGetStats().writeTransactions, writes + 1);
    RegCloseKey(key);
}

TEST_F(RegistryProcesses, ReadsFollowAnotherWriterWithoutGoingBack)
{
    constexpr DWORD kRounds = 400;
    HKEY key = create("Software\\Lumora");
    const DWORD zero = 0;
    ASSERT_EQ(RegSetValueExA(key, "Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4),
              LONG(ERROR_SUCCESS));
    // The writer counts the value up to 400 while this process keeps reading it.
    const pid_t writer = spawnWriter({"count", store_, std::to_string(kRounds)});
    DWORD seen = 0;
    int status = 0;
    bool writerDone = false;
    while (!writerDone) {
        // The writer's exit is checked before each read, so the last read always happens after the
        // exit was seen and must show the final commit.
        writerDone = waitpid(writer, &status, WNOHANG) == writer;
        DWORD value = 0, size = sizeof value;
        ASSERT_EQ(RegQueryValueExA(key, "Counter", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
                  LONG(ERROR_SUCCESS));
        // Every read must be at least the one before; a lower number would mean an older state was
        // read after a newer one.
        ASSERT_GE(value, seen) << "a read went back in time";
        seen = value;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The writer has exited: its last commit must be visible now.
    EXPECT_EQ(seen, kRounds);
    RegCloseKey(key);
}

TEST_F(RegistryProcesses, KeyDeletedByAnotherProcess)
{
    HKEY held = create("Software\\Lumora\\Session");
    // "1" is stored as given, with no terminating NUL.
    ASSERT_EQ(set(held, "N", REG_SZ, "1"), LONG(ERROR_SUCCESS));
    ASSERT_EQ(runWriter({"delete", store_, "Software\\Lumora\\Session"}), 0);

    DWORD type = 0;
    std::string bytes;
    // Reads and writes through the handle still held both fail with ERROR_KEY_DELETED, while
    // opening the path by name gives ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(get(held, "N", type, bytes), LONG(ERROR_KEY_DELETED));
    EXPECT_EQ(set(held, "N", REG_SZ, "2"), LONG(ERROR_KEY_DELETED));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lumora\\Session", 0, KEY_READ, &key),
              LONG(ERROR_FILE_NOT_FOUND));
    DWORD disposition = 0;
    // Creating the path again must make a fresh key, reported as REG_CREATED_NEW_KEY, that takes
    // writes.
    key = create("Software\\Lumora\\Session", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(set(key, "N", REG_SZ, "3"), LONG(ERROR_SUCCESS));
    RegCloseKey(key);
    RegCloseKey(held);
}

TEST_F(RegistryProcesses, ExitLeavesEverythingInTheMainFile)
{
    ASSERT_EQ(runWriter({"set", store_, "Software\\Lumora", "V", "saved"}), 0);
    // No -wal file may be left beside the store once the writer has exited.
    EXPECT_FALSE(std::filesystem::exists(store_ + "-wal"));
    // A copy of the main file alone is a complete store.
    const std::string copy = dir_ + "/copy.db";
    writeFile(copy, readFile(store_));
    // The store path is switched to the copy, so the read below sees only what the main file held.
    RegistrySetStorePath(copy);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lumora", 0, KEY_READ, &key), LONG(ERROR_SUCCESS));
    DWORD type = 0;
    std::string bytes;
    EXPECT_EQ(get(key, "V", type, bytes), LONG(ERROR_SUCCESS));
    EXPECT_EQ(bytes, bytesOf("saved\0", 6));
    RegCloseKey(key);
}

// A key absent at first must be found by this process once another process has created it.
TEST_F(RegistryProcesses, KeyCreatedByAnotherProcessIsFound)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lumora\\Later", 0, KEY_READ, &key),
              LONG(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(runWriter({"set", store_, "Software\\Lumora\\Later", "V", "x"}), 0);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Lumora\\Later", 0, KEY_READ, &key), LONG(ERROR_SUCCESS));
    RegCloseKey(key);
}

class RegistryOtherWriters : public RegistryProcesses {
protected:
    // Keeps reading, as a busy dialog does, until `expected` shows or a generous deadline passes.
    std::string readUntil(HKEY key, const char* name, const std::string& expected)
    {
        // The deadline is 10 s, and each read that does not match waits 1 ms before the next.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string bytes;
        for (;;) {
            DWORD type = 0;
            // A failed read is recorded as "<error>", which never matches, so the loop keeps
            // reading.
            if (get(key, name, type, bytes) != LONG(ERROR_SUCCESS)) bytes = "<error>";
            // On timeout the last bytes read are returned, so the caller's check shows what was
            // seen.
            if (bytes == expected || std::chrono::steady_clock::now() > deadline) return bytes;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

// A program that knows nothing of this one's commit counter (a tool, an older build).
TEST_F(RegistryOtherWriters, CommitByAPlainSqliteConnectionIsSeen)
{
    HKEY key = create("Software\\Lumora");
    // "a" is stored without a terminating NUL, so after the plain update the bytes are just "b".
    ASSERT_EQ(set(key, "Mode", REG_SZ, "a"), LONG(ERROR_SUCCESS));
    DWORD type = 0;
    std::string bytes;
    ASSERT_EQ(get(key, "Mode", type, bytes), LONG(ERROR_SUCCESS));

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(store_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // A 5 s busy timeout lets the update wait for this process's locks rather than fail.
    sqlite3_busy_timeout(db, 5000);
    // The row is matched by its fold column, which holds "mode" for the value named Mode; exactly
    // one row must change.
    EXPECT_EQ(sqlite3_exec(db, "UPDATE vals SET data = CAST('b' AS BLOB) WHERE fold = 'mode'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_close(db);

    EXPECT_EQ(readUntil(key, "Mode", "b"), "b");
    // Writing the old value again is a change now, not a no-op against a stale copy.
    const auto writes = RegistryGetStats().writeTransactions;
    EXPECT_EQ(set(key, "Mode", REG_SZ, "a"), LONG(ERROR_SUCCESS));
    EXPECT_EQ(RegistryGetStats().writeTransactions, writes + 1);
    RegCloseKey(key);
}

// Without a counter it may trust, every call must ask SQLite.
TEST_F(RegistryOtherWriters, CounterOthersCouldWriteIsNotTrusted)
{
    // The commit counter file is made in advance with 8 zero bytes and opened to everyone with
    // mode 0666.
    const std::string counter = CommitCounterPath(store_);
    writeFile(counter, std::string(8, '\0'));
    ASSERT_EQ(chmod(counter.c_str(), 0666), 0);

    HKEY key = create("Software\\Lumora");
    ASSERT_EQ(set(key, "Mode", REG_SZ, "a"), LONG(ERROR_SUCCESS));
    DWORD type = 0;
    std::string bytes;
    ASSERT_EQ(get(key, "Mode", type, bytes), LONG(ERROR_SUCCESS));
    // With no counter to rely on, another process's change must show on the very next read.
    ASSERT_EQ(runWriter({"set", store_, "Software\\Lumora", "Mode", "b"}), 0);
    ASSERT_EQ(get(key, "Mode", type, bytes), LONG(ERROR_SUCCESS));
    EXPECT_EQ(bytes, bytesOf("b\0", 2));
    RegCloseKey(key);
    EXPECT_EQ(readFile(counter), std::string(8, '\0')) << "neither program should have used it";
}

TEST_F(RegistryOtherWriters, CounterRemovedWhileInUse)
{
    HKEY key = create("Software\\Lumora");
    ASSERT_EQ(set(key, "Mode", REG_SZ, "a"), LONG(ERROR_SUCCESS));
    // The counter file is removed while this process is using it.
    ASSERT_EQ(::unlink(CommitCounterPath(store_).c_str()), 0);

    // The writer makes a new counter; this process still holds the old one for a while.
    ASSERT_EQ(runWriter({"set", store_, "Software\\Lumora", "Mode", "b"}), 0);
    // The first change may show only after a while, so it is polled with readUntil.
    EXPECT_EQ(readUntil(key, "Mode", bytesOf("b\0", 2)), bytesOf("b\0", 2));
    // By now both share the new one again.
    ASSERT_EQ(runWriter({"set", store_, "Software\\Lumora", "Mode", "c"}), 0);
    DWORD type = 0;
    std::string bytes;
    // The second change must show on the first read, with no polling.
    ASSERT_EQ(get(key, "Mode", type, bytes), LONG(ERROR_SUCCESS));
    EXPECT_EQ(bytes, bytesOf("c\0", 2));
    RegCloseKey(key);
}

// Two stores on one file stand for two running copies. One commits between
// the other's commit and its raise of the shared counter: the counter then
// moved twice, and the second copy must not take the other's commit for its own.
TEST_F(RegistryOtherWriters, ACommitSlippedInBeforeTheCounterMovesIsSeen)
{
    RegistryStore first, second;
    // Both stores are pointed at the fixture's store file.
    first.set_path_override(store_);
    second.set_path_override(store_);
    const KeyRef root{kCurrentUserId, 0};
    KeyRef firstKey, secondKey;
    DWORD disposition = 0;
    ASSERT_EQ(first.openKey(root, "Software\\Lumora", true, firstKey, disposition), LONG(ERROR_SUCCESS));
    ASSERT_EQ(second.openKey(root, "Software\\Lumora", true, secondKey, disposition), LONG(ERROR_SUCCESS));
    // Values are written without a terminating NUL, so the bytes readIn returns compare directly
    // with the text.
    const auto setIn = [](RegistryStore& store, KeyRef key, const char* name, const std::string& text) {
        return store.setValue(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                              static_cast<DWORD>(text.size()));
    };
    // Returns the value's bytes, at most 32, or "<error>" if the query fails.
    const auto readIn = [](RegistryStore& store, KeyRef key, const char* name) {
        char text[32] = {};
        DWORD size = sizeof text;
        DWORD type = 0;
        if (store.queryValue(key, name, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS)
            return std::string("<error>");
        return std::string(text, size);
    };
    // Only the counter may tell them of each other's commits.
    RegistryStore::TestHooks quiet;
    quiet.timedChecks = false;
    first.set_test_hooks(quiet);
    second.set_test_hooks(quiet);

    struct Round {
        RegistryStore* committing;
        KeyRef committingKey;
        RegistryStore* slipping;
        KeyRef slippingKey;
    };
    // Each store takes the committing role once, so both orders of commit and slip are tried.
    const Round rounds[] = {{&first, firstKey, &second, secondKey}, {&second, secondKey, &first, firstKey}};
    int n = 0;
    for (const Round& round : rounds) {
        SCOPED_TRACE(n);
        const std::string mine = "mine" + std::to_string(n), theirs = "theirs" + std::to_string(n);
        // Both have read both values, so both answer from what they keep.
        ASSERT_EQ(setIn(*round.committing, round.committingKey, "Mine", "old"), LONG(ERROR_SUCCESS));
        ASSERT_EQ(setIn(*round.slipping, round.slippingKey, "Theirs", "old"), LONG(ERROR_SUCCESS));
        for (RegistryStore* store : {round.committing, round.slipping}) {
            const KeyRef key = store == round.committing ? round.committingKey : round.slippingKey;
            ASSERT_EQ(readIn(*store, key, "Mine"), "old");
            ASSERT_EQ(readIn(*store, key, "Theirs"), "old");
        }

        RegistryStore::TestHooks slipIn = quiet;
        bool slipped = false;
        // The other store's set runs from inside the committing store's set, after its commit.
        slipIn.afterCommit = [&] {
            slipped = setIn(*round.slipping, round.slippingKey, "Theirs", theirs) == ERROR_SUCCESS;
        };
        round.committing->set_test_hooks(slipIn);
        const LONG committed = setIn(*round.committing, round.committingKey, "Mine", mine);
        // The hook is removed at once, so later sets in this round run plainly.
        round.committing->set_test_hooks(quiet);
        ASSERT_EQ(committed, LONG(ERROR_SUCCESS));
        ASSERT_TRUE(slipped);

        // The committing store must not take the counter's second move for its own commit, so it
        // must read the other store's new value.
        EXPECT_EQ(readIn(*round.committing, round.committingKey, "Theirs"), theirs);
        // The slipping store must likewise see the committing store's value.
        EXPECT_EQ(readIn(*round.slipping, round.slippingKey, "Mine"), mine);
        ++n;
    }
}

}  // namespace
}  // namespace lumora::registry::test
