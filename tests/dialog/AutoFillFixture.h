/*
 * Shared constants and a fixture for the 自動選択 and 振り分け tests: ScanFiles makes the files, opens the
 * dialog and scans the folder, and MessageTexts drains the messages the desktop has shown.
 */
#pragma once
// The main dialog with files of given names and sizes, for 自動選択 and 振り分け.
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/DialogFixture.h"

namespace auto_fill {
constexpr int kAutoFill = 1025;
constexpr int kPlanDiscs = 1026;
// Computed in int and then stored as uint64; multiples such as 700 * MB are taken in uint64.
constexpr std::uint64_t MB = 1024 * 1024;
// Indexes into the disc-type combo 1009, given to Select.
constexpr int kCdR650 = 3;
constexpr int kCustomSize = 4;

class AutoFill : public DialogFixture {
protected:
    // The files are made before Open and Scan so that the scan lists all of them.
    void ScanFiles(const std::vector<std::pair<std::string, std::uint64_t>>& files)
    {
        for (const auto& [name, size] : files)
            m_files.MakeFile(name, size);
        Open();
        Scan(m_files.str());
    }
    std::vector<std::string> MessageTexts()
    {
        std::vector<std::string> texts;
        // TakeMessages empties the desktop's list, so each call returns only the messages shown
        // since the last one; the looping tests rely on this.
        for (const ShownMessage& m : m_desktop.TakeMessages())
            texts.push_back(m.text.str());
        return texts;
    }
};
} // namespace auto_fill
