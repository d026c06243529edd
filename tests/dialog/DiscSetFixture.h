#pragma once
// A plan of several 1 MB discs over eight files of distinct bytes, written
// as one image or one folder per memo, and what is found in the results.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/imaging/IsoReadBack.h"
#include "tests/support/DialogFixture.h"

namespace disc_set {
namespace fs = std::filesystem;
constexpr int kOperation = 1014;
constexpr int kOutputFolder = 1004;
constexpr int kRun = 1013;
constexpr int kUnit = 1008;
constexpr int kMedia = 1009;
constexpr int kTarget = 1006;
constexpr int kPlan = 1026;
constexpr int kClearMemos = 1023;
constexpr int kMemoImages = 5;
constexpr int kMemoFolders = 6;
constexpr int kUnitMB = 1;
constexpr int kCustomSize = 4;
constexpr std::uint64_t kTargetBytes = 1024 * 1024;

class DiscSet : public DialogFixture {
protected:
    fs::path Source() const { return m_files.path() / "src"; }
    fs::path Output() const { return m_files.path() / PathFromUtf8("セット"); }

    // Eight files of distinct bytes, planned onto discs of 1 MB: three or more discs.
    void ScanAndPlan()
    {
        for (int i = 0; i < 8; ++i) {
            const std::string name = "f" + std::to_string(i) + ".bin";
            std::string bytes(static_cast<std::size_t>(200 * 1024 + i * 7919), static_cast<char>('a' + i));
            bytes[static_cast<std::size_t>(i)] = '#';
            m_contents[name] = bytes;
            m_files.MakeFileWithText("src/" + name, bytes);
        }
        Open();
        Scan(Source().string());
        Select(kMedia, kCustomSize);
        Select(kUnit, kUnitMB);
        Type(kTarget, "1");
        Click(kPlan);
        m_desktop.TakeMessages();
        ASSERT_GE(dialog().memo_count(), 2);
    }

    void Run(int operation)
    {
        fs::create_directories(Output());
        Select(kOperation, operation);
        Type(kOutputFolder, Utf8FromPath(Output()));
        Click(kRun);
    }

    std::vector<std::string> Shown()
    {
        std::vector<std::string> texts;
        for (const ShownMessage& message : m_desktop.TakeMessages())
            texts.push_back(message.text.str());
        return texts;
    }

    // The files of a memo with their bytes.
    std::map<std::string, std::string> MemoFiles(int memo)
    {
        std::map<std::string, std::string> files;
        for (const auto& [name, bytes] : m_contents) {
            if (dialog().memo_slot(memo).Find(CString(name)))
                files[name] = bytes;
        }
        return files;
    }

    static std::map<std::string, std::string> FolderFiles(const fs::path& folder)
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(folder))
            files[entry.path().filename().string()] = ReadWholeFile(entry.path());
        return files;
    }

    // What libisofs's reading side finds in an image, through Rock Ridge: a
    // path of its own, apart from the one that wrote the image.
    static std::map<std::string, std::string> ImageFiles(const fs::path& image)
    {
        std::map<std::string, std::string> files;
        const std::optional<imaging_read::ReadImage> read = imaging_read::Read(image, imaging_read::Tree::RockRidge);
        EXPECT_TRUE(read.has_value()) << image;
        if (read) {
            for (const auto& [name, file] : read->files)
                files[name] = file.content;
        }
        return files;
    }

    // The volume identifier as the primary volume descriptor holds it: 32
    // bytes at offset 40 of sector 16, padded with spaces.
    static std::string VolumeId(const fs::path& image)
    {
        std::ifstream in(image, std::ios::binary);
        in.seekg(16 * 2048 + 40);
        std::string id(32, ' ');
        in.read(id.data(), static_cast<std::streamsize>(id.size()));
        if (!in)
            return {};
        return id.substr(0, id.find_last_not_of(' ') + 1);
    }

    static std::set<std::string> Entries(const fs::path& folder)
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    }

    static std::string Disc(int number) { return (number < 10 ? "disc0" : "disc") + std::to_string(number); }

    std::map<std::string, std::string> m_contents;
};
} // namespace disc_set
