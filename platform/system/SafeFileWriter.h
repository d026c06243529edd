#pragma once
// Writes a whole file or nothing: the text goes to a temporary file beside the
// target, which replaces the target only once every byte is on the disk.
#include <string>

#include "platform/text/CString.h"

class SafeFileWriter {
public:
    SafeFileWriter() = default;
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // Fails when the target can't be written (a folder, a read-only file, a
    // missing or read-only folder).
    bool Open(const CString& target);
    bool Write(const char* data, std::size_t length);
    bool Write(const CString& text) { return Write(text.c_str(), text.size()); }
    // Flushes, syncs and renames into place; false leaves the target as it was.
    bool Commit();
    void Abandon();

private:
    int m_fd = -1;
    bool m_failed = false;
    std::string m_target;
    std::string m_temporary;
};

// Test seam: the next Commit or Write fails as a full disk would.
void SafeFileWriterFailNextWriteForTesting(int afterBytes);
