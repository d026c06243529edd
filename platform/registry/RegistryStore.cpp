/*
 * Keeps registry keys and values in a SQLite file, with an in-memory copy of key states, values
 * and resolved paths that is dropped whenever the store may have changed. Each public call starts
 * with ensureReady. It opens the file when needed, now and then checks that the path still names
 * the open file, and compares a shared commit counter and SQLite's data_version to judge whether
 * the copy is current. Writes go through writeCall: a look step answers from the copy when nothing
 * needs writing; otherwise a body runs under BEGIN IMMEDIATE and its commit raises the counter for
 * other processes. Each call ends in finish, which closes or drops the connection when a fault in
 * the call requires it.
 */
#include "platform/registry/RegistryStore.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/registry/FolderLock.h"

namespace lumora::registry {

// Indexes into kStatements and m_statements; kSqlCount must stay last and equal the number of
// statements, which the constructor asserts.
enum RegistryStore::Sql : int {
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

// Prepared once per connection in this order; each entry's position is its Sql index.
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
// A store with a higher user_version is left untouched and reported as ERROR_BADDB.
constexpr std::int64_t kSchemaVersion = 1;
// Well under a second in all: start-up must never hang on someone else's lock.
constexpr auto kLockWaitBudget = std::chrono::milliseconds(250);
// A write waits this long at most for other copies of this program, however
// many of them keep the store busy.
constexpr auto kWriteWaitBudget = std::chrono::seconds(10);
// Also how long a commit by a program that does not raise the counter (an
// older build, a tool) can go unseen by a burst of calls.
constexpr auto kIdentityCheckEvery = std::chrono::milliseconds(250);
// After a failed open, calls return the saved error for this long without trying again.
constexpr auto kRetryOpenAfter = std::chrono::seconds(1);
// When either map holds more entries than this, the whole copy is dropped at the next ensureReady
// and rebuilt on demand.
constexpr std::size_t kCacheLimit = 4096;
// Sentinel from prepareConnection: a newer program's store, to be left alone.
constexpr int kNewerSchema = SQLITE_FORMAT;

enum class Fault { None, Busy, Damaged, Moved, Denied, Io };

Fault Classify(int rc)
{
    // Only the low byte is looked at, so extended codes fall into their primary class;
    // SQLITE_READONLY_DBMOVED alone is told apart, as a moved or replaced file.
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

LONG ErrnoCode(int err)
{
    // Only permission errors become access denied; every other errno, ENOENT and ENOTDIR included,
    // reports a bad store.
    return (err == EACCES || err == EPERM || err == EROFS) ? LONG(ERROR_ACCESS_DENIED) : LONG(ERROR_BADDB);
}

// Reads report only "not there" or "bad store", whatever went wrong underneath.
LONG AsRead(LONG rc)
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

char FoldChar(char c)
{
    // Folds ASCII only: other bytes, UTF-8 sequences included, are kept, so "Ä" and "ä" stay
    // different names.
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string Folded(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = FoldChar(c);
    return out;
}

std::string_view Trimmed(std::string_view subKey)
{
    // Drops one trailing backslash: "A\B\" becomes "A\B", and only one is dropped.
    if (!subKey.empty() && subKey.back() == '\\') subKey.remove_suffix(1);
    return subKey;
}

// Takes the first column of the first row, or 0 when there is no row; SQLITE_DONE counts as
// success.
int QueryInt(sqlite3* db, const char* sql, std::int64_t& out)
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

// No row or a NULL column gives an empty string.
int QueryText(sqlite3* db, const char* sql, std::string& out)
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

// A random positive id for a new store, so that another file at the same path shows up as a new
// epoch. When getrandom fails, a value mixed from the time and the pid is used. The sign bit is
// cleared and 0 becomes 1, since prepareConnection treats a store id of 0 as damage.
std::int64_t RandomStoreId()
{
    std::uint64_t v = 0;
    if (getrandom(&v, sizeof v, 0) != static_cast<ssize_t>(sizeof v))
        v = static_cast<std::uint64_t>(std::time(nullptr)) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(getpid());
    v &= 0x7FFFFFFFFFFFFFFFull;
    return v ? static_cast<std::int64_t>(v) : 1;
}

}  // namespace

// Accepts an empty path, or backslash-separated names of 1 to 255 bytes each, with one trailing
// backslash allowed. A leading backslash or an empty part, as in "A\\B", gives ERROR_BAD_PATHNAME;
// a longer name gives ERROR_INVALID_PARAMETER.
LONG CheckSubKey(std::string_view s)
{
    if (!s.empty() && s.front() == '\\') return ERROR_BAD_PATHNAME;
    s = Trimmed(s);
    while (!s.empty()) {
        const auto end = s.find('\\');
        const auto len = end == std::string_view::npos ? s.size() : end;
        if (len == 0) return ERROR_BAD_PATHNAME;
        if (len > 255) return ERROR_INVALID_PARAMETER;
        if (end == std::string_view::npos) break;
        s.remove_prefix(end + 1);
        // A backslash left at the end after trimming means the path ended in two.
        if (s.empty()) return ERROR_BAD_PATHNAME;
    }
    return ERROR_SUCCESS;
}

// Both wait budgets start full; openDb and writeTransaction refill them once a lock has been had.
RegistryStore::RegistryStore() : m_lockWait(kLockWaitBudget), m_writeWait(kWriteWaitBudget)
{
    static_assert(std::size(kStatements) == kSqlCount);
}

int RegistryStore::busyWait(void* store, int /*tries*/)
{
    // SQLite's busy handler: 1 makes SQLite try the lock again, 0 makes the statement fail with
    // SQLITE_BUSY.
    return static_cast<RegistryStore*>(store)->waitStep(WorkMarks::kWriting) ? 1 : 0;
}

// Chooses which budget pays for one wait. The long write budget is used only during a write call,
// and only while another copy is seen opening the store, marked as writing, or raising the commit
// counter since the last wait; otherwise the short lock budget decides. Example: a write sees the
// counter go from 7 to 8 between two waits, so it may keep waiting within kWriteWaitBudget.
bool RegistryStore::waitStep(WorkMarks::Work work)
{
    // Another copy holding the lock for its own short work, or committing
    // one write after another, is load, not a lock kept: a write waits it out.
    const std::uint64_t count = m_commitCounter.value();
    bool othersAtWork = m_workMarks.othersAt(WorkMarks::kOpening);
    if (work == WorkMarks::kWriting)
        othersAtWork = othersAtWork || m_workMarks.othersAt(work) || count != m_countAtLastWait;
    // Saved on every wait, so that the next wait sees only the commits made in between.
    m_countAtLastWait = count;
    if (m_writing && othersAtWork && m_writeWait.waitStep())
        return true;
    return m_lockWait.waitStep();
}

RegistryStore::~RegistryStore()
{
    closeDb();
}

void RegistryStore::set_path_override(std::string path)
{
    // Closing and moving the epoch make every KeyRef to a non-root key handed out earlier fail
    // with ERROR_KEY_DELETED. The damaged mark and the retry delay belong to the old file, so they
    // are cleared.
    closeDb();
    m_pathOverride = std::move(path);
    m_storeId = 0;
    ++m_epoch;
    m_retryOpenAfter = Clock::time_point::min();
    m_damaged.reset();
}

std::string RegistryStore::path() const
{
    return m_pathOverride.empty() ? DefaultStorePath() : m_pathOverride;
}

void RegistryStore::abandonAfterFork()
{
    // Finalizing or closing here would disturb the parent's locks; leak instead.
    m_statements.fill(nullptr);
    // Every piece of the parent's connection is forgotten and the retry time cleared, so the
    // child's next call opens its own connection at once.
    m_db = nullptr;
    m_commitCounter.close();
    m_workMarks.close();
    m_seenCount.reset();
    m_dataVersion = -1;
    flushCache();
    m_retryOpenAfter = Clock::time_point::min();
    m_closeAfterCall = m_replacedAfterCall = false;
}

void RegistryStore::flushCache()
{
    // Counted only when something was dropped, so the stats and the change stamp move only when
    // cached state was lost.
    if (!m_keys.empty() || !m_paths.empty())
        ++m_stats.cacheRefills;
    m_keys.clear();
    m_paths.clear();
}

void RegistryStore::closeDb()
{
    // Statements are finalized before the connection is closed.
    for (auto*& stmt : m_statements) {
        if (stmt) sqlite3_finalize(stmt);
        stmt = nullptr;
    }
    m_commitCounter.close();
    m_workMarks.close();
    m_seenCount.reset();
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    // With -1 the first refresh after reopening always counts as a change.
    m_dataVersion = -1;
    flushCache();
}

void RegistryStore::dropReplacedDb()
{
    // SQLite neither checkpoints nor deletes the WAL of a moved file on close;
    // left at "<path>-wal" it would be replayed onto whatever file now has the
    // name. The old connection still holds the old inodes, so empty it here.
    if (m_db)
        sqlite3_exec(m_db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    // Used when the path no longer names the open file.
    closeDb();
}

bool RegistryStore::sameFileStill()
{
    // Also reschedules the next timed identity check. A missing file, or another file at the path
    // (other device or inode), returns false.
    m_nextIdentityCheck = Clock::now() + kIdentityCheckEvery;
    const auto id = FileIdOf(m_openedPath);
    return id && *id == m_openedId;
}

int RegistryStore::stepOnce(int statement)
{
    // Steps once and resets at once, so the statement holds no read lock afterwards; only for
    // statements whose row data is not needed.
    sqlite3_stmt* stmt = m_statements[statement];
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    return rc;
}

LONG RegistryStore::failure(int rc)
{
    // Turns a SQLite code into a Windows one and records what finish must do. Damage marks the
    // file's identity, so that openDb moves it aside instead of reopening it, and schedules a
    // close. A moved file schedules the checkpoint and close of dropReplacedDb. Busy and I/O
    // faults only report ERROR_REGISTRY_IO_FAILED.
    switch (Classify(rc)) {
    case Fault::None: return ERROR_SUCCESS;
    case Fault::Damaged:
        m_damaged = m_openedId;
        m_closeAfterCall = true;
        return ERROR_BADDB;
    case Fault::Moved:
        m_replacedAfterCall = true;
        return ERROR_REGISTRY_IO_FAILED;
    case Fault::Denied: return ERROR_ACCESS_DENIED;
    case Fault::Busy:
    case Fault::Io: break;
    }
    return ERROR_REGISTRY_IO_FAILED;
}

LONG RegistryStore::finish(LONG rc)
{
    // Run at the end of a public call rather than inside failure, so statements stay valid while
    // the call still uses them; a replaced file wins over a plain close, as it also checkpoints.
    if (m_replacedAfterCall)
        dropReplacedDb();
    else if (m_closeAfterCall)
        closeDb();
    m_closeAfterCall = m_replacedAfterCall = false;
    return rc;
}

RegistryStore::Clock::time_point RegistryStore::Clock::now() noexcept
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

LONG RegistryStore::ensureReady()
{
    // Each kIdentityCheckEvery, when timed checks are on, a connection whose file was replaced is
    // dropped. Otherwise data_version is asked even if the counter has not moved, which catches
    // commits by programs that do not raise it. A counter file that was itself replaced is
    // reopened and its last seen count forgotten.
    const auto now = Clock::now();
    bool askSqlite = false;
    if (m_db && m_testHooks.timedChecks && now >= m_nextIdentityCheck) {
        if (!sameFileStill()) {
            dropReplacedDb();
        } else {
            askSqlite = true;
            if (!m_commitCounter.sameFileStill()) {
                m_seenCount.reset();
                m_commitCounter.open(CommitCounterPath(m_openedPath));
            }
        }
    }
    if (!m_db) {
        // A write tries again at once when the last try found the store busy.
        const bool busyBefore = m_lastOpenError == LONG(ERROR_REGISTRY_IO_FAILED);
        // Until m_retryOpenAfter the saved error comes back without a try, except for a write
        // whose last try met a busy store.
        if (now < m_retryOpenAfter && !(m_writing && busyBefore))
            return m_lastOpenError;
        const LONG rc = openDb();
        if (rc != ERROR_SUCCESS) {
            m_retryOpenAfter = now + kRetryOpenAfter;
            m_lastOpenError = rc;
            return rc;
        }
    }
    if (m_keys.size() > kCacheLimit || m_paths.size() > kCacheLimit)
        flushCache();
    return refreshCache(askSqlite);
}

LONG RegistryStore::refreshCache(bool force)
{
    // Read before asking, so that a commit racing with the question shows up next time.
    const std::uint64_t count = m_commitCounter.value();
    if (!force && m_commitCounter.isOpen() && m_seenCount == count)
        return ERROR_SUCCESS;
    // Forgotten before asking, so a failed question leaves the next call to ask again.
    m_seenCount.reset();
    sqlite3_stmt* stmt = m_statements[kDataVersion];
    const int rc = sqlite3_step(stmt);
    const std::int64_t version = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_reset(stmt);
    if (rc != SQLITE_ROW) return failure(rc);
    if (version != m_dataVersion) {
        flushCache();
        m_dataVersion = version;
    }
    // Without a counter file m_seenCount stays empty, and every call asks SQLite.
    if (m_commitCounter.isOpen())
        m_seenCount = count;
    return ERROR_SUCCESS;
}

void RegistryStore::noteCommit()
{
    if (m_testHooks.afterCommit)
        m_testHooks.afterCommit();
    if (!m_commitCounter.isOpen())
        return;
    // Nobody else raised it since we last asked: our own commit needs no second look.
    const std::uint64_t before = m_commitCounter.raise();
    // raise returns the value before this commit's raise. Example: seen 12 and raise returns 12,
    // so seen becomes 13; raise returns 14, so seen stays 12 and the next refresh asks SQLite.
    if (m_seenCount == before)
        m_seenCount = before + 1;
}

// Makes the folder and resolves and checks the path. Then, holding the folder lock and an opening
// mark, it tries the file up to four times: a missing file is made private and tried again, and a
// damaged one is moved aside and tried again. A link, another user's file, or one others may write
// is refused. On success the budgets are refilled, and the epoch moves when the store id differs
// from the last store's.
LONG RegistryStore::openDb()
{
    const std::string wanted = path();
    if (const int err = EnsureParentFolder(wanted); err != 0)
        return ErrnoCode(err);
    std::string file;
    if (const int err = ResolveOwnStorePath(wanted, file); err != 0)
        return ErrnoCode(err);
    // Beside the store before it is opened, so that waiting for its folder
    // can tell another copy's opening from a lock kept.
    m_commitCounter.open(CommitCounterPath(file));
    m_workMarks.open(WorkMarksPath(file));
    // FolderLock waits through waitStep, so another copy's opening counts as work, not as a lock
    // kept; without the lock the open reports a busy store.
    FolderLock lock(file, [this] { return waitStep(WorkMarks::kOpening); });
    if (!lock.held()) return ERROR_REGISTRY_IO_FAILED;
    const WorkMarks::Scope opening(m_workMarks, WorkMarks::kOpening);
    for (int attempt = 0; attempt < 4; ++attempt) {
        struct stat st{};
        if (::lstat(file.c_str(), &st) != 0) {
            if (errno != ENOENT)
                return ErrnoCode(errno);
            // Made here rather than by SQLite so that it is private from the start.
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            // EEXIST means another process made it first; either way the loop looks again.
            if (fd < 0 && errno != EEXIST)
                return ErrnoCode(errno);
            if (fd >= 0) ::close(fd);
            continue;
        }
        // A link or another's file put there since the path was checked is not used.
        if (S_ISLNK(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & S_IWOTH) != 0) return ERROR_ACCESS_DENIED;
        // A directory or other special file at the store's name.
        if (!S_ISREG(st.st_mode)) return ERROR_BADDB;
        // access checks with the real uid, which must be able to read and write the store.
        if (::access(file.c_str(), R_OK | W_OK) != 0)
            return ErrnoCode(errno);
        const FileId id{st.st_dev, st.st_ino};
        // A file that failure marked damaged is not opened again: rc stays SQLITE_CORRUPT and it
        // goes to MoveAside. The mark is used once.
        const bool knownDamaged = m_damaged && *m_damaged == id;
        m_damaged.reset();
        int rc = SQLITE_CORRUPT;
        sqlite3* db = nullptr;
        std::int64_t storeId = 0;
        if (!knownDamaged) {
            rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                                 nullptr);
            if (rc == SQLITE_OK) rc = prepareConnection(db, storeId);
        }
        if (rc == SQLITE_OK) {
            m_lockWait.refill();
            m_writeWait.refill();
            m_db = db;
            m_openedPath = file;
            m_openedId = id;
            m_nextIdentityCheck = Clock::now() + kIdentityCheckEvery;
            m_dataVersion = -1;
            // The same store id after a reopen keeps the epoch, so KeyRefs survive a close and
            // reopen of the same store.
            if (storeId != m_storeId) {
                m_storeId = storeId;
                ++m_epoch;
            }
            ++m_stats.storeOpens;
            // Cleared so that the first refresh on the new connection asks SQLite.
            m_seenCount.reset();
            m_commitCounter.open(CommitCounterPath(file));
            return ERROR_SUCCESS;
        }
        if (db) sqlite3_close_v2(db);
        // A newer program's store is never moved aside.
        if (rc == kNewerSchema) return ERROR_BADDB;
        switch (Classify(rc)) {
        case Fault::Damaged:
            if (MoveAside(file).empty())
                return ERROR_BADDB;
            ++m_stats.damagedStoresMovedAside;
            continue;
        case Fault::Denied: return ERROR_ACCESS_DENIED;
        default: return ERROR_REGISTRY_IO_FAILED;
        }
    }
    // Reached when four tries found no usable store, for example made, found damaged, moved aside
    // and made again.
    return ERROR_BADDB;
}

// Requires an existing file to be this program's store, of a known version, passing quick_check,
// before anything is written. Only a file with no objects, no user_version and no application_id
// is fresh and gets the schema, a random store id and both marks. SQLITE_NOTADB and SQLITE_CORRUPT
// make openDb move the file aside; kNewerSchema makes it leave the file alone.
int RegistryStore::prepareConnection(sqlite3* db, std::int64_t& storeId)
{
    // Extended codes let Classify tell SQLITE_READONLY_DBMOVED apart.
    sqlite3_extended_result_codes(db, 1);
    // Every lock wait on this connection goes through waitStep.
    sqlite3_busy_handler(db, busyWait, this);

    // Look before changing anything: a file that is not ours must stay as it is.
    std::int64_t version = 0, appId = 0, objects = 0;
    int rc = QueryInt(db, "PRAGMA user_version", version);
    if (rc == SQLITE_OK)
        rc = QueryInt(db, "PRAGMA application_id", appId);
    if (rc == SQLITE_OK)
        rc = QueryInt(db, "SELECT count(*) FROM sqlite_master", objects);
    if (rc != SQLITE_OK) return rc;
    const bool fresh = version == 0 && objects == 0 && appId == 0;
    if (!fresh) {
        if (appId != kApplicationId) return SQLITE_NOTADB;
        if (version > kSchemaVersion) return kNewerSchema;
        std::string verdict;
        if ((rc = QueryText(db, "PRAGMA quick_check", verdict)) != SQLITE_OK)
            return rc;
        if (verdict != "ok") return SQLITE_CORRUPT;
    }

    if ((rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr)) != SQLITE_OK) return rc;
    // In WAL mode NORMAL cannot corrupt; a power cut may only lose the newest commits.
    if ((rc = sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr)) != SQLITE_OK) return rc;

