// A second program using the same store, driven by the cross-process tests.
//   write <store> <start-fd> <tag> <rounds>   waits for EOF on start-fd, then writes
//   set <store> <key> <name> <text>            sets a REG_SZ (with its NUL)
//   delete <store> <key>                       deletes a key
//   count <store> <rounds>                     sets DWORD "Counter" to 1..rounds, one commit each
#include "platform/registry/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Prints the failing step and its code, then returns 1 so that callers can pass it straight back
// as the exit status.
int failed(const char* what, LONG rc)
{
    std::fprintf(stderr, "registry_test_writer: %s failed with %ld\n", what, static_cast<long>(rc));
    return 1;
}

int writeRounds(int startFd, const std::string& tag, int rounds)
{
    char c;
    // read returns 0 only once every write end of the descriptor is closed. That lets the test
    // release all writers at once by closing its end. A -1 error also ends the wait.
    while (read(startFd, &c, 1) > 0) {
    }
    close(startFd);
    for (int i = 0; i < rounds; ++i) {
        HKEY key = nullptr;
        LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Lumora\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr);
        if (rc != ERROR_SUCCESS) return failed("create shared", rc);
        const DWORD value = static_cast<DWORD>(i);
        // Value names such as "<tag>-3" differ per writer tag and round, so two writers with
        // different tags never overwrite each other's values.
        const std::string name = tag + "-" + std::to_string(i);
        rc = RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        if (rc != ERROR_SUCCESS) return failed("set own value", rc);
        // The length includes the terminating NUL. Both writers overwrite "Last", so its final
        // text shows which writer committed last.
        rc = RegSetValueExA(key, "Last", 0, REG_SZ, reinterpret_cast<const BYTE*>(tag.c_str()),
                            static_cast<DWORD>(tag.size() + 1));
        if (rc != ERROR_SUCCESS) return failed("set shared value", rc);
        RegCloseKey(key);
        // Both writers race to create the same keys, too.
        const std::string round = "Software\\Lumora\\Shared\\Round" + std::to_string(i % 16);
        rc = RegCreateKeyExA(HKEY_CURRENT_USER, round.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (rc != ERROR_SUCCESS) return failed("create round key", rc);
        RegCloseKey(key);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Exit code 64 marks a usage error. Fewer than three arguments means no store path was given.
    if (argc < 3) return 64;
    const std::string mode = argv[1];
    // The store path must be set before any registry call, so every mode works on the given file.
    RegistrySetStorePath(argv[2]);
    // atoi yields 0 for text that is not a number, so bad arguments become descriptor 0 or zero
    // rounds.
    if (mode == "write" && argc == 6) return writeRounds(std::atoi(argv[3]), argv[4], std::atoi(argv[5]));
    if (mode == "set" && argc == 6) {
        HKEY key = nullptr;
        LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, argv[3], 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        if (rc != ERROR_SUCCESS) return failed("create", rc);
        rc = RegSetValueExA(key, argv[4], 0, REG_SZ, reinterpret_cast<const BYTE*>(argv[5]),
                            static_cast<DWORD>(std::strlen(argv[5]) + 1));
        RegCloseKey(key);
        return rc == ERROR_SUCCESS ? 0 : failed("set", rc);
    }
    if (mode == "count" && argc == 4) {
        const int rounds = std::atoi(argv[3]);
        for (DWORD i = 1; i <= static_cast<DWORD>(rounds); ++i) {
            HKEY key = nullptr;
            LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Lumora", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                      &key, nullptr);
            if (rc != ERROR_SUCCESS) return failed("create", rc);
            // The 4 bytes of the loop counter itself are written. Each round opens, sets and
            // closes separately.
            rc = RegSetValueExA(key, "Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), sizeof i);
            RegCloseKey(key);
            if (rc != ERROR_SUCCESS) return failed("set", rc);
        }
        return 0;
    }
    if (mode == "delete" && argc == 4) {
        const LONG rc = RegDeleteKeyA(HKEY_CURRENT_USER, argv[3]);
        return rc == ERROR_SUCCESS ? 0 : failed("delete", rc);
    }
    return 64;
}
