#pragma once
// The files imaging reads and writes: the sources, and the temporary image
// that replaces the image file once it is complete. Every failure comes back
// as an errno value (0 for success), as MasterResult reports it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace lumora::imaging::detail {

struct FileFacts {
    enum class Kind { Regular, Folder, Other };
    Kind kind = Kind::Other;
    std::uint64_t size = 0;
    // The same pair is the same file while it exists.
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    // Nanoseconds since 1970: a rewrite in place, an append and a
    // truncation each change one of them.
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    std::int64_t accessedNs = 0;
    bool executable = false;
    // POSIX permission bits where the system keeps them.
    std::uint32_t permissions = 0;
};

// A look at what a path names, links followed.
int LookAtPath(const std::string& path, FileFacts& facts);

// A source opened to be read from start to end once.
class SourceReader {
public:
    SourceReader();
    ~SourceReader();
    SourceReader(const SourceReader&) = delete;
    SourceReader& operator=(const SourceReader&) = delete;

    // Reading leaves the file's access time as it was where the system
    // lets it. A FIFO does not block the open.
    int Open(const std::string& path);
    bool IsOpen() const;
    int Look(FileFacts& facts);
    // got 0 at the end of the file.
    int Read(void* buffer, std::size_t count, std::size_t& got);
    // The pages read need not stay cached.
    void Close();

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
};

// The temporary file beside the image file; removed unless committed.
class ImageOutput {
public:
    ImageOutput();
    ~ImageOutput();
    ImageOutput(const ImageOutput&) = delete;
    ImageOutput& operator=(const ImageOutput&) = delete;

    // Marked as in use until it is renamed or removed, so that another job's
    // sweep of stale temporary files leaves it. It takes the permissions of
    // the image file it replaces, or those of a new file.
    int Create(const std::string& target);
    // What is never written between two writes reads back as zeros.
    int WriteAt(std::uint64_t offset, const char* data, std::size_t size);
    // Starts writing back a range without waiting, so that the final flush
    // has little left to do.
    void StartWriteback(std::uint64_t offset, std::uint64_t count);
    // Sets the length, flushes, and replaces the target with the file.
    int Commit(const std::string& target, std::uint64_t length);

private:
    struct Handle;
    std::unique_ptr<Handle> m_handle;
};

// The folder of a path: "." when it names none.
std::string FolderOf(const std::string& path);

} // namespace lumora::imaging::detail
