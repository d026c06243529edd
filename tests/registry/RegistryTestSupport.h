/*
 * Gives every registry test a fresh temporary folder and points the registry layer's store at a
 * file inside it, so no test sees another's keys. SetUp and TearDown bracket each test with
 * RegistrySetStorePath, and reopen repeats that call in the middle of a test so that later reads
 * prove what reached the file. The create, set and get helpers wrap the A calls, and get also
 * checks the size-then-fetch protocol. Probe opens the same file through SQLite, read-only, to
 * watch for commits and to check the file's integrity.
 */
#pragma once
// Shared fixture: every test gets its own folder and store file.
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace lumora::registry::test {

inline std::string bytesOf(const char* s, std::size_t n) { return std::string(s, n); }

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A connection of its own: its data_version moves exactly when someone else commits.
class Probe {
public:
    // sqlite3_open_v2 can hand back a handle even when it fails, so that handle is closed and db_
    // is reset to null; ok() then reports false.
    explicit Probe(const std::string& path)
    {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }
    // sqlite3_close accepts a null handle, so a Probe that failed to open still destroys cleanly.
    ~Probe() { sqlite3_close(db_); }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    bool ok() const { return db_ != nullptr; }
    std::int64_t dataVersion() { return queryInt("PRAGMA data_version"); }
    std::string integrity() { return queryText("PRAGMA integrity_check"); }
    std::int64_t queryInt(const char* sql)
    {
        sqlite3_stmt* stmt = nullptr;
        // The value -1 means the statement failed to prepare or gave no row. A null db_ makes the
        // prepare fail, so it lands here too.
        std::int64_t v = -1;
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            v = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return v;
    }
    std::string queryText(const char* sql)
    {
        sqlite3_stmt* stmt = nullptr;
        // The text "<error>" is the result when the statement cannot be prepared or gives no row.
        std::string v = "<error>";
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            v = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        return v;
    }

private:
    sqlite3* db_ = nullptr;
};

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so pattern then holds the name of the folder it
        // created.
        char pattern[] = "/tmp/lumora-registry-test-XXXXXX";
        // If this assertion fails, SetUp stops before any store path is set.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        store_ = dir_ + "/registry.db";
        RegistrySetStorePath(store_);
    }
    void TearDown() override
    {
        // The store path is cleared before the folder and its files are removed.
        RegistrySetStorePath({});
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::filesystem::remove_all(dir_, ec);
    }

    // Drops the connection and the in-memory copy; the next call reads the file afresh.
    void reopen() { RegistrySetStorePath(store_); }

    // EXPECT rather than ASSERT lets the test go on after a failure. The returned key is then
    // null, and the path appears in the failure message.
    HKEY create(const char* path, DWORD* disposition = nullptr, REGSAM sam = KEY_ALL_ACCESS, HKEY root = HKEY_CURRENT_USER)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, &key, disposition),
                  LONG(ERROR_SUCCESS))
            << path;
        return key;
    }

    LONG set(HKEY key, const char* name, DWORD type, const std::string& bytes)
    {
        return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                              static_cast<DWORD>(bytes.size()));
    }

    // Reads a value the way careful callers do: ask the size, then fetch.
    LONG get(HKEY key, const char* name, DWORD& type, std::string& bytes)
    {
        DWORD size = 0;
        LONG rc = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS) return rc;
        // The buffer is one byte longer than reported and filled with 0xAB. If the call writes
        // past capacity, the guard byte changes. For a 6-byte value the buffer has 7 bytes and the
        // guard is at index 6.
        std::vector<BYTE> buffer(size + 1, 0xAB);
        // Capacity is exactly the size reported by the first call, so the guard byte lies outside
        // what the call may write.
        DWORD capacity = size;
        rc = RegQueryValueExA(key, name, nullptr, &type, buffer.data(), &capacity);
        if (rc != ERROR_SUCCESS) return rc;
        // The fetch must report the same size that the first call promised.
        EXPECT_EQ(capacity, size);
        EXPECT_EQ(buffer[size], 0xAB) << "wrote past the reported size";
        bytes.assign(reinterpret_cast<const char*>(buffer.data()), capacity);
        return rc;
    }

    // Main files only; a "-wal" beside them is left out.
    std::vector<std::string> filesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            // The test needs name.size() > 4, so "registry.db-wal" is skipped, while a name of
            // exactly "-wal" is not treated as a sidecar.
            const bool sidecar = name.size() > 4 && name.compare(name.size() - 4, 4, "-wal") == 0;
            // Comparing rfind(prefix, 0) with 0 is a starts-with test: it matches only at position
            // 0.
            if (name.rfind(prefix, 0) == 0 && !sidecar) found.push_back(entry.path().string());
        }
        return found;
    }

    std::string dir_;
    std::string store_;
};

}  // namespace lumora::registry::test
