/*
 * Makes a folder with a fresh random name under the system's temporary directory for one test,
 * hands out files inside it by UTF-8 name, and deletes the whole tree when the object goes. The
 * constructor keeps trying names until one can be created. MakeFile passes sized files to
 * MakeSparseFile. The two path helpers convert between UTF-8 text and std::filesystem::path
 * through u8string, so names outside ASCII come through on either system.
 */
#include "tests/support/TempFolder.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "tests/support/SparseFile.h"

TempFolder::TempFolder()
{
    const std::filesystem::path top = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 random(seed());
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Up to 100 names are tried. A name that already exists gives false with no error, so the loop
    // moves on to another; any other error throws at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "lumora-test-";
        // sizeof kLetters counts the closing null, hence the minus one: the index runs over the 36
        // letters and digits, 0 to 35.
        for (int i = 0; i < 10; ++i)
            name += kLetters[random() % (sizeof kLetters - 1)];
        std::error_code error;
        // False when the name is taken: another one is tried.
        if (std::filesystem::create_directory(top / name, error)) {
            m_path = top / name;
            // Private to its owner, as a folder for one test's files should be.
            std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, error);
            return;
        }
        // Reached only when creation failed: an error here is a real failure, not a taken name.
        if (error)
            throw std::runtime_error("no temporary folder: " + error.message());
    }
    throw std::runtime_error("no free name for a temporary folder");
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    // Gives the owner full rights back first, so a folder a test left unwritable does not stop
    // remove_all. Errors are swallowed because a destructor must not throw.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempFolder::str() const
{
    return Utf8FromPath(m_path);
}

std::filesystem::path TempFolder::MakeFile(const std::string& name, std::uint64_t size) const
{
    std::filesystem::path file = m_path / PathFromUtf8(name);
    // Makes any folders named in the path first, so a name such as "a/b.txt" works.
    std::filesystem::create_directories(file.parent_path());
    if (!MakeSparseFile(file, size))
        throw std::runtime_error("cannot make the file " + Utf8FromPath(file) + " of " + std::to_string(size) +
                                 " bytes");
    return file;
}

std::filesystem::path TempFolder::MakeFileWithText(const std::string& name, const std::string& text) const
{
    std::filesystem::path file = m_path / PathFromUtf8(name);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
    return file;
}

std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::filesystem::path PathFromUtf8(std::string_view text)
{
    // Copying the bytes into a u8string makes the path read them as UTF-8 rather than in the
    // narrow code page.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}
