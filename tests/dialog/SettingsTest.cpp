/*
 * Checks how the dialog restores and saves its settings. Each test seeds values through the
 * fixture before Open, then checks the controls and what is stored afterwards. Control 1008 shows
 * the unit, 1009 the disc kind, 1014 the operation, 1006 the target text and 1000 the source
 * folder, as the seeded values show. To simulate a next start, a test resets m_dialog and calls
 * Open again, so the second Open reads what the first run left stored.
 */
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/dialog/SettingsFixture.h"

namespace {
// The precondition is an absent key. Opening then creates it holding only the unit and the disc
// kind, both 0; the target, operation and folder are not written.
TEST_F(Settings, FirstStartCreatesTheKeyWithUnitAndDiscKindOnly)
{
    ASSERT_FALSE(KeyExists());
    Open();
    EXPECT_EQ(Selection(1008), 0);
    EXPECT_EQ(Selection(1009), 0);
    EXPECT_EQ(Selection(1014), 0);
    EXPECT_EQ(Text(1006), "4596100");
    EXPECT_EQ(Text(1000), "");
    ASSERT_TRUE(KeyExists());
    EXPECT_EQ(StoredNames(), (std::vector<std::string> { kValueUnit, kValueMedia }));
    EXPECT_EQ(StoredDword(kValueUnit), 0u);
    EXPECT_EQ(StoredDword(kValueMedia), 0u);
}

TEST_F(Settings, CustomTargetInGigabytesIsRestored)
{
    StoreDword(kValueMedia, 4);
    StoreString(kValueTarget, "4.2");
    StoreDword(kValueUnit, 2);
    Open();
    EXPECT_EQ(Selection(1009), 4);
    EXPECT_EQ(Selection(1008), 2);
    // Storing 4.2 gives 4.2 × 1024 × 1024 = 4404019.2, kept as 4404019.
    EXPECT_EQ(Text(1006), "4.2");
    // 4.2 GB in whole KB.
    EXPECT_EQ(dialog().target_kb(), 4404019);
    // Only the size column of the unit shows.
    EXPECT_EQ(list().GetColumnWidth(3), 80);
    EXPECT_EQ(list().GetColumnWidth(1), 0);
    // The target appears only because it was seeded; opening adds neither the operation nor the
    // folder.
    EXPECT_EQ(StoredNames(),
              (std::vector<std::string> { kValueUnit, kValueMedia, kValueTarget }));
}

// storedTarget nullopt writes no target value at all, while an empty string writes a value holding
// just the NUL; shown is the expected text of 1006.
struct TargetCase {
    const char* label;
    DWORD media;
    std::optional<std::string> storedTarget;
    const char* shown;
};
// gtest prints the parameter with this, showing only the label.
void PrintTo(const TargetCase& testCase, std::ostream* out) { *out << testCase.label; }

class TargetRestore : public Settings, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(TargetRestore, TheTargetTextComesBackOnlyForACustomSize)
{
    StoreDword(kValueMedia, GetParam().media);
    if (GetParam().storedTarget)
        StoreString(kValueTarget, *GetParam().storedTarget);
    Open();
    EXPECT_EQ(Selection(1009), static_cast<int>(GetParam().media));
    EXPECT_EQ(Text(1006).str(), GetParam().shown);
}

// The lambda names each instance after its label, so labels must be unique valid identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, TargetRestore,
    ::testing::Values(TargetCase { "custom_without_text", 4, std::nullopt, "" },
                      TargetCase { "custom_with_text", 4, std::string("700"), "700" },
                      TargetCase { "custom_with_empty_text", 4, std::string(""), "" },
                      // A preset's own capacity wins over a stored custom text.
                      TargetCase { "preset_with_text", 2, std::string("123"), "716800" }),
    [](const auto& testCase) { return std::string(testCase.param.label); });

// Every saved disc kind and operation comes back as the same selection with the
// same target, and opening writes back exactly what was stored: the kinds and
// operations added at the ends of their lists move no older index.
struct SavedChoiceCase {
    // target is the expected text of 1006 for that disc kind. Only kind 4 shows the seeded "321";
    // every other kind shows its own fixed text.
    DWORD media;
    DWORD operation;
    const char* target;
};
void PrintTo(const SavedChoiceCase& testCase, std::ostream* out)
{
    *out << testCase.media << '/' << testCase.operation;
}

class SavedChoiceRestore : public Settings, public ::testing::WithParamInterface<SavedChoiceCase> {};

