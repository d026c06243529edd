#include "platform/registry/RegistryStore.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumora::registry {

enum Store::Sql : int {
    kDataVersion,
    kFindChild,
    kInsertKey,
    kKeyExists,
    kLoadValues,
    kUpsertValue,
    kDeleteValue,
    kHasChildren,
    kDeleteKeyValues,
    kDeleteKey,
    kBeginImmediate,
    kCommit,
    kRollback,
    kSqlCount
};

namespace {

constexpr const char* kStatements[] = {
    "PRAGMA data_version",
    "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2",
    "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)",
    "SELECT 1 FROM keys WHERE id = ?1",
    "SELECT fold, type, data FROM vals WHERE key = ?1",
    // The WHERE keeps an identical value from touching the page at all.
    "INSERT INTO vals(key, fold, name, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data "
    "WHERE type IS NOT excluded.type OR data IS NOT excluded.data",
    "DELETE FROM vals WHERE key = ?1 AND fold = ?2",
    "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1",
    "DELETE FROM vals WHERE key = ?1",
    "DELETE FROM keys WHERE id = ?1",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
};

// AUTOINCREMENT so that a deleted key's id never comes back for another key.
constexpr const char* kSchema =
    "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " name TEXT NOT NULL, fold TEXT NOT NULL, UNIQUE(parent, fold));"
    "CREATE TABLE vals(key INTEGER NOT NULL, fold TEXT NOT NULL, name TEXT NOT NULL,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, fold)) WITHOUT ROWID;"
    "CREATE TABLE meta(store_id INTEGER NOT NULL);";

constexpr std::int64_t kApplicationId = 0x4C6D5267;
constexpr std::int64_t kSchemaVersion = 1;
// Well under a second in all: start-up must never hang on someone else's lock.
constexpr auto kLockWaitBudget = std::chrono::milliseconds(250);
// A write waits this long at most for other copies of this program, however
// many of them keep the store busy.
constexpr auto kWriteWaitBudget = std::chrono::seconds(10);
// Also how long a commit by a program that does not raise the counter (an
// older build, a tool) can go unseen by a burst of calls.
constexpr auto kIdentityCheckEvery = std::chrono::milliseconds(250);
constexpr auto kRetryOpenAfter = std::chrono::seconds(1);
constexpr std::size_t kCacheLimit = 4096;
// Sentinel from prepareConnection: a newer program's store, to be left alone.
constexpr int kNewerSchema = SQLITE_FORMAT;

enum class Fault { None, Busy, Damaged, Moved, Denied, Io };

Fault classify(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return Fault::None;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return Fault::Busy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return Fault::Damaged;
    case SQLITE_READONLY: return rc == SQLITE_READONLY_DBMOVED ? Fault::Moved : Fault::Denied;
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN: return Fault::Denied;
    default: return Fault::Io;
    }
}

LONG errnoCode(int err)
{
    return (err == EACCES || err == EPERM || err == EROFS) ? LONG(ERROR_ACCESS_DENIED) : LONG(ERROR_BADDB);
}

// Reads report only "not there" or "bad store", whatever went wrong underneath.
LONG asRead(LONG rc)
{
    switch (rc) {
    case ERROR_SUCCESS:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_KEY_DELETED:
    case ERROR_MORE_DATA:
    case ERROR_NOT_ENOUGH_MEMORY: return rc;
    default: return ERROR_BADDB;
    }
}

char foldChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string folded(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = foldChar(c);
    return out;
}

std::string_view trimmed(std::string_view subKey)
{
    if (!subKey.empty() && subKey.back() == '\\') subKey.remove_suffix(1);
    return subKey;
}

int queryInt(sqlite3* db, const char* sql, std::int64_t& out)
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        out = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
        rc = (rc == SQLITE_ROW || rc == SQLITE_DONE) ? SQLITE_OK : rc;
    }
    sqlite3_finalize(stmt);
    return rc;
}