    if (fresh) {
        if ((rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)) != SQLITE_OK) return rc;
        // Counted again under the write lock: another process may have made the schema since the
        // first look, and then it is kept as it is.
        rc = QueryInt(db, "SELECT count(*) FROM sqlite_master", objects);
        if (rc == SQLITE_OK && objects == 0) {
            const std::string init = std::string(kSchema) + "INSERT INTO meta VALUES(" +
                                     std::to_string(RandomStoreId()) +
                                     ");PRAGMA application_id=" + std::to_string(kApplicationId) +
                                     ";PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
            rc = sqlite3_exec(db, init.c_str(), nullptr, nullptr, nullptr);
        }
        if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return rc;
        }
    }

    if ((rc = QueryInt(db, "SELECT store_id FROM meta", storeId)) != SQLITE_OK)
        return (rc & 0xff) == SQLITE_ERROR ? SQLITE_CORRUPT : rc;
    // Also the case when meta has no row, since QueryInt then gives 0.
    if (storeId == 0) return SQLITE_CORRUPT;
    // Prepared only after every check has passed; a failure finalizes those already made, so none
    // outlive a refused connection.
    for (int i = 0; i < kSqlCount; ++i) {
        rc = sqlite3_prepare_v3(db, kStatements[i], -1, SQLITE_PREPARE_PERSISTENT, &m_statements[i], nullptr);
        if (rc != SQLITE_OK) {
            for (auto*& stmt : m_statements) {
                if (stmt) sqlite3_finalize(stmt);
                stmt = nullptr;
            }
            // Our marks but not our tables: as good as damaged.
            return (rc & 0xff) == SQLITE_ERROR ? SQLITE_CORRUPT : rc;
        }
    }
    return SQLITE_OK;
}

