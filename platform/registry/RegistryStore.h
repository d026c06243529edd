#pragma once
// The SQLite file behind the registry calls, plus an in-memory copy of what
// was read from it. The copy stays valid until PRAGMA data_version says that
// another connection committed something. That question costs SQLite a read
// transaction (two file-lock system calls), so it is only asked when the
// commit counter moved or a while has passed. Not thread-safe: callers hold
// the registry lock.
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryFiles.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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

class Store {
public:
    Store();
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    void setPathOverride(std::string path);
    std::string path() const;

    // `subKey` must have passed checkSubKey.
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
    const RegistryStats& stats() const { return stats_; }

    // For tests: code run between a commit and the raise of the shared
    // counter that follows it, and whether the store also asks SQLite every
    // quarter second (off, only the counter tells of others' commits).
    struct TestHooks {
        std::function<void()> afterCommit;
        bool timedChecks = true;
    };
    void setTestHooks(TestHooks hooks) { hooks_ = std::move(hooks); }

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
    // Fills pathKey_ (kept, so that a look-up allocates nothing).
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

    std::string override_;
    std::string openedPath_;
    FileId openedId_;
    sqlite3* db_ = nullptr;
    std::array<sqlite3_stmt*, 16> st_{};
    std::int64_t storeId_ = 0;
    std::uint64_t epoch_ = 1;
    std::int64_t dataVersion_ = -1;
    CommitCounter counter_;
    // The counter's value when data_version was last asked, if it was open then.
    std::optional<std::uint64_t> seenCount_;
    Clock::time_point nextIdentityCheck_{};
    Clock::time_point retryOpenAfter_ = Clock::time_point::min();
    LONG lastOpenError_ = ERROR_SUCCESS;
    bool closeAfterCall_ = false;
    bool replacedAfterCall_ = false;
    std::optional<FileId> damaged_;  // a file found damaged while in use
    // Shared by the folder lock and SQLite's busy waits, so that a store
    // another process keeps locked delays this one briefly, once.
    WaitBudget lockWait_;
    // What a write may wait, on top, while other copies of this program are
    // at work on the store: their writes are short, and a write is not given
    // up for them.
    WaitBudget writeWait_;
    WorkMarks marks_;
    bool writing_ = false;
    std::uint64_t countAtLastWait_ = 0;
    TestHooks hooks_;

    std::unordered_map<std::int64_t, KeyEntry> keys_;
    std::unordered_map<std::string, std::int64_t> paths_;  // 0 = known missing
    std::string pathKey_;
    RegistryStats stats_;
};

// Checks a subkey path the way Windows does; a single trailing "\" is allowed.
LONG checkSubKey(std::string_view subKey);

}  // namespace lumora::registry
