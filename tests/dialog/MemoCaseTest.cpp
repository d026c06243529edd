// Names that differ in case or in a final space: only Linux keeps such files
// side by side, and a memo still tells them apart.
#include <set>
#include <string>

#include "tests/dialog/MemoFixture.h"

namespace {
using namespace memo_test;

TEST_F(MemoFixture, RecallTellsCaseAndAFinalSpaceApart)
{
    m_files.MakeFile("Movie.avi", KB(2000));
    m_files.MakeFile("movie.avi", KB(1000));
    m_files.MakeFile("movie.avi ", KB(3000));
    Open();
    Scan(m_files.str());
    Check("Movie.avi");
    Click(kMemoButton);
    CheckOnly({"movie.avi", "movie.avi "});
    Select(kMemoList, 0);
    EXPECT_EQ(CheckedNames(), std::set<std::string>{"Movie.avi"});
    EXPECT_EQ(Text(kTotalEdit), "2000");
}
} // namespace
