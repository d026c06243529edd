#pragma once
// An ordered list of strings whose Find is a hash look-up, so that checking
// 100,000 names against a memo of 100,000 names stays linear. The index is
// one flat table of item numbers, so a long list costs no allocation per
// name beyond the name itself, and it is made by the first Find: a list that
// is only kept and read in order never pays for it.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/text/CString.h"

using POSITION = const void*;

class CStringList {
public:
    explicit CStringList(int blockSize = 10) { (void)blockSize; }
    // A list holding these strings in this order.
    explicit CStringList(std::vector<CString> items);

    void AddTail(const CString& text);
    void RemoveAll();
    int GetCount() const { return static_cast<int>(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    // Non-null when the list holds a string equal byte for byte to text.
    POSITION Find(const CString& text) const { return FindText(text.view()); }
    // The same for text that is no CString, such as a list cell read in place.
    POSITION FindText(std::string_view text) const;
    const std::vector<CString>& items() const { return m_items; }

private:
    // A slot holds the item's number plus one (0: free) in its low half and
    // the high half of the text's hash in its high half, so that most slots
    // of other texts are passed over without reading their text.
    using Slot = std::uint64_t;
    static std::uint64_t Hash(std::string_view text);
    std::size_t FindSlot(std::string_view text, std::uint64_t hash) const;
    void Index(std::size_t item) const;
    void Rebuild(std::size_t slotCount) const;

    std::vector<CString> m_items;
    // Empty until the first Find; kept up to date from then on.
    mutable std::vector<Slot> m_slots;
    mutable std::size_t m_distinct = 0;
};
