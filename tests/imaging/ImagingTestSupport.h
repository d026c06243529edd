/*
 * Helpers for imaging tests on POSIX systems: a self-deleting temporary directory, whole-file and
 * offset writes and reads, a sorted folder listing, and a shell runner. Image inspection goes
 * through xorriso. ReadFs picks the tree it reads, and Quote wraps each path before List or
 * Extract hands the command to RunCommand. RunCommand treats any nonzero exit as no result, so a
 * missing xorriso shows as an empty listing or a false extraction.
 */
#pragma once
// Temporary folders with real files, and images read back by xorriso, which
// shares no code with the mastering path here other than the file format.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/VariedBytes.h"

namespace imaging_test {

using test_support::Content;

class TempDir {
public:
    // mkdtemp replaces the Xs in place; if it fails, m_path stays empty, and operator/ then gives
    // "/name".
    TempDir()
    {
        std::string pattern = "/var/tmp/lumora-imaging-XXXXXX";
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempDir()
    {
        // Errors are ignored so the destructor never throws.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // Copying is removed so that two objects never delete one directory.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Creates or truncates the file with mode 0644; a short single write counts as failure, and so
// does a failing close.
inline bool WriteFile(const std::string& path, const std::string& data)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
    return ::close(fd) == 0 && ok;
}

// Without O_CREAT the file must already exist; bytes at offset are overwritten in place.
inline bool WriteAt(const std::string& path, std::uint64_t offset, const std::string& data)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(offset)) ==
              static_cast<ssize_t>(data.size());
    return ::close(fd) == 0 && ok;
}

// Reads up to limit bytes from offset, stopping early at end of file or on a read error; only a
// failed open gives nullopt. For example, offset 2048 and limit 10 on a 3000-byte file give 10
// bytes.
inline std::optional<std::string> ReadFile(const std::string& path, std::uint64_t offset = 0,
                                           std::size_t limit = SIZE_MAX)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string data;
    char buffer[65536];
    while (data.size() < limit) {
        ssize_t n = ::pread(fd, buffer, std::min(sizeof buffer, limit - data.size()),
                            static_cast<off_t>(offset + data.size()));
        if (n <= 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

// Names in a folder, without "." and "..".
inline std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    // With the error_code form, a folder that cannot be opened yields an empty list instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Wraps text for a POSIX shell in single quotes, turning each inner quote into '\'' ; for example,
// it's becomes 'it'\''s'.
inline std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Runs a shell command; its standard output, or nothing when it failed.
inline std::optional<std::string> RunCommand(const std::string& command)
{
    // Standard error is discarded, and a nonzero exit status gives nullopt even when output was
    // produced.
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    int status = ::pclose(pipe);
    if (status != 0)
        return std::nullopt;
    return out;
}

inline bool HaveXorriso()
{
    return RunCommand("xorriso -version").has_value();
}

// Which directory tree of the image xorriso reads.
enum class Tree { RockRidge, Joliet, Iso9660 };

// Maps a Tree to the xorriso -read_fs value that selects that directory tree; the final return
// covers values outside the enum.
inline std::string ReadFs(Tree tree)
{
    switch (tree) {
    case Tree::RockRidge: return "any";
    case Tree::Joliet: return "norock";
    case Tree::Iso9660: return "ecma119";
    }
    return "any";
}

// File name -> size at the image root, as xorriso lists them.
inline std::map<std::string, std::uint64_t> List(const std::string& image, Tree tree)
{
    // Parses each lsdl line and keeps only regular files, whose mode starts with '-'. The name
    // runs from " '/" to the closing quote: open + 3 skips the space, quote and slash, and the
    // length drops the trailing quote, so '/readme.txt' becomes readme.txt. The size is the fifth
    // space-separated column.
    std::map<std::string, std::uint64_t> files;
    auto out = RunCommand("xorriso -read_fs " + ReadFs(tree) + " -indev " + Quote(image) +
                   " -find / -type f -exec lsdl");
    if (!out)
        return files;
    std::size_t pos = 0;
    while (pos < out->size()) {
        std::size_t end = out->find('\n', pos);
        if (end == std::string::npos)
            end = out->size();
        std::string line = out->substr(pos, end - pos);
        pos = end + 1;
        std::size_t open = line.find(" '/");
        if (line.empty() || line[0] != '-' || open == std::string::npos || line.back() != '\'')
            continue;
        std::string name = line.substr(open + 3, line.size() - open - 4);
        // Columns: mode, links, owner, group, size.
        std::size_t field = 0, at = 0;
        std::uint64_t size = 0;
        while (field < 5 && at < open) {
            while (at < open && line[at] == ' ')
                ++at;
            std::size_t stop = line.find(' ', at);
            if (field == 4)
                size = std::stoull(line.substr(at, stop - at));
            at = stop;
            ++field;
        }
        files[name] = size;
    }
    return files;
}

// Copies every file of the image's root into folder, as seen in the tree.
inline bool Extract(const std::string& image, Tree tree, const std::string& folder)
{
    // Success means only that the command exited with status zero.
    return RunCommand("xorriso -osirrox on:sparse=1m -read_fs " + ReadFs(tree) + " -indev " + Quote(image) +
               " -extract / " + Quote(folder))
        .has_value();
}

// Reports whether any name in the folder starts with ".lumora-image-".
inline bool HasTemporaryFiles(const std::string& folder)
{
    for (const std::string& name : Names(folder)) {
        if (name.rfind(".lumora-image-", 0) == 0)
            return true;
    }
    return false;
}

} // namespace imaging_test
