#include "platform/text/CStringList.h"

void CStringList::AddTail(const CString& text)
{
    m_firstIndex.try_emplace(text.str(), m_items.size());
    m_items.push_back(text);
}

void CStringList::RemoveAll()
{
    m_items.clear();
    m_firstIndex.clear();
}

POSITION CStringList::Find(const CString& text) const
{
    auto found = m_firstIndex.find(text.str());
    return found == m_firstIndex.end() ? nullptr : &m_items[found->second];
}
