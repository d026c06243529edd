#pragma once
// Writes a whole file or nothing: the text goes to a temporary file beside the
// target, which replaces the target only once every byte is on the disk.
// Every step on the file system goes through CurrentSystemCalls(), so that
// tests can fail any one of them.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/syscalls/SystemCalls.h"
#include "platform/text/CString.h"

class SafeFileWriter {
public:
    SafeFileWriter() = default;
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // Fails when the target can't be written (a folder, a read-only file, a
    // missing or read-only folder). A target reached through a symbolic link
    // is written where the link points; the link stays. A link that another
    // user planted where others may write is not followed: that fails too.
    // An existing target keeps its mode; a new one gets 0666 less the umask.
    // An existing writable target in a folder that takes no new file is
    // rewritten in place at Commit, as opening it for writing would.
    bool Open(const CString& target);
    // False once anything failed; the temporary file is gone by then.
    bool Write(const char* data, std::size_t length);
    bool Write(const CString& text) { return Write(text.c_str(), text.size()); }
    // Flushes, syncs and renames into place; false leaves the target as it was
    // (rewritten in place, it may be left short).
    bool Commit();
    void Abandon();

private:
    bool Flush();
    bool CommitInPlace();

    SystemCalls* m_calls = nullptr;
    SysHandle m_folder = -1;
    SysHandle m_fd = -1;
    SysHandle m_lock = -1;    // the temporary file's mark of use, held until it is renamed or removed
    std::string m_name;       // the target, within m_folder
    std::string m_temporary;  // the temporary file, within m_folder
    std::string m_buffer;
    bool m_inPlace = false;
};

// Where a path leads once every symbolic link on the way is followed as the
// kernel would. A link that another user planted where others may write is
// not followed: EACCES (ELOOP for a loop). Beyond a missing entry nothing is
// followed, and the rest is taken as it is. 0 on success.
int ResolveThroughTrustedLinks(const std::string& path, std::string& resolved);

// Whether a name is one of the temporary names this program's writers use:
// ".lumora-list-XXXXXX" (lists), ".<name>.lumora-partial-XXXXXX" (copies) and
// ".lumora-image-XXXXXX" (images), X being a letter or digit.
bool IsLumoraTemporaryName(std::string_view name);

// Removes from a folder what a killed job left under those names: regular
// files of the user's that nobody holds as in use. Every writer of this program
// marks its temporary file from its creation until it is renamed into place
// or removed, so a job still at work, in this process or another, keeps its
// files, however old; a killed job's go, however new. Anything else stays,
// whatever its name. Returns how many were removed.
int RemoveStaleTemporaries(SysHandle folder);
// The same for a folder named by its path; 0 when it cannot be opened.
int RemoveStaleTemporaries(const std::string& folderPath);
