// The bridge first, as every Win32 implementation file has it, then the
// layer's headers: both sets of names live in one file, and the layer's
// functions are the ones the program's names reach.
#include "platform/win32/Win32.h"

#include "platform/system/FileApi.h"
#include "platform/system/Time.h"
#include "platform/text/CString.h"
#include "platform/text/CodePage.h"
#include "platform/text/Utf16.h"
#include "platform/types/WinTypes.h"
#include "platform/win32/WideText.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/TempFolder.h"

namespace {

TEST(Bridge, TheProgramsNamesReachTheLayer)
{
    TempFolder files;
    // 譜♫: the second character has no code page 932 form, so a call through
    // the system's A function could not name the file.
    const std::string name = "\xE8\xAD\x9C\xE2\x99\xAB.txt";
    files.MakeFile(name, 3);
    const CString path = WithFolderSeparator(CString(files.str())) + name.c_str();
    const DWORD attributes = GetFileAttributesA(path.c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    const std::optional<std::wstring> wide = WideFromUtf8(path.view());
    ASSERT_TRUE(wide.has_value());
    EXPECT_EQ(::GetFileAttributesW(wide->c_str()), attributes);
    EXPECT_EQ(GetFullPathName(path), path);
    EXPECT_FALSE(CTime::GetCurrentTime().Format("%Y").IsEmpty());
}

// What a search reads from each entry is Windows' own: the hidden and
// read-only attributes as set, the size from the entry.
TEST(Bridge, TheSearchReportsTheEntrysOwnAttributes)
{
    TempFolder files;
    const std::string hidden = "\xE9\x9A\xA0.txt";  // 隠.txt
    files.MakeFile(hidden, 1234);
    files.MakeFile("plain.txt", 1);
    const CString folder = WithFolderSeparator(CString(files.str()));
    const std::optional<std::wstring> wide = WideFromUtf8((folder + hidden.c_str()).view());
    ASSERT_TRUE(wide.has_value());
    ASSERT_TRUE(::SetFileAttributesW(wide->c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));

    CFileFind finder;
    ASSERT_TRUE(finder.FindFile(folder + "*"));
    bool sawHidden = false;
    bool more = true;
    while (more) {
        more = finder.FindNextFile() != FALSE;
        if (finder.GetFileName() == CString(hidden)) {
            sawHidden = true;
            const FileLook& look = finder.GetLook();
            EXPECT_NE(look.attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
            EXPECT_NE(look.attributes & FILE_ATTRIBUTE_READONLY, 0u);
            ASSERT_TRUE(look.sizeAndTime.has_value());
            EXPECT_EQ(look.sizeAndTime->size, 1234);
            EXPECT_EQ(look.attributes, GetFileAttributesA(finder.GetFilePath().c_str()));
        }
    }
    finder.Close();
    EXPECT_TRUE(sawHidden);
    ::SetFileAttributesW(wide->c_str(), FILE_ATTRIBUTE_NORMAL);
}

} // namespace