TEST_P(SavedChoiceRestore, EachIndexReadsBackUnchanged)
{
    StoreDword(kValueUnit, 0);
    StoreDword(kValueMedia, GetParam().media);
    StoreDword(kValueOperation, GetParam().operation);
    StoreString(kValueTarget, "321");
    Open();
    EXPECT_EQ(Selection(1009), static_cast<int>(GetParam().media));
    EXPECT_EQ(Selection(1014), static_cast<int>(GetParam().operation));
    EXPECT_EQ(Text(1006).str(), GetParam().target);
    // After opening, the stored kind and operation still equal what was seeded.
    EXPECT_EQ(StoredDword(kValueMedia), GetParam().media);
    EXPECT_EQ(StoredDword(kValueOperation), GetParam().operation);
    // The second open reads back the values the first run left.
    m_dialog.reset();
    Open();
    EXPECT_EQ(Selection(1009), static_cast<int>(GetParam().media));
    EXPECT_EQ(Selection(1014), static_cast<int>(GetParam().operation));
}

// The pairs 5/0 and 0/5 check that the disc kind and the operation are restored independently of
// each other.
INSTANTIATE_TEST_SUITE_P(
    EveryIndex, SavedChoiceRestore,
    ::testing::Values(SavedChoiceCase { 0, 0, "4596100" }, SavedChoiceCase { 1, 1, "4473049" },
                      SavedChoiceCase { 2, 2, "716800" }, SavedChoiceCase { 3, 3, "665600" },
                      SavedChoiceCase { 4, 4, "321" }, SavedChoiceCase { 5, 0, "8343424" },
                      SavedChoiceCase { 6, 1, "24438784" }, SavedChoiceCase { 7, 2, "48877568" },
                      SavedChoiceCase { 0, 5, "4596100" }, SavedChoiceCase { 6, 6, "24438784" }));

TEST_F(Settings, AnEmptiedCustomTargetKeepsTheOldTextForTheNextStart)
{
    StoreDword(kValueMedia, 4);
    StoreString(kValueTarget, "650");
    Open();
    // Emptying the text makes target_kb 0 but does not overwrite the stored "650", which the next
    // start shows again.
    Type(1006, "");
    EXPECT_EQ(dialog().target_kb(), 0);
    m_dialog.reset();
    Open();
    EXPECT_EQ(Text(1006), "650");
}

TEST_F(Settings, AUnitOutsideTheListSelectsNothingAndIsSavedAsMinusOne)
{
    StoreDword(kValueUnit, 7);
    Open();
    EXPECT_EQ(Selection(1008), -1);
    // An index outside the list is saved as -1, which as a DWORD reads 0xFFFFFFFF.
    EXPECT_EQ(StoredDword(kValueUnit), 0xFFFFFFFFu);
    // With no unit chosen the meter falls back to the GB column.
    EXPECT_EQ(list().GetColumnWidth(3), 80);
}

TEST_F(Settings, AnOperationOutsideTheListSelectsNothing)
{
    StoreDword(kValueOperation, 9);
    Open();
    EXPECT_EQ(Selection(1014), -1);
    // Opening does not rewrite it; only a change of the selection does.
    EXPECT_EQ(StoredDword(kValueOperation), 9u);
}

struct PathCase {
    const char* label;
    // length is the path's byte count including the leading '/' and excluding the stored NUL.
    std::size_t length;
    bool restored;
};
void PrintTo(const PathCase& testCase, std::ostream* out) { *out << testCase.label; }

class SourceFolderRestore : public Settings, public ::testing::WithParamInterface<PathCase> {};

TEST_P(SourceFolderRestore, OnlyPathsThatFitTheBufferComeBack)
{
    std::string path = "/";
    // The character at index n is 'a' + n % 26, so a length of 3 gives "/bc".
    while (path.size() < GetParam().length)
        path += static_cast<char>('a' + path.size() % 26);
    StoreString(kValueSourceFolder, path);
    Open();
    // With its NUL, a 259-byte path is stored in 260 bytes and comes back; 260 bytes and more
    // leave the field empty.
    EXPECT_EQ(Text(1000).str(), GetParam().restored ? path : std::string());
    // Restoring a path does not scan it, so the list stays empty.
    EXPECT_EQ(list().GetItemCount(), 0);
    // Restoring never rewrites the stored text.
    ASSERT_TRUE(Stored(kValueSourceFolder));
    EXPECT_EQ(Stored(kValueSourceFolder)->bytes, path + '\0');
}

