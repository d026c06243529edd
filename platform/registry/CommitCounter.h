#pragma once
#include <cstdint>
#include <string>

#include "platform/registry/RegistryFiles.h"

namespace lumora::registry {

// A number in a small file beside the store that every copy of this program
// raises after each commit it makes. Mapped shared, so looking at it costs no
// system call, unlike asking SQLite. It only says when to ask; other programs
// do not raise it, so SQLite must still be asked now and then.
class CommitCounter {
public:
    CommitCounter() = default;
    ~CommitCounter() { close(); }
    CommitCounter(const CommitCounter&) = delete;
    CommitCounter& operator=(const CommitCounter&) = delete;

    // Private like the store; false (and closed) when that cannot be had.
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return m_word != nullptr; }
    // Someone may delete or replace it; then the others raise another file.
    bool sameFileStill() const;
    std::uint64_t value() const;
    // Returns the value before raising it.
    std::uint64_t raise();

private:
    std::uint64_t* m_word = nullptr;
    std::string m_path;
    FileId m_fileId;
};

} // namespace lumora::registry