// Runs body under BEGIN IMMEDIATE, which takes the write lock at the start. The copy is refreshed
// under the lock first, body runs, and success is committed. A failure or an exception rolls back
// and drops the copy. ERROR_SUCCESS comes back only when COMMIT returned SQLITE_DONE.
template <class Body>
LONG RegistryStore::writeTransaction(Body&& body)
{
    int rc = stepOnce(kBeginImmediate);
    if (rc != SQLITE_DONE) return failure(rc);
    // The lock is held, so the next wait, in this call or a later one, starts with full budgets.
    m_lockWait.refill();
    m_writeWait.refill();
    // Ended once the transaction is, committed or not.
    const WorkMarks::Scope writing(m_workMarks, WorkMarks::kWriting);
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
            ++m_stats.writeTransactions;
            return ERROR_SUCCESS;
        }
        result = failure(rc);
    }
    stepOnce(kRollback);
    flushCache();  // the body may have updated entries that were never committed
    return result;
}

template <class Look, class Body>
LONG RegistryStore::writeCall(Look&& look, Body&& body)
{
    // Sets m_writing for the whole call, so opens and lock waits during it follow the write rules
    // in ensureReady and waitStep, and clears it on every return or exception.
    struct Writing {
        bool* flag;
        explicit Writing(bool* f) : flag(f) { *flag = true; }
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;
        ~Writing() { *flag = false; }
    } const writing(&m_writing);
    // Baseline for waitStep's check of other processes' commits.
    m_countAtLastWait = m_commitCounter.value();
    // At most two passes. look answers from the copy when it can (nothing to write, or an error
    // found while reading). Otherwise, on the first pass only, a file replaced at the path drops
    // the connection, and look runs again on the new file before the body writes.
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

LONG RegistryStore::keyExists(std::int64_t id, bool& exists)
{
    sqlite3_stmt* stmt = m_statements[kKeyExists];
    sqlite3_bind_int64(stmt, 1, id);
    const int rc = stepOnce(kKeyExists);
    exists = rc == SQLITE_ROW;
    return (rc == SQLITE_ROW || rc == SQLITE_DONE) ? LONG(ERROR_SUCCESS) : failure(rc);
}

LONG RegistryStore::findChild(std::int64_t parent, std::string_view fold, std::int64_t& id)
{
    sqlite3_stmt* stmt = m_statements[kFindChild];
    sqlite3_bind_int64(stmt, 1, parent);
    // SQLITE_STATIC binds the bytes without a copy, so fold must stay valid while the statement
    // runs.
    sqlite3_bind_text(stmt, 2, fold.data(), static_cast<int>(fold.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(stmt);
    id = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_reset(stmt);
    return (rc == SQLITE_ROW || rc == SQLITE_DONE) ? LONG(ERROR_SUCCESS) : failure(rc);
}

LONG RegistryStore::keyState(KeyRef ref, KeyEntry*& out)
{
    // Predefined roots (negative ids) always exist and belong to no epoch; any other ref from an
    // earlier epoch is ERROR_KEY_DELETED. A key not in the copy is asked about once and its
    // existence cached, a missing key included.
    if (ref.id >= 0 && ref.epoch != m_epoch)
        return ERROR_KEY_DELETED;
    auto it = m_keys.find(ref.id);
    if (it == m_keys.end()) {
        bool exists = ref.id < 0;
        if (!exists) {
            if (const LONG rc = keyExists(ref.id, exists); rc != ERROR_SUCCESS) return rc;
        }
        it = m_keys.emplace(ref.id, KeyEntry{}).first;
        it->second.exists = exists;
    }
    if (!it->second.exists) return ERROR_KEY_DELETED;
    out = &it->second;
    return ERROR_SUCCESS;
}

// Loads all of a key's values into the copy the first time they are needed, keyed by folded name.
// On a step error the half-filled map is cleared and loaded stays false.
LONG RegistryStore::loadValues(std::int64_t id, KeyEntry& entry)
{
    if (entry.loaded) return ERROR_SUCCESS;
    entry.values.clear();
    sqlite3_stmt* stmt = m_statements[kLoadValues];
    sqlite3_bind_int64(stmt, 1, id);
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto* fold = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        const std::size_t foldLen = static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0));
        StoredValue value;
        value.type = static_cast<DWORD>(sqlite3_column_int64(stmt, 1));
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(stmt, 2));
        const std::size_t size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, 2));
        // A zero-length blob comes back as a null pointer, which gives an empty value.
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

