#pragma once
// Writes a whole file or nothing: the text goes to a temporary file beside the
// target, which replaces the target only once every byte is on the disk.
// Every system call goes through CurrentSystemCalls(), so that tests can fail
// any step.
#include <cstddef>
#include <string>

#include "platform/text/CString.h"

class SystemCalls;

class SafeFileWriter {
public:
    SafeFileWriter() = default;
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // Fails when the target can't be written (a folder, a read-only file, a
    // missing or read-only folder). A target reached through a symbolic link
    // is written where the link points; the link stays. An existing target
    // keeps its mode; a new one gets 0666 less the umask.
    bool Open(const CString& target);
    // False once anything failed; the temporary file is gone by then.
    bool Write(const char* data, std::size_t length);
    bool Write(const CString& text) { return Write(text.c_str(), text.size()); }
    // Flushes, syncs and renames into place; false leaves the target as it was.
    bool Commit();
    void Abandon();

private:
    bool Flush();

    SystemCalls* m_calls = nullptr;
    int m_folder = -1;
    int m_fd = -1;
    std::string m_name;       // the target, within m_folder
    std::string m_temporary;  // the temporary file, within m_folder
    std::string m_buffer;
};
