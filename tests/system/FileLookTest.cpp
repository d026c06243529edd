/*
 * On POSIX, checks that what the CFileFind search reports for each entry is what
 * GetFileAttributesA and ReadFileSizeAndTime report for its path. The entries cover kinds that
 * only POSIX has: FIFOs, sockets, and symbolic links to a file, a folder, a device and nothing.
 * Search collects each entry's look by name. DeepFolder builds a chain of folders past PATH_MAX
 * with descriptor-relative calls, and the second test searches the deepest of them by its whole
 * path.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/system/FileApi.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// One entry's look and the full path the search gave for it.
struct Seen {
    FileLook look;
    std::string path;
};

// Same walk as in the other system test. The last entry is read even when FindNextFile answers
// false.
std::map<std::string, Seen> Search(const std::string& folder)
{
    std::map<std::string, Seen> seen;
    CFileFind finder;
    if (!finder.FindFile(CString(folder + "/*")))
        return seen;
    bool more = true;
    while (more) {
        more = finder.FindNextFile() != FALSE;
        // Asked twice: the second answer is the first one kept.
        const FileLook first = finder.GetLook();
        EXPECT_EQ(finder.GetLook().attributes, first.attributes);
        // A name met twice overwrites the earlier entry, and the count check in the test then
        // shows the loss.
        seen[finder.GetFileName().str()] = Seen { first, finder.GetFilePath().str() };
    }
    return seen;
}

// What the search learns of each entry is what the path calls answer for it.
TEST(FileLook, TheSearchAnswersAsTheCallsByPathDo)
{
    TempFolder files;
    files.MakeFile("plain.txt", 100);
    files.MakeFile("empty.bin", 0);
    // 3 << 40 bytes, which is 3 TiB, kept sparse so that it takes no space.
    files.MakeFile("three-tb.bin", 3ULL << 40);
    files.MakeFile(".hidden", 3000);
    files.MakeFile("\x95\x5C.txt", 10);
    const fs::path readOnly = files.MakeFile("read-only.txt", 5);
    // No write bit for anyone, so the file is read-only.
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read);
    fs::create_directory(files.path() / "folder");
    fs::create_directory(files.path() / ".hidden-folder");
    // A FIFO that only the owner may open.
    ASSERT_EQ(::mkfifo((files.path() / "pipe").c_str(), 0600), 0);
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (files.path() / "sock").string();
    // Strictly less, so the null after the copied bytes stays in place; the zeroed address
    // supplies it.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A relative target is resolved from the link's folder, so link.bin points at three-tb.bin
    // beside it.
    fs::create_symlink("three-tb.bin", files.path() / "link.bin");
    fs::create_symlink("folder", files.path() / "folder-link");
    // The target "nowhere" is never made, so this link resolves to nothing.
    fs::create_symlink("nowhere", files.path() / "dangling");
    fs::create_symlink("/dev/null", files.path() / "device-link");

    // The socket stays bound while the search runs and is closed only afterwards.
    const std::map<std::string, Seen> seen = Search(files.str());
    ::close(socketFd);
    const std::vector<std::string> names = { ".", "..", "plain.txt", "empty.bin", "three-tb.bin", ".hidden",
                                             "\x95\x5C.txt", "read-only.txt", "folder", ".hidden-folder", "pipe",
                                             "sock", "link.bin", "folder-link", "dangling", "device-link" };
    // Sixteen entries: . and .., six files, two folders, the FIFO, the socket and four links.
    ASSERT_EQ(seen.size(), names.size());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ(seen.count(name), 1u);
        const Seen& entry = seen.at(name);
        EXPECT_EQ(entry.look.attributes, GetFileAttributesA(entry.path.c_str()));
        const std::optional<FileSizeAndTime> byPath = ReadFileSizeAndTime(entry.path.c_str());
        // Both give a size and time or neither does, as with the dangling link.
        ASSERT_EQ(entry.look.sizeAndTime.has_value(), byPath.has_value());
        if (byPath) {
            EXPECT_EQ(entry.look.sizeAndTime->size, byPath->size);
            EXPECT_EQ(entry.look.sizeAndTime->creationTime, byPath->creationTime);
            EXPECT_EQ(entry.look.sizeAndTime->hasCreationTime, byPath->hasCreationTime);
        }
    }
    // A few answers spelt out, so that the comparison above cannot agree on nonsense.
    EXPECT_EQ(seen.at("three-tb.bin").look.sizeAndTime->size, static_cast<std::int64_t>(3ULL << 40));
    // Links are followed, so link.bin reports its target's size.
    EXPECT_EQ(seen.at("link.bin").look.sizeAndTime->size, static_cast<std::int64_t>(3ULL << 40));
    EXPECT_EQ(seen.at("dangling").look.attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(seen.at("dangling").look.sizeAndTime.has_value());
    // A FIFO and a socket both carry the device bit.
    EXPECT_NE(seen.at("pipe").look.attributes & FILE_ATTRIBUTE_DEVICE, 0u);
    EXPECT_NE(seen.at("sock").look.attributes & FILE_ATTRIBUTE_DEVICE, 0u);
    EXPECT_NE(seen.at("folder-link").look.attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // A leading dot counts as hidden.
    EXPECT_NE(seen.at(".hidden").look.attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_NE(seen.at("read-only.txt").look.attributes & FILE_ATTRIBUTE_READONLY, 0u);
    // A plain writable file carries exactly FILE_ATTRIBUTE_NORMAL and no other bit.
    EXPECT_EQ(seen.at("plain.txt").look.attributes, FILE_ATTRIBUTE_NORMAL);
}

// A chain of folders whose path is longer than one system call takes; made
// and removed relative to each folder, as no call takes the whole path.
class DeepFolder {
public:
    // Each step makes a folder of 200 characters inside the last one opened and opens it relative
    // to that descriptor. It stops once the path text exceeds PATH_MAX by 300 or an open fails.
    // With PATH_MAX at 4096 and a 30-character top, that is 22 levels, since 30 + 22 × 201 = 4452.
    explicit DeepFolder(const fs::path& top)
    {
        int dir = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        m_path = top.string();
        const std::string name(200, 'd');
        while (dir >= 0 && m_path.size() < PATH_MAX + 300) {
            ::mkdirat(dir, name.c_str(), 0700);
            // The result of mkdirat is not checked. This openat shows whether the folder is there:
            // -1 ends the loop.
            const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            // Descriptors are kept parent first, so the destructor can remove each level through
            // its parent.
            m_fds.push_back(dir);
            dir = next;
            m_path += "/" + name;
        }
        // The deepest descriptor is kept too, even when it is -1 after a failed open.
        m_fds.push_back(dir);
    }
    ~DeepFolder()
    {
        const std::string name(200, 'd');
        // Works from the deepest level upward. The last descriptor removes the files made in it,
        // and each other one removes its child folder, which is empty by then.
        for (std::size_t i = m_fds.size(); i-- > 0;) {
            if (m_fds[i] < 0)
                continue;
            if (i + 1 == m_fds.size()) {
                for (const std::string& file : m_files)
                    ::unlinkat(m_fds[i], file.c_str(), 0);
            } else {
                ::unlinkat(m_fds[i], name.c_str(), AT_REMOVEDIR);
            }
            ::close(m_fds[i]);
        }
    }
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;

    bool MakeFile(const std::string& name, off_t size)
    {
        // Created relative to the deepest folder's descriptor, as its path is too long for a plain
        // open.
        const int fd = ::openat(m_fds.back(), name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        // The name is recorded before the sizing, so the destructor removes the file even if
        // ftruncate fails.
        m_files.push_back(name);
        // Growing the file by ftruncate writes nothing, so the 5000 bytes need not be written.
        const bool sized = ::ftruncate(fd, size) == 0;
        ::close(fd);
        return sized;
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    std::vector<int> m_fds;
    std::vector<std::string> m_files;
};

TEST(FileLook, AFolderLongerThanOnePathCallIsSearchedRelativeToItself)
{
    TempFolder files;
    DeepFolder deep(files.path());
    // The test only has meaning when the path is really longer than PATH_MAX.
    ASSERT_GT(deep.path().size(), static_cast<std::size_t>(PATH_MAX));
    ASSERT_TRUE(deep.MakeFile("inside.bin", 5000));
    const std::map<std::string, Seen> seen = Search(deep.path());
    ASSERT_EQ(seen.count("inside.bin"), 1u);
    const Seen& entry = seen.at("inside.bin");
    // The reported path is the full long one plus the name, although no single call could take it.
    EXPECT_EQ(entry.path, deep.path() + "/inside.bin");
    EXPECT_EQ(entry.look.attributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(entry.look.attributes, GetFileAttributesA(entry.path.c_str()));
    ASSERT_TRUE(entry.look.sizeAndTime.has_value());
    EXPECT_EQ(entry.look.sizeAndTime->size, 5000);
    EXPECT_TRUE(entry.look.sizeAndTime->hasCreationTime);
}

} // namespace