int queryText(sqlite3* db, const char* sql, std::string& out)
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        const auto* text = rc == SQLITE_ROW ? sqlite3_column_text(stmt, 0) : nullptr;
        out = text ? reinterpret_cast<const char*>(text) : "";
        rc = (rc == SQLITE_ROW || rc == SQLITE_DONE) ? SQLITE_OK : rc;
    }
    sqlite3_finalize(stmt);
    return rc;
}

std::int64_t randomStoreId()
{
    std::uint64_t v = 0;
    if (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v))
        v = static_cast<std::uint64_t>(std::time(nullptr)) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(getpid());
    v &= 0x7FFFFFFFFFFFFFFFull;
    return v ? static_cast<std::int64_t>(v) : 1;
}

}  // namespace

LONG checkSubKey(std::string_view s)
{
    if (!s.empty() && s.front() == '\\') return ERROR_BAD_PATHNAME;
    s = trimmed(s);
    while (!s.empty()) {
        const auto end = s.find('\\');
        const auto len = end == std::string_view::npos ? s.size() : end;
        if (len == 0) return ERROR_BAD_PATHNAME;
        if (len > 255) return ERROR_INVALID_PARAMETER;
        if (end == std::string_view::npos) break;
        s.remove_prefix(end + 1);
        if (s.empty()) return ERROR_BAD_PATHNAME;
    }
    return ERROR_SUCCESS;
}

Store::Store() : lockWait_(kLockWaitBudget), writeWait_(kWriteWaitBudget)
{
    static_assert(std::size(kStatements) == kSqlCount);
}

int Store::busyWait(void* store, int /*tries*/) { return static_cast<Store*>(store)->waitStep(WorkMarks::kWriting) ? 1 : 0; }

bool Store::waitStep(WorkMarks::Work work)
{
    // Another copy holding the lock for its own short work, or committing
    // one write after another, is load, not a lock kept: a write waits it out.
    const std::uint64_t count = counter_.value();
    bool othersAtWork = marks_.othersAt(WorkMarks::kOpening);
    if (work == WorkMarks::kWriting) othersAtWork = othersAtWork || marks_.othersAt(work) || count != countAtLastWait_;
    countAtLastWait_ = count;
    if (writing_ && othersAtWork && writeWait_.waitStep()) return true;
    return lockWait_.waitStep();
}

Store::~Store() { closeDb(); }

void Store::setPathOverride(std::string path)
{
    closeDb();
    override_ = std::move(path);
    storeId_ = 0;
    ++epoch_;
    retryOpenAfter_ = Clock::time_point::min();
    damaged_.reset();
}

std::string Store::path() const { return override_.empty() ? defaultStorePath() : override_; }

void Store::abandonAfterFork()
{
    // Finalizing or closing here would disturb the parent's locks; leak instead.
    st_.fill(nullptr);
    db_ = nullptr;
    counter_.close();
    marks_.close();
    seenCount_.reset();
    dataVersion_ = -1;
    flushCache();
    retryOpenAfter_ = Clock::time_point::min();
    closeAfterCall_ = replacedAfterCall_ = false;
}

void Store::flushCache()
{
    if (!keys_.empty() || !paths_.empty()) ++stats_.cacheRefills;
    keys_.clear();
    paths_.clear();
}

void Store::closeDb()
{
    for (auto*& stmt : st_) {
        if (stmt) sqlite3_finalize(stmt);
        stmt = nullptr;
    }
    counter_.close();
    marks_.close();
    seenCount_.reset();
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    dataVersion_ = -1;
    flushCache();
}

void Store::dropReplacedDb()
{
    // SQLite neither checkpoints nor deletes the WAL of a moved file on close;
    // left at "<path>-wal" it would be replayed onto whatever file now has the
    // name. The old connection still holds the old inodes, so empty it here.
    if (db_) sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    closeDb();
}

bool Store::sameFileStill()
{
    nextIdentityCheck_ = Clock::now() + kIdentityCheckEvery;
    const auto id = fileIdOf(openedPath_);
    return id && *id == openedId_;
}

