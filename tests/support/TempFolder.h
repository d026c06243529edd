#pragma once
// A temporary folder with real files, removed with everything in it.
#include <cstdint>
#include <filesystem>
#include <string>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }
    // A file of size bytes; sparse, so terabytes cost nothing.
    std::filesystem::path MakeFile(const std::string& name, std::uint64_t size = 0) const;
    std::filesystem::path MakeFileWithText(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path m_path;
};

std::string ReadWholeFile(const std::filesystem::path& path);
