#pragma once
// A file or folder of the file operation, closed through the system call seam.
#include "platform/syscalls/SystemCalls.h"

class OpenHandle {
public:
    OpenHandle(SystemCalls& fs, SysHandle handle) : m_fs(fs), m_handle(handle) {}
    OpenHandle(const OpenHandle&) = delete;
    OpenHandle& operator=(const OpenHandle&) = delete;
    ~OpenHandle();

    SysHandle get() const { return m_handle; }
    // Closes now and tells how it went; for a file whose close must succeed.
    int Close();

private:
    SystemCalls& m_fs;
    SysHandle m_handle;
};