int Store::stepOnce(int statement)
{
    sqlite3_stmt* stmt = st_[statement];
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    return rc;
}

LONG Store::failure(int rc)
{
    switch (classify(rc)) {
    case Fault::None: return ERROR_SUCCESS;
    case Fault::Damaged:
        damaged_ = openedId_;
        closeAfterCall_ = true;
        return ERROR_BADDB;
    case Fault::Moved: replacedAfterCall_ = true; return ERROR_REGISTRY_IO_FAILED;
    case Fault::Denied: return ERROR_ACCESS_DENIED;
    case Fault::Busy:
    case Fault::Io: break;
    }
    return ERROR_REGISTRY_IO_FAILED;
}

LONG Store::finish(LONG rc)
{
    if (replacedAfterCall_) dropReplacedDb();
    else if (closeAfterCall_) closeDb();
    closeAfterCall_ = replacedAfterCall_ = false;
    return rc;
}

Store::Clock::time_point Store::Clock::now() noexcept
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

LONG Store::ensureReady()
{
    const auto now = Clock::now();
    bool askSqlite = false;
    if (db_ && hooks_.timedChecks && now >= nextIdentityCheck_) {
        if (!sameFileStill()) {
            dropReplacedDb();
        } else {
            askSqlite = true;
            if (!counter_.sameFileStill()) {
                seenCount_.reset();
                counter_.open(commitCounterPath(openedPath_));
            }
        }
    }
    if (!db_) {
        // A write tries again at once when the last try found the store busy.
        const bool busyBefore = lastOpenError_ == LONG(ERROR_REGISTRY_IO_FAILED);
        if (now < retryOpenAfter_ && !(writing_ && busyBefore)) return lastOpenError_;
        const LONG rc = openDb();
        if (rc != ERROR_SUCCESS) {
            retryOpenAfter_ = now + kRetryOpenAfter;
            lastOpenError_ = rc;
            return rc;
        }
    }
    if (keys_.size() > kCacheLimit || paths_.size() > kCacheLimit) flushCache();
    return refreshCache(askSqlite);
}

LONG Store::refreshCache(bool force)
{
    // Read before asking, so that a commit racing with the question shows up next time.
    const std::uint64_t count = counter_.value();
    if (!force && counter_.isOpen() && seenCount_ == count) return ERROR_SUCCESS;
    seenCount_.reset();
    sqlite3_stmt* stmt = st_[kDataVersion];
    const int rc = sqlite3_step(stmt);
    const std::int64_t version = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_reset(stmt);
    if (rc != SQLITE_ROW) return failure(rc);
    if (version != dataVersion_) {
        flushCache();
        dataVersion_ = version;
    }
    if (counter_.isOpen()) seenCount_ = count;
    return ERROR_SUCCESS;
}

void Store::noteCommit()
{
    if (hooks_.afterCommit) hooks_.afterCommit();
    if (!counter_.isOpen()) return;
    // Nobody else raised it since we last asked: our own commit needs no second look.
    const std::uint64_t before = counter_.raise();
    if (seenCount_ == before) seenCount_ = before + 1;
}

