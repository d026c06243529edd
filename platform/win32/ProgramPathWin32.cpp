#include "platform/system/ProgramPath.h"

#include "platform/win32/Win32.h"

#include <string>

#include "platform/win32/WideText.h"

CString GetProgramPath()
{
    std::wstring buffer(MAX_PATH, L'\0');
    // Up to the longest path the system has.
    while (buffer.size() <= 32768) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        // A full buffer holds a cut-off path.
        if (length < buffer.size()) {
            buffer.resize(length);
            return CString(Utf8FromWide(buffer));
        }
        buffer.resize(buffer.size() * 2);
    }
    return {};
}
