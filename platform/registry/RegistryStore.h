#pragma once
// The SQLite file behind the registry calls, plus an in-memory copy of what
// was read from it. The copy stays valid until PRAGMA data_version says that
// another connection committed something. That question costs SQLite a read
// transaction (two file-lock system calls), so it is only asked when the
// commit counter moved or a while has passed. Not thread-safe: callers hold
// the registry lock.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/registry/CommitCounter.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryFiles.h"
#include "platform/registry/WaitBudget.h"
#include "platform/registry/WorkMarks.h"

struct sqlite3;
struct sqlite3_stmt;

namespace lumora::registry {

inline constexpr std::int64_t kClassesRootId = -1;
inline constexpr std::int64_t kCurrentUserId = -2;
inline constexpr std::int64_t kLocalMachineId = -3;

// A key as seen by a handle. Ids are never reused within one store; `epoch`
// tells which store the id belongs to. Roots (negative ids) live in every store.
struct KeyRef {
    std::int64_t id = 0;
    std::uint64_t epoch = 0;
};

struct StoredValue {
    DWORD type = REG_NONE;
    std::string bytes;
};

class RegistryStore {
public:
    RegistryStore();
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    void set_path_override(std::string path);
    std::string path() const;

    // `subKey` must have passed CheckSubKey.
    LONG openKey(KeyRef base, std::string_view subKey, bool create, KeyRef& out, DWORD& disposition);
    // RegQueryValueExA's size rules; the caller has checked the pointers.
    LONG queryValue(KeyRef key, std::string_view name, DWORD* type, BYTE* data, DWORD* cbData);
    LONG setValue(KeyRef key, std::string_view name, DWORD type, const BYTE* data, DWORD size);
    LONG deleteValue(KeyRef key, std::string_view name);
    LONG deleteKey(KeyRef base, std::string_view subKey);
    LONG changeStamp(RegistryChangeStamp& out);

    // Checkpoints and closes; the next call opens again.
    void close() { closeDb(); }
    // The child of fork() must not touch the parent's connection.
    void abandonAfterFork();
    const RegistryStats& stats() const { return m_stats; }

    // For tests: code run between a commit and the raise of the shared
    // counter that follows it, and whether the store also asks SQLite every
    // quarter second (off, only the counter tells of others' commits).
    struct TestHooks {
        std::function<void()> afterCommit;
        bool timedChecks = true;
    };
    void set_test_hooks(TestHooks hooks) { m_testHooks = std::move(hooks); }

private:
    struct KeyEntry {
        bool exists = false;
        bool loaded = false;
        std::unordered_map<std::string, StoredValue> values;  // by folded name
    };
    enum Sql : int;
    // Every call asks whether a quarter of a second has passed; the coarse
    // monotonic clock (steps of a few ms) answers that for a fraction of a
    // full clock read, which the meter's settings writes pay per check change.
    struct Clock {
        using duration = std::chrono::nanoseconds;
        using rep = duration::rep;
        using period = duration::period;
        using time_point = std::chrono::time_point<Clock>;
        static constexpr bool is_steady = true;
        static time_point now() noexcept;
    };

    LONG ensureReady();
    LONG openDb();
    int prepareConnection(sqlite3* db, std::int64_t& storeId);
    void closeDb();
    void dropReplacedDb();
    bool sameFileStill();
    void flushCache();
    LONG refreshCache(bool force);
    void noteCommit();
    int stepOnce(int statement);
    LONG failure(int rc);
    LONG finish(LONG rc);

    LONG keyState(KeyRef ref, KeyEntry*& out);
    LONG loadValues(std::int64_t id, KeyEntry& entry);
    LONG findChild(std::int64_t parent, std::string_view folded, std::int64_t& id);
    LONG keyExists(std::int64_t id, bool& exists);
    LONG walk(std::int64_t base, std::string_view subKey, bool create, std::int64_t& id, bool& createdLast);
    // Fills m_pathKey (kept, so that a look-up allocates nothing).
    const std::string& pathCacheKey(std::int64_t base, std::string_view subKey);

    template <class Body>
    LONG writeTransaction(Body&& body);
    // One call that may write: `look` ends it with a result, or returns
    // nothing when `body` must run in a write transaction. Looked at again
    // when the file was replaced meanwhile.
    template <class Look, class Body>
    LONG writeCall(Look&& look, Body&& body);
    // One step of waiting for another process's lock; false when this call
    // should wait no longer.
    bool waitStep(WorkMarks::Work work);
    static int busyWait(void* store, int tries);

    std::string m_pathOverride;
    std::string m_openedPath;
    FileId m_openedId;
    sqlite3* m_db = nullptr;
    std::array<sqlite3_stmt*, 16> m_statements{};
    std::int64_t m_storeId = 0;
    std::uint64_t m_epoch = 1;
    std::int64_t m_dataVersion = -1;
    CommitCounter m_commitCounter;
    // The counter's value when data_version was last asked, if it was open then.
    std::optional<std::uint64_t> m_seenCount;
    Clock::time_point m_nextIdentityCheck{};
    Clock::time_point m_retryOpenAfter = Clock::time_point::min();
    LONG m_lastOpenError = ERROR_SUCCESS;
    bool m_closeAfterCall = false;
    bool m_replacedAfterCall = false;
    std::optional<FileId> m_damaged; // a file found damaged while in use
    // Shared by the folder lock and SQLite's busy waits, so that a store
    // another process keeps locked delays this one briefly, once.
    WaitBudget m_lockWait;
    // What a write may wait, on top, while other copies of this program are
    // at work on the store: their writes are short, and a write is not given
    // up for them.
    WaitBudget m_writeWait;
    WorkMarks m_workMarks;
    bool m_writing = false;
    std::uint64_t m_countAtLastWait = 0;
    TestHooks m_testHooks;

    std::unordered_map<std::int64_t, KeyEntry> m_keys;
    std::unordered_map<std::string, std::int64_t> m_paths; // 0 = known missing
    std::string m_pathKey;
    RegistryStats m_stats;
};

// Checks a subkey path the way Windows does; a single trailing "\" is allowed.
LONG CheckSubKey(std::string_view subKey);

}  // namespace lumora::registry