LONG Store::openDb()
{
    const std::string wanted = path();
    if (const int err = ensureParentFolder(wanted); err != 0) return errnoCode(err);
    std::string file;
    if (const int err = resolveOwnStorePath(wanted, file); err != 0) return errnoCode(err);
    // Beside the store before it is opened, so that waiting for its folder
    // can tell another copy's opening from a lock kept.
    counter_.open(commitCounterPath(file));
    marks_.open(workMarksPath(file));
    FolderLock lock(file, [this] { return waitStep(WorkMarks::kOpening); });
    if (!lock.held()) return ERROR_REGISTRY_IO_FAILED;
    const WorkMarks::Scope opening(marks_, WorkMarks::kOpening);
    for (int attempt = 0; attempt < 4; ++attempt) {
        struct stat st{};
        if (::lstat(file.c_str(), &st) != 0) {
            if (errno != ENOENT) return errnoCode(errno);
            // Made here rather than by SQLite so that it is private from the start.
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0 && errno != EEXIST) return errnoCode(errno);
            if (fd >= 0) ::close(fd);
            continue;
        }
        // A link or another's file put there since the path was checked is not used.
        if (S_ISLNK(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & S_IWOTH) != 0) return ERROR_ACCESS_DENIED;
        if (!S_ISREG(st.st_mode)) return ERROR_BADDB;
        if (::access(file.c_str(), R_OK | W_OK) != 0) return errnoCode(errno);
        const FileId id{st.st_dev, st.st_ino};
        const bool knownDamaged = damaged_ && *damaged_ == id;
        damaged_.reset();
        int rc = SQLITE_CORRUPT;
        sqlite3* db = nullptr;
        std::int64_t storeId = 0;
        if (!knownDamaged) {
            rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                                 nullptr);
            if (rc == SQLITE_OK) rc = prepareConnection(db, storeId);
        }
        if (rc == SQLITE_OK) {
            lockWait_.refill();
            writeWait_.refill();
            db_ = db;
            openedPath_ = file;
            openedId_ = id;
            nextIdentityCheck_ = Clock::now() + kIdentityCheckEvery;
            dataVersion_ = -1;
            if (storeId != storeId_) {
                storeId_ = storeId;
                ++epoch_;
            }
            ++stats_.storeOpens;
            seenCount_.reset();
            counter_.open(commitCounterPath(file));
            return ERROR_SUCCESS;
        }
        if (db) sqlite3_close_v2(db);
        if (rc == kNewerSchema) return ERROR_BADDB;
        switch (classify(rc)) {
        case Fault::Damaged:
            if (moveAside(file).empty()) return ERROR_BADDB;
            ++stats_.damagedStoresMovedAside;
            continue;
        case Fault::Denied: return ERROR_ACCESS_DENIED;
        default: return ERROR_REGISTRY_IO_FAILED;
        }
    }
    return ERROR_BADDB;
}

int Store::prepareConnection(sqlite3* db, std::int64_t& storeId)
{
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_handler(db, busyWait, this);

    // Look before changing anything: a file that is not ours must stay as it is.
    std::int64_t version = 0, appId = 0, objects = 0;
    int rc = queryInt(db, "PRAGMA user_version", version);
    if (rc == SQLITE_OK) rc = queryInt(db, "PRAGMA application_id", appId);
    if (rc == SQLITE_OK) rc = queryInt(db, "SELECT count(*) FROM sqlite_master", objects);
    if (rc != SQLITE_OK) return rc;
    const bool fresh = version == 0 && objects == 0 && appId == 0;
    if (!fresh) {
        if (appId != kApplicationId) return SQLITE_NOTADB;
        if (version > kSchemaVersion) return kNewerSchema;
        std::string verdict;
        if ((rc = queryText(db, "PRAGMA quick_check", verdict)) != SQLITE_OK) return rc;
        if (verdict != "ok") return SQLITE_CORRUPT;
    }

    if ((rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr)) != SQLITE_OK) return rc;
    // In WAL mode NORMAL cannot corrupt; a power cut may only lose the newest commits.
    if ((rc = sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr)) != SQLITE_OK) return rc;

    if (fresh) {
        if ((rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)) != SQLITE_OK) return rc;
        rc = queryInt(db, "SELECT count(*) FROM sqlite_master", objects);
        if (rc == SQLITE_OK && objects == 0) {
            const std::string init = std::string(kSchema) + "INSERT INTO meta VALUES(" +
                                     std::to_string(randomStoreId()) + ");PRAGMA application_id=" +
                                     std::to_string(kApplicationId) + ";PRAGMA user_version=" +
                                     std::to_string(kSchemaVersion) + ";";
            rc = sqlite3_exec(db, init.c_str(), nullptr, nullptr, nullptr);
        }
        if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return rc;
        }
    }

    if ((rc = queryInt(db, "SELECT store_id FROM meta", storeId)) != SQLITE_OK)
        return (rc & 0xff) == SQLITE_ERROR ? SQLITE_CORRUPT : rc;
    if (storeId == 0) return SQLITE_CORRUPT;
    for (int i = 0; i < kSqlCount; ++i) {
        rc = sqlite3_prepare_v3(db, kStatements[i], -1, SQLITE_PREPARE_PERSISTENT, &st_[i], nullptr);
        if (rc != SQLITE_OK) {
            for (auto*& stmt : st_) {
                if (stmt) sqlite3_finalize(stmt);
                stmt = nullptr;
            }
            // Our marks but not our tables: as good as damaged.
            return (rc & 0xff) == SQLITE_ERROR ? SQLITE_CORRUPT : rc;
        }
    }
    return SQLITE_OK;
}

