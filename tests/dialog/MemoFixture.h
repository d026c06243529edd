/*
 * Shared constants and helpers for the memo tests of the main dialog: control IDs, combo indices,
 * the three refusal texts and a byte helper. MemoFixture extends DialogFixture with reads of the
 * memo list box, a helper that sets exactly which rows are checked, a four-file setup, and an
 * assertion on the single message box shown. RecomputeCounter watches one control model and counts
 * its text changes while it lives.
 */
#pragma once
// The main dialog with its memo buttons and list, and the checks they leave.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/support/DialogFixture.h"

namespace memo_test {
constexpr int kTotalEdit = 1005;
constexpr int kUnitCombo = 1008;
constexpr int kMediaCombo = 1009;
constexpr int kDifferenceBox = 1016;
constexpr int kFillBar = 1024;
constexpr int kScanButton = 1002;
constexpr int kMemoButton = 1011;
constexpr int kMemoList = 1012;
constexpr int kClearMemosButton = 1023;
constexpr int kClearButton = 1018;

constexpr int kKB = 0;
constexpr int kMB = 1;
constexpr int kGB = 2;
constexpr int kDvdR = 0;
constexpr int kCustomSize = 4;

constexpr UINT kOkWithExclamation = 0x30;
const char* const kTooManyText = "メモとして保存できるのは最大20件までです";
const char* const kNoRowsText = "一つ以上のファイルを選択してください";
const char* const kNoneCheckedText = "ファイルが一つも選択されていません。メモに登録できませんでした。";

// Whole KB to bytes at 1024 each, so KB(1000) makes a file of 1024000 bytes.
constexpr std::uint64_t KB(std::uint64_t kb)
{
    return kb * 1024;
}

// Counts the recomputations: each one with a target rewrites the difference box.
class RecomputeCounter : public ControlObserver {
public:
    // Registers on construction and unregisters in the destructor, so a counter must not outlive
    // the model it watches.
    explicit RecomputeCounter(ControlModel& box) : m_box(box) { m_box.add_observer(this); }
    ~RecomputeCounter() override { m_box.remove_observer(this); }
    void ModelChanged(ControlModel&, ModelChange change, int) override
    {
        // Only text changes are counted; any other notification from the model leaves the count
        // alone.
        if (change == ModelChange::Text)
            ++count;
    }
    std::size_t count = 0;

private:
    ControlModel& m_box;
};

class MemoFixture : public DialogFixture {
protected:
    ListBoxModel& Memos() { return *dialog().Control<ListBoxModel>(kMemoList); }

    std::vector<std::string> Labels()
    {
        std::vector<std::string> labels;
        for (int i = 0; i < Memos().GetCount(); ++i)
            labels.push_back(Memos().item(i).str());
        return labels;
    }

    // Each row's check becomes whether its name is in names, so rows outside the set end
    // unchecked; names matching no row are ignored.
    void CheckOnly(const std::set<std::string>& names)
    {
        for (const std::string& name : Names())
            Check(name, names.count(name) != 0);
    }

    // a.bin to d.bin of 1000 to 4000 KB, DVD-R in KB.
    void OpenWithFourFiles()
    {
        m_files.MakeFile("a.bin", KB(1000));
        m_files.MakeFile("b.bin", KB(2000));
        m_files.MakeFile("c.bin", KB(3000));
        m_files.MakeFile("d.bin", KB(4000));
        Open();
        Scan(m_files.str());
    }

    // Expects exactly one box with this caption, text and type, then empties the record so later
    // checks see only new messages.
    void ExpectOneMessage(const char* text)
    {
        ASSERT_EQ(m_desktop.messages.size(), 1u);
        EXPECT_EQ(m_desktop.messages[0].caption, "lumora");
        EXPECT_EQ(m_desktop.messages[0].text, text);
        EXPECT_EQ(m_desktop.messages[0].type, kOkWithExclamation);
        m_desktop.messages.clear();
    }
};
} // namespace memo_test
