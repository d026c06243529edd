#include <gtest/gtest.h>

#include <string>

#include "platform/text/CStringList.h"

namespace {

TEST(CStringList, FindsExactBytesAndKeepsInsertionOrder)
{
    CStringList list;
    for (const char* name : { "b.txt", "a.txt", "B.txt", "a.txt", "\xE8\xA1\xA8.mkv" })
        list.AddTail(name);
    ASSERT_EQ(list.GetCount(), 5);
    EXPECT_EQ(list.items()[0], "b.txt");
    EXPECT_EQ(list.items()[3], "a.txt");

    const struct {
        const char* text;
        bool found;
    } cases[] = {
        { "a.txt", true }, { "B.txt", true }, { "A.txt", false }, { "a.txt ", false },
        { "\xE8\xA1\xA8.mkv", true }, { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(list.Find(c.text) != nullptr, c.found) << c.text;
    // A duplicate is found at its first place.
    EXPECT_EQ(list.Find("a.txt"), static_cast<POSITION>(&list.items()[1]));
}

TEST(CStringList, RemoveAllForgetsEveryName)
{
    CStringList list;
    list.AddTail("x");
    list.AddTail("");
    EXPECT_NE(list.Find(""), nullptr);
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Find("x"), nullptr);
    EXPECT_EQ(list.Find(""), nullptr);
    list.AddTail("y");
    EXPECT_EQ(list.Find("y"), static_cast<POSITION>(&list.items()[0]));
}

} // namespace