template <class Body>
LONG Store::writeTransaction(Body&& body)
{
    int rc = stepOnce(kBeginImmediate);
    if (rc != SQLITE_DONE) return failure(rc);
    lockWait_.refill();
    writeWait_.refill();
    // Ended once the transaction is, committed or not.
    const WorkMarks::Scope writing(marks_, WorkMarks::kWriting);
    LONG result = ERROR_SUCCESS;
    try {
        // Holding the write lock, this sees every other writer's commits.
        result = refreshCache(true);
        if (result == ERROR_SUCCESS) result = body();
    } catch (...) {
        stepOnce(kRollback);
        flushCache();
        throw;
    }
    if (result == ERROR_SUCCESS) {
        rc = stepOnce(kCommit);
        // Even a failed COMMIT may have reached the file; others must look.
        noteCommit();
        if (rc == SQLITE_DONE) {
            ++stats_.writeTransactions;
            return ERROR_SUCCESS;
        }
        result = failure(rc);
    }
    stepOnce(kRollback);
    flushCache();  // the body may have updated entries that were never committed
    return result;
}

template <class Look, class Body>
LONG Store::writeCall(Look&& look, Body&& body)
{
    struct Writing {
        bool* flag;
        explicit Writing(bool* f) : flag(f) { *flag = true; }
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;
        ~Writing() { *flag = false; }
    } const writing(&writing_);
    countAtLastWait_ = counter_.value();
    for (int pass = 0;; ++pass) {
        if (const std::optional<LONG> done = look()) return finish(*done);
        // A write must reach the file now in place, not one moved aside.
        if (pass == 0 && !sameFileStill()) {
            dropReplacedDb();
            continue;
        }
        return finish(writeTransaction(body));
    }
}

LONG Store::keyExists(std::int64_t id, bool& exists)
{
    sqlite3_stmt* stmt = st_[kKeyExists];
    sqlite3_bind_int64(stmt, 1, id);
    const int rc = stepOnce(kKeyExists);
    exists = rc == SQLITE_ROW;
    return (rc == SQLITE_ROW || rc == SQLITE_DONE) ? LONG(ERROR_SUCCESS) : failure(rc);
}

