#pragma once
// A temporary folder with real files, removed with everything in it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    // The folder's path in UTF-8, as the program's texts hold paths.
    std::string str() const;
    // A file of size bytes, its name in UTF-8; sparse where the file system
    // makes it so, so terabytes cost nothing there.
    std::filesystem::path MakeFile(const std::string& name, std::uint64_t size = 0) const;
    std::filesystem::path MakeFileWithText(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path m_path;
};

std::string ReadWholeFile(const std::filesystem::path& path);

// A path from UTF-8 and back. A path made from a plain std::string takes its
// bytes in the system's narrow code page, which on Windows is not UTF-8.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8FromPath(const std::filesystem::path& path);