INSTANTIATE_TEST_SUITE_P(Lengths, SourceFolderRestore,
                         ::testing::Values(PathCase { "empty", 0, true }, PathCase { "short", 12, true },
                                           PathCase { "bytes258", 258, true }, PathCase { "bytes259", 259, true },
                                           PathCase { "bytes260", 260, false }, PathCase { "bytes400", 400, false }),
                         [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(Settings, StringsStoredWithoutTheirNulAreRestoredInFull)
{
    StoreDword(kValueMedia, 4);
    // Written without a NUL: 4 bytes for "12.5" and 259 for the folder, yet both are shown whole.
    Store(kValueTarget, REG_SZ, "12.5");
    const std::string folder(259, 'q');
    Store(kValueSourceFolder, REG_SZ, folder);
    Open();
    EXPECT_EQ(Text(1006), "12.5");
    EXPECT_EQ(Text(1000).str(), folder);
}

TEST_F(Settings, ATargetTextWithoutNulThatFillsTheBufferIsNotRestored)
{
    StoreDword(kValueMedia, 4);
    Store(kValueTarget, REG_SZ, std::string(100, '9'));
    // A 100-byte target and a 260-byte folder, both without a NUL, are left empty, unlike the
    // 259-byte folder above.
    Store(kValueSourceFolder, REG_SZ, std::string(260, 'q'));
    Open();
    EXPECT_EQ(Text(1006), "");
    EXPECT_EQ(Text(1000), "");
}

struct DwordCase {
    const char* label;
    DWORD type;
    std::string bytes;
    int selected;
};
void PrintTo(const DwordCase& testCase, std::ostream* out) { *out << testCase.label; }

class ShortDword : public Settings, public ::testing::WithParamInterface<DwordCase> {};

TEST_P(ShortDword, ValuesOfAtMostFourBytesAreTheLowBytes)
{
    // The operation is read whatever the stored type is, as long as it has at most four bytes.
    Store(kValueOperation, GetParam().type, GetParam().bytes);
    Open();
    EXPECT_EQ(Selection(1014), GetParam().selected);
}

// "\x01\x01" reads as 0x0101 = 257, so nothing is selected; "\x01\x00\x00" reads as 1 even though
// it is typed REG_SZ.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ShortDword,
    ::testing::Values(DwordCase { "two_bytes", REG_BINARY, std::string("\x03\x00", 2), 3 },
                      DwordCase { "one_byte", REG_DWORD, std::string("\x02", 1), 2 },
                      DwordCase { "three_bytes_of_a_string", REG_SZ, std::string("\x01\x00\x00", 3), 1 },
                      // Too long to read: 0 applies.
                      DwordCase { "five_bytes", REG_BINARY, std::string("\x02\x00\x00\x00\x00", 5), 0 },
                      // A high byte makes it name no item.
                      DwordCase { "two_bytes_high", REG_BINARY, std::string("\x01\x01", 2), -1 }),
    [](const auto& testCase) { return std::string(testCase.param.label); });

TEST_F(Settings, AKeyDeletedWhileRunningIsRecreatedByTheNextRecomputation)
{
    Open();
    Select(1014, 3);
    ASSERT_EQ(StoredDword(kValueOperation), 3u);
    ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsKey), static_cast<LONG>(ERROR_SUCCESS));
    ASSERT_FALSE(KeyExists());

    // A change of operation alone writes only into an existing key: with the key gone, the
    // selection changes but nothing is recreated.
    Select(1014, 2);
    EXPECT_FALSE(KeyExists());
    EXPECT_EQ(Selection(1014), 2);

    // A change of unit recreates the key with the unit and the disc kind only, as on a first
    // start.
    Select(1008, 1);
    ASSERT_TRUE(KeyExists());
    EXPECT_EQ(StoredNames(), (std::vector<std::string> { kValueUnit, kValueMedia }));
    EXPECT_EQ(StoredDword(kValueUnit), 1u);
    EXPECT_EQ(StoredDword(kValueMedia), 0u);

    Select(1014, 1);
    EXPECT_EQ(StoredDword(kValueOperation), 1u);
}

TEST_F(Settings, ValuesOfTheWrongTypeNeverCrashTheOpening)
{
    Store(kValueUnit, REG_SZ, std::string("GB\0", 3));
    Store(kValueMedia, REG_BINARY, std::string());
    // A REG_DWORD holding 'A' 'B' 'C' NUL is still read as the folder text "ABC".
    Store(kValueSourceFolder, REG_DWORD, std::string("\x41\x42\x43\x00", 4));
    Open();
    // "GB" read as a number is 0x4247, no item.
    EXPECT_EQ(Selection(1008), -1);
    // An empty value reads as zero bytes: the 0 set before the read stays.
    EXPECT_EQ(Selection(1009), 0);
    EXPECT_EQ(Text(1000), "ABC");
}

TEST_F(Settings, ScanSavesTheSourceFolderAndTheNextStartShowsItWithoutScanning)
{
    m_files.MakeFileWithText("one.txt", "1");
    Open();
    Scan(m_files.str());
    EXPECT_EQ(list().GetItemCount(), 1);
    ASSERT_TRUE(Stored(kValueSourceFolder));
    // Scanning stores the folder with its NUL; the next start shows the path but does not scan, so
    // the list stays empty.
    EXPECT_EQ(Stored(kValueSourceFolder)->bytes, m_files.str() + '\0');
    m_dialog.reset();
    Open();
    EXPECT_EQ(Text(1000).str(), m_files.str());
    EXPECT_EQ(list().GetItemCount(), 0);
}
} // namespace