// Follows the backslash-separated parts from base, matching each on its folded name; with create,
// missing parts are inserted under their own spelling. Example: subKey "A\B" where A exists: with
// create, B is inserted and createdLast is true; without it, id is 0 and the result
// ERROR_FILE_NOT_FOUND.
LONG RegistryStore::walk(std::int64_t base, std::string_view subKey, bool create, std::int64_t& id, bool& createdLast)
{
    std::int64_t parent = base;
    createdLast = false;
    std::string_view rest = Trimmed(subKey);
    std::string fold;
    while (!rest.empty()) {
        const auto end = rest.find('\\');
        const std::string_view part = rest.substr(0, end);
        fold = Folded(part);
        std::int64_t child = 0;
        if (const LONG rc = findChild(parent, fold, child); rc != ERROR_SUCCESS) return rc;
        // Reset for each part, so only the last part's creation counts.
        createdLast = false;
        if (child == 0) {
            if (!create) {
                id = 0;
                return ERROR_FILE_NOT_FOUND;
            }
            sqlite3_stmt* stmt = m_statements[kInsertKey];
            sqlite3_bind_int64(stmt, 1, parent);
            sqlite3_bind_text(stmt, 2, part.data(), static_cast<int>(part.size()), SQLITE_STATIC);
            sqlite3_bind_text(stmt, 3, fold.data(), static_cast<int>(fold.size()), SQLITE_STATIC);
            if (const int rc = stepOnce(kInsertKey); rc != SQLITE_DONE) return failure(rc);
            // The new key's AUTOINCREMENT id becomes the parent of the next part.
            child = sqlite3_last_insert_rowid(m_db);
            createdLast = true;
        }
        parent = child;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    id = parent;
    return ERROR_SUCCESS;
}

// Builds the m_paths key in a reused member buffer: the base id's raw bytes, then the folded,
// trimmed path, so "A\B\" and "a\b" from the same base share one entry. The next call overwrites
// the returned string.
const std::string& RegistryStore::pathCacheKey(std::int64_t base, std::string_view subKey)
{
    const std::string_view path = Trimmed(subKey);
    m_pathKey.resize(sizeof base + path.size());
    std::memcpy(m_pathKey.data(), &base, sizeof base);
    for (std::size_t i = 0; i < path.size(); ++i)
        m_pathKey[sizeof base + i] = FoldChar(path[i]);
    return m_pathKey;
}

LONG RegistryStore::changeStamp(RegistryChangeStamp& out)
{
    // Brings the cache up to date first, so that others' commits (seen by the
    // counter, or by data_version every quarter second) and a replaced file show.
    const LONG rc = ensureReady();
    if (rc != ERROR_SUCCESS)
        return finish(AsRead(rc));
    out.epoch = m_epoch;
    out.opens = m_stats.storeOpens;
    out.refills = m_stats.cacheRefills;
    out.commits = m_stats.writeTransactions;
    // The last counter value seen, or 0 when none was read.
    out.othersCommits = m_seenCount.value_or(0);
    out.dataVersion = m_dataVersion;
    return finish(ERROR_SUCCESS);
}

// Without create this only looks: the path resolves through m_paths, and a miss is cached too, as
// id 0, so a repeated miss does not touch SQLite. With create the same look answers when the key
// exists; otherwise the body walks and creates under the write lock. An empty subKey opens base
// itself.
LONG RegistryStore::openKey(KeyRef base, std::string_view subKey, bool create, KeyRef& out, DWORD& disposition)
{
    // A copy only where it is stored: the look-ups use the kept buffer.
    const std::string& cacheKey = pathCacheKey(base.id, subKey);
    // Nothing when the key is missing.
    const auto look = [&]() -> std::optional<LONG> {
        LONG rc = ensureReady();
        if (rc != ERROR_SUCCESS) return rc;
        KeyEntry* baseEntry = nullptr;
        if ((rc = keyState(base, baseEntry)) != ERROR_SUCCESS) return rc;
        if (Trimmed(subKey).empty()) {
            out = KeyRef{base.id, m_epoch};
            disposition = REG_OPENED_EXISTING_KEY;
            return LONG(ERROR_SUCCESS);
        }
        auto hit = m_paths.find(cacheKey);
        if (hit == m_paths.end()) {
            std::int64_t id = 0;
            bool created = false;
            rc = walk(base.id, subKey, false, id, created);
            if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return rc;
            // A miss is stored as 0, as well as a hit as its id.
            hit = m_paths.insert_or_assign(cacheKey, id).first;
        }
        if (hit->second == 0) return std::nullopt;
        out = KeyRef{hit->second, m_epoch};
        disposition = REG_OPENED_EXISTING_KEY;
        return LONG(ERROR_SUCCESS);
    };
    if (!create)
        return finish(AsRead(look().value_or(LONG(ERROR_FILE_NOT_FOUND))));
    return writeCall(look, [&]() -> LONG {
        // The base may have been deleted by another process since the look; roots need no check.
        if (base.id > 0) {
            bool exists = false;
            if (const LONG r = keyExists(base.id, exists); r != ERROR_SUCCESS) return r;
            if (!exists) return ERROR_KEY_DELETED;
        }
        std::int64_t id = 0;
        bool created = false;
        if (const LONG r = walk(base.id, subKey, true, id, created); r != ERROR_SUCCESS) return r;
        if (created)
            m_paths.clear(); // "known missing" entries may now exist
        m_paths.insert_or_assign(cacheKey, id);
        KeyEntry& entry = m_keys[id];
        entry.exists = true;
        // A key made just now has no values, so its empty map counts as loaded without a query.
        entry.loaded = entry.loaded || created;
        out = KeyRef{id, m_epoch};
        disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return ERROR_SUCCESS;
    });
}

// type and cbData may be null; when data is given, cbData must be too. A too-small *cbData gets
// the size needed and ERROR_MORE_DATA; on success *cbData is the size. Example: a 10-byte value
// and *cbData 4 give ERROR_MORE_DATA with *cbData set to 10.
LONG RegistryStore::queryValue(KeyRef key, std::string_view name, DWORD* type, BYTE* data, DWORD* cbData)
{
    LONG rc = ensureReady();
    KeyEntry* entry = nullptr;
    if (rc == ERROR_SUCCESS) rc = keyState(key, entry);
    if (rc == ERROR_SUCCESS) rc = loadValues(key.id, *entry);
    if (rc != ERROR_SUCCESS)
        return finish(AsRead(rc));
    // Value names match without regard to ASCII case, through their folded form.
    const auto it = entry->values.find(Folded(name));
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

// The look returns success without a transaction when the copy already holds the same type and
// bytes, so rewriting an unchanged value costs no write. The body upserts, and updates the cached
// values only if they were loaded.
LONG RegistryStore::setValue(KeyRef key, std::string_view name, DWORD type, const BYTE* data, DWORD size)
{
    const std::string fold = Folded(name);
    // An empty value is stored as an empty blob, never as NULL: the pointer must not be null.
    static constexpr char kNoBytes[] = "";
    // A null data pointer stores an empty value, whatever size says.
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
            sqlite3_stmt* stmt = m_statements[kUpsertValue];
            sqlite3_bind_int64(stmt, 1, key.id);
            sqlite3_bind_text(stmt, 2, fold.data(), static_cast<int>(fold.size()), SQLITE_STATIC);
            sqlite3_bind_text(stmt, 3, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
            sqlite3_bind_int64(stmt, 4, type);
            // A non-null pointer keeps an empty value a zero-length blob rather than NULL.
            sqlite3_bind_blob(stmt, 5, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
            if (const int s = stepOnce(kUpsertValue); s != SQLITE_DONE) return failure(s);
            KeyEntry& e = m_keys[key.id];
            e.exists = true;
            if (e.loaded) e.values.insert_or_assign(fold, StoredValue{type, std::string(bytes)});
            return ERROR_SUCCESS;
        });
}

// A value missing from the copy is ERROR_FILE_NOT_FOUND without a transaction; the body checks
// again through the changed-row count, since another process may have removed it since.
LONG RegistryStore::deleteValue(KeyRef key, std::string_view name)
{
    const std::string fold = Folded(name);
    return writeCall(
        [&]() -> std::optional<LONG> {
            LONG rc = ensureReady();
            KeyEntry* entry = nullptr;
            if (rc == ERROR_SUCCESS)
                rc = keyState(key, entry);
            if (rc == ERROR_SUCCESS)
                rc = loadValues(key.id, *entry);
            if (rc != ERROR_SUCCESS)
                return rc;
            if (entry->values.find(fold) == entry->values.end())
                return LONG(ERROR_FILE_NOT_FOUND);
            return std::nullopt;
        },
        [&]() -> LONG {
            sqlite3_stmt* stmt = m_statements[kDeleteValue];
            sqlite3_bind_int64(stmt, 1, key.id);
            sqlite3_bind_text(stmt, 2, fold.data(), static_cast<int>(fold.size()), SQLITE_STATIC);
            if (const int s = stepOnce(kDeleteValue); s != SQLITE_DONE)
                return failure(s);
            if (sqlite3_changes(m_db) == 0)
                return ERROR_FILE_NOT_FOUND;
            if (auto it = m_keys.find(key.id); it != m_keys.end())
                it->second.values.erase(fold);
            return ERROR_SUCCESS;
        });
}

// Deletes the key at subKey, or base itself for an empty subKey, when it has no subkeys; a key
// with children is ERROR_ACCESS_DENIED. The target is found in the look, and the body checks that
// it still exists before removing its values and its row. Its cached state is marked missing and
// every cached path dropped, so handles to it get ERROR_KEY_DELETED.
LONG RegistryStore::deleteKey(KeyRef base, std::string_view subKey)
{
    std::int64_t target = base.id;
    return writeCall(
        [&]() -> std::optional<LONG> {
            LONG rc = ensureReady();
            KeyEntry* baseEntry = nullptr;
            if (rc == ERROR_SUCCESS) rc = keyState(base, baseEntry);
            if (rc != ERROR_SUCCESS) return rc;
            // Set again on each pass, since writeCall may run the look twice.
            target = base.id;
            if (!Trimmed(subKey).empty()) {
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
            sqlite3_bind_int64(m_statements[kHasChildren], 1, target);
            const int children = stepOnce(kHasChildren);
            // Only whether a child row exists matters, so the row itself is not read.
            if (children == SQLITE_ROW) return ERROR_ACCESS_DENIED;
            if (children != SQLITE_DONE) return failure(children);
            sqlite3_bind_int64(m_statements[kDeleteKeyValues], 1, target);
            if (const int s = stepOnce(kDeleteKeyValues); s != SQLITE_DONE) return failure(s);
            sqlite3_bind_int64(m_statements[kDeleteKey], 1, target);
            if (const int s = stepOnce(kDeleteKey); s != SQLITE_DONE) return failure(s);
            KeyEntry& e = m_keys[target];
            e.exists = false;
            e.loaded = false;
            e.values.clear();
            m_paths.clear();
            return ERROR_SUCCESS;
        });
}

}  // namespace lumora::registry
