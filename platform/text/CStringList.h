#pragma once
// An ordered list of strings whose Find is a hash look-up, so that checking
// 100,000 names against a memo of 100,000 names stays linear.
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/text/CString.h"

using POSITION = const void*;

class CStringList {
public:
    explicit CStringList(int blockSize = 10) { (void)blockSize; }

    void AddTail(const CString& text);
    void RemoveAll();
    int GetCount() const { return static_cast<int>(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    // Non-null when the list holds a string equal byte for byte to text.
    POSITION Find(const CString& text) const;
    const std::vector<CString>& items() const { return m_items; }

private:
    std::vector<CString> m_items;
    std::unordered_map<std::string, std::size_t> m_firstIndex;
};
