/*
 * Tests that CStringList's Find matches exact bytes and returns the POSITION of a text's first
 * place in items(). It checks this after duplicates, after RemoveAll, across thousands of
 * additions, and in a list constructed from another list's items(). The last test compares every
 * Find against a std::map that holds each text's first index.
 */
#include <gtest/gtest.h>

#include <map>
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
    // The matching is case-sensitive and whitespace-sensitive, and the empty text is not found
    // because it was never added.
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

namespace {
// Finds between additions, across the index's growth: each text is found at
// its first place, as a plain map of first places says.
TEST(CStringList, FindsBetweenAdditionsAsTheFirstPlacesSay)
{
    // Probes after every addition, after every seventh, or rarely, so that lookups fall at
    // different points of the list's growth.
    for (int findEvery : { 1, 7, 1000 }) {
        SCOPED_TRACE(findEvery);
        CStringList list;
        std::map<std::string, std::size_t> first;
        for (int i = 0; i < 3000; ++i) {
            // 37 and 1100 share no factor, so the first 1100 additions are distinct and later ones
            // repeat. For example, i = 30 gives "n10".
            const std::string text = "n" + std::to_string((i * 37) % 1100);
            list.AddTail(CString(text));
            // try_emplace keeps the first index, which is where Find must point for a duplicate.
            first.try_emplace(text, static_cast<std::size_t>(i));
            if (i % findEvery != 0)
                continue;
            // The probes are the text just added, a text that may not be added yet, and "n", which
            // is never added.
            for (const std::string& probe : { text, "n" + std::to_string(i % 1500), std::string("n") }) {
                const auto it = first.find(probe);
                const POSITION expected = it == first.end() ? nullptr : &list.items()[it->second];
                ASSERT_EQ(list.Find(CString(probe)), expected) << probe << " after " << i;
            }
        }
        // A list constructed from items() must answer every Find at the same first places as the
        // list it was built from.
        const CStringList handedOver(list.items());
        for (const auto& [text, place] : first)
            ASSERT_EQ(handedOver.Find(CString(text)), static_cast<POSITION>(&handedOver.items()[place])) << text;
    }
}
} // namespace
