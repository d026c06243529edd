/*
 * Reads the /proc/self/exe link, growing the buffer until the whole path fits.
 */
#include "platform/system/ProgramPath.h"

#include <unistd.h>

#include <string>

CString GetProgramPath()
{
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length <= 0)
            return {};
        // A full buffer may hold a cut-off path.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return CString(std::move(buffer));
        }
        // Doubling from 256 to 512, 1024 and so on retries until readlink returns fewer bytes than
        // the buffer holds.
        buffer.resize(buffer.size() * 2);
    }
}
