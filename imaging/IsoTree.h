#pragma once
// The libisofs side shared by mastering and counting, so that both build the
// very same tree with the very same options and so agree on the size.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#define LIBISOFS_WITHOUT_LIBBURN 1
#include <libisofs/libisofs.h>

namespace lumora::imaging::detail {

// First failure seen by any source stream; read by the thread that writes.
struct SourceFailure {
    std::mutex lock;
    std::atomic<bool> failed{false};
    int error = 0;
    std::string path;
    std::string what;
    void Record(int errorNumber, const std::string& source, const char* description);
};

// What a source was when it was chosen; a change after that fails the image.
struct SourceState {
    bool known = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
};

struct TreeEntry {
    std::string name;  // leaf name, bytes
    std::string path;  // empty when only counting: the stream is never opened
    std::uint64_t size = 0;
    SourceState state;
    // The bytes, read ahead, of a file the system says is empty but is not
    // (/proc); the image takes them instead of opening the file again.
    std::shared_ptr<const std::string> content;
};

struct TreeError {
    int error = 0;
    std::string message;
    std::string path;
};

// Owns an IsoImage and its write options.
class IsoTree {
public:
    IsoTree() = default;
    ~IsoTree();
    IsoTree(const IsoTree&) = delete;
    IsoTree& operator=(const IsoTree&) = delete;

    // Null failure only when counting.
    bool Build(const std::vector<TreeEntry>& entries, const std::string& volumeLabel,
               SourceFailure* failure, bool countOnly, TreeError& error);
    // Starts the image stream; for counting it is only measured, never read.
    burn_source* Open(TreeError& error);

private:
    IsoImage* m_image = nullptr;
    IsoWriteOpts* m_options = nullptr;
    bool m_countOnly = false;
};

// Returns the stream handed out by Open to libisofs.
void CloseImageStream(burn_source* source, bool cancel);

// A libisofs error code as text.
std::string LibraryMessage(int code);

// Joliet shows a name that is not UTF-8 decoded as Shift-JIS (CP932), as
// Windows would; bytes that decode in neither become '_'.
std::string DisplayNameUtf8(const std::string& name);

} // namespace lumora::imaging::detail