LONG Store::findChild(std::int64_t parent, std::string_view fold, std::int64_t& id)
{
    sqlite3_stmt* stmt = st_[kFindChild];
    sqlite3_bind_int64(stmt, 1, parent);
    sqlite3_bind_text(stmt, 2, fold.data(), static_cast<int>(fold.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(stmt);
    id = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_reset(stmt);
    return (rc == SQLITE_ROW || rc == SQLITE_DONE) ? LONG(ERROR_SUCCESS) : failure(rc);
}

LONG Store::keyState(KeyRef ref, KeyEntry*& out)
{
    if (ref.id >= 0 && ref.epoch != epoch_) return ERROR_KEY_DELETED;
    auto it = keys_.find(ref.id);
    if (it == keys_.end()) {
        bool exists = ref.id < 0;
        if (!exists) {
            if (const LONG rc = keyExists(ref.id, exists); rc != ERROR_SUCCESS) return rc;
        }
        it = keys_.emplace(ref.id, KeyEntry{}).first;
        it->second.exists = exists;
    }
    if (!it->second.exists) return ERROR_KEY_DELETED;
    out = &it->second;
    return ERROR_SUCCESS;
}

LONG Store::loadValues(std::int64_t id, KeyEntry& entry)
{
    if (entry.loaded) return ERROR_SUCCESS;
    entry.values.clear();
    sqlite3_stmt* stmt = st_[kLoadValues];
    sqlite3_bind_int64(stmt, 1, id);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto* fold = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        const std::size_t foldLen = static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0));
        StoredValue value;
        value.type = static_cast<DWORD>(sqlite3_column_int64(stmt, 1));
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt, 2));
        const std::size_t size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, 2));
        if (blob) value.bytes.assign(blob, size);
        entry.values.emplace(std::string(fold ? fold : "", foldLen), std::move(value));
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) {
        entry.values.clear();
        return failure(rc);
    }
    entry.loaded = true;
    return ERROR_SUCCESS;
}

LONG Store::walk(std::int64_t base, std::string_view subKey, bool create, std::int64_t& id, bool& createdLast)
{
    std::int64_t parent = base;
    createdLast = false;
    std::string_view rest = trimmed(subKey);
    std::string fold;
    while (!rest.empty()) {
        const auto end = rest.find('\\');
        const std::string_view part = rest.substr(0, end);
        fold = folded(part);
        std::int64_t child = 0;
        if (const LONG rc = findChild(parent, fold, child); rc != ERROR_SUCCESS) return rc;
        createdLast = false;
        if (child == 0) {
            if (!create) {
                id = 0;
                return ERROR_FILE_NOT_FOUND;
            }
            sqlite3_stmt* stmt = st_[kInsertKey];
            sqlite3_bind_int64(stmt, 1, parent);
            sqlite3_bind_text(stmt, 2, part.data(), static_cast<int>(part.size()), SQLITE_STATIC);
            sqlite3_bind_text(stmt, 3, fold.data(), static_cast<int>(fold.size()), SQLITE_STATIC);
            if (const int rc = stepOnce(kInsertKey); rc != SQLITE_DONE) return failure(rc);
            child = sqlite3_last_insert_rowid(db_);
            createdLast = true;
        }
        parent = child;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    id = parent;
    return ERROR_SUCCESS;
}

const std::string& Store::pathCacheKey(std::int64_t base, std::string_view subKey)
{
    const std::string_view path = trimmed(subKey);
    pathKey_.resize(sizeof base + path.size());
    std::memcpy(pathKey_.data(), &base, sizeof base);
    for (std::size_t i = 0; i < path.size(); ++i) pathKey_[sizeof base + i] = foldChar(path[i]);
    return pathKey_;
}

LONG Store::changeStamp(RegistryChangeStamp& out)
{
    // Brings the cache up to date first, so that others' commits (seen by the
    // counter, or by data_version every quarter second) and a replaced file show.
    const LONG rc = ensureReady();
    if (rc != ERROR_SUCCESS) return finish(asRead(rc));
    out.epoch = epoch_;
    out.opens = stats_.storeOpens;
    out.refills = stats_.cacheRefills;
    out.commits = stats_.writeTransactions;
    out.othersCommits = seenCount_.value_or(0);
    out.dataVersion = dataVersion_;
    return finish(ERROR_SUCCESS);
}

LONG Store::openKey(KeyRef base, std::string_view subKey, bool create, KeyRef& out, DWORD& disposition)
{
    // A copy only where it is stored: the look-ups use the kept buffer.
    const std::string& cacheKey = pathCacheKey(base.id, subKey);
    // Nothing when the key is missing.
    const auto look = [&]() -> std::optional<LONG> {
        LONG rc = ensureReady();
        if (rc != ERROR_SUCCESS) return rc;
        KeyEntry* baseEntry = nullptr;
        if ((rc = keyState(base, baseEntry)) != ERROR_SUCCESS) return rc;
        if (trimmed(subKey).empty()) {
            out = KeyRef{base.id, epoch_};
            disposition = REG_OPENED_EXISTING_KEY;
            return LONG(ERROR_SUCCESS);
        }
        auto hit = paths_.find(cacheKey);
        if (hit == paths_.end()) {
            std::int64_t id = 0;
            bool created = false;
            rc = walk(base.id, subKey, false, id, created);
            if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return rc;
            hit = paths_.insert_or_assign(cacheKey, id).first;
        }
        if (hit->second == 0) return std::nullopt;
        out = KeyRef{hit->second, epoch_};
        disposition = REG_OPENED_EXISTING_KEY;
        return LONG(ERROR_SUCCESS);
    };
    if (!create) return finish(asRead(look().value_or(LONG(ERROR_FILE_NOT_FOUND))));
    return writeCall(look, [&]() -> LONG {
        if (base.id > 0) {
            bool exists = false;
            if (const LONG r = keyExists(base.id, exists); r != ERROR_SUCCESS) return r;
            if (!exists) return ERROR_KEY_DELETED;
        }
        std::int64_t id = 0;
        bool created = false;
        if (const LONG r = walk(base.id, subKey, true, id, created); r != ERROR_SUCCESS) return r;
        if (created) paths_.clear();  // "known missing" entries may now exist
        paths_.insert_or_assign(cacheKey, id);
        KeyEntry& entry = keys_[id];
        entry.exists = true;
        entry.loaded = entry.loaded || created;
        out = KeyRef{id, epoch_};
        disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    });
}

LONG Store::queryValue(KeyRef key, std::string_view name, DWORD* type, BYTE* data, DWORD* cbData)
{
    LONG rc = ensureReady();
    KeyEntry* entry = nullptr;
    if (rc == ERROR_SUCCESS) rc = keyState(key, entry);
    if (rc == ERROR_SUCCESS) rc = loadValues(key.id, *entry);
    if (rc != ERROR_SUCCESS) return finish(asRead(rc));
    const auto it = entry->values.find(folded(name));
    if (it == entry->values.end()) return finish(ERROR_FILE_NOT_FOUND);
    const StoredValue& value = it->second;
    const auto size = static_cast<DWORD>(value.bytes.size());
    if (type) *type = value.type;
    if (data) {
        if (*cbData < size) {
            *cbData = size;
            return finish(ERROR_MORE_DATA);
        }
        if (size) std::memcpy(data, value.bytes.data(), size);
    }
    if (cbData) *cbData = size;
    return finish(ERROR_SUCCESS);
}

LONG Store::setValue(KeyRef key, std::string_view name, DWORD type, const BYTE* data, DWORD size)
{
    const std::string fold = folded(name);
    // An empty value is stored as an empty blob, never as NULL: the pointer must not be null.
    static constexpr char kNoBytes[] = "";
    const std::string_view bytes = data ? std::string_view(reinterpret_cast<const char*>(data), size) : std::string_view(kNoBytes);
    return writeCall(
        [&]() -> std::optional<LONG> {
            LONG rc = ensureReady();
            KeyEntry* entry = nullptr;
            if (rc == ERROR_SUCCESS) rc = keyState(key, entry);
            if (rc == ERROR_SUCCESS) rc = loadValues(key.id, *entry);
            if (rc != ERROR_SUCCESS) return rc;
            if (const auto it = entry->values.find(fold);
                it != entry->values.end() && it->second.type == type && it->second.bytes == bytes)
                return LONG(ERROR_SUCCESS);
            return std::nullopt;
        },
        [&]() -> LONG {
            if (key.id > 0) {
                bool exists = false;
                if (const LONG r = keyExists(key.id, exists); r != ERROR_SUCCESS) return r;
                if (!exists) return ERROR_KEY_DELETED;
            }
            sqlite3_stmt* stmt = st_[kUpsertValue];
            sqlite3_bind_int64(stmt, 1, key.id);
            sqlite3_bind_text(stmt, 2, fold.data(), static_cast<int>(fold.size()), SQLITE_STATIC);
            sqlite3_bind_text(stmt, 3, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
            sqlite3_bind_int64(stmt, 4, type);
            // A non-null pointer keeps an empty value a zero-length blob rather than NULL.
            sqlite3_bind_blob(stmt, 5, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
            if (const int s = stepOnce(kUpsertValue); s != SQLITE_DONE) return failure(s);
            KeyEntry& e = keys_[key.id];
            e.exists = true;
            if (e.loaded) e.values.insert_or_assign(fold, StoredValue{type, std::string(bytes)});
            return ERROR_SUCCESS;
        });
}

LONG Store::deleteValue(KeyRef key, std::string_view name)
{
    const std::string fold = folded(name);
    return writeCall(
        [&]() -> std::optional<LONG> {
            LONG rc = ensureReady();
            KeyEntry* entry = nullptr;
            if (rc == ERROR_SUCCESS) rc = keyState(key, entry);
            if (rc == ERROR_SUCCESS) rc = loadValues(key.id, *entry);
            if (rc != ERROR_SUCCESS) return rc;
            if (entry->values.find(fold) == entry->values.end()) return LONG(ERROR_FILE_NOT_FOUND);
            return std::nullopt;
        },
        [&]() -> LONG {
            sqlite3_stmt* stmt = st_[kDeleteValue];
            sqlite3_bind_int64(stmt, 1, key.id);
            sqlite3_bind_text(stmt, 2, fold.data(), static_cast<int>(fold.size()), SQLITE_STATIC);
            if (const int s = stepOnce(kDeleteValue); s != SQLITE_DONE) return failure(s);
            if (sqlite3_changes(db_) == 0) return ERROR_FILE_NOT_FOUND;
            if (auto it = keys_.find(key.id); it != keys_.end()) it->second.values.erase(fold);
            return ERROR_SUCCESS;
        });
}

LONG Store::deleteKey(KeyRef base, std::string_view subKey)
{
    std::int64_t target = base.id;
    return writeCall(
        [&]() -> std::optional<LONG> {
            LONG rc = ensureReady();
            KeyEntry* baseEntry = nullptr;
            if (rc == ERROR_SUCCESS) rc = keyState(base, baseEntry);
            if (rc != ERROR_SUCCESS) return rc;
            target = base.id;
            if (!trimmed(subKey).empty()) {
                bool created = false;
                if ((rc = walk(base.id, subKey, false, target, created)) != ERROR_SUCCESS) return rc;
            }
            if (target < 0) return LONG(ERROR_ACCESS_DENIED);  // a predefined root
            return std::nullopt;
        },
        [&]() -> LONG {
            bool exists = false;
            if (const LONG r = keyExists(target, exists); r != ERROR_SUCCESS) return r;
            if (!exists) return ERROR_FILE_NOT_FOUND;
            sqlite3_bind_int64(st_[kHasChildren], 1, target);
            const int children = stepOnce(kHasChildren);
            if (children == SQLITE_ROW) return ERROR_ACCESS_DENIED;
            if (children != SQLITE_DONE) return failure(children);
            sqlite3_bind_int64(st_[kDeleteKeyValues], 1, target);
            if (const int s = stepOnce(kDeleteKeyValues); s != SQLITE_DONE) return failure(s);
            sqlite3_bind_int64(st_[kDeleteKey], 1, target);
            if (const int s = stepOnce(kDeleteKey); s != SQLITE_DONE) return failure(s);
            KeyEntry& e = keys_[target];
            e.exists = false;
            e.loaded = false;
            e.values.clear();
            paths_.clear();
            return ERROR_SUCCESS;
        });
}

}  // namespace lumora::registry
