/*
 * Keeps the items in a vector and, from the first FindText on, a power-of-two open-addressing
 * table that Rebuild fills from every item. After that, AddTail enters each new item through Index
 * and doubles the table before more than half its slots would be used. FindSlot probes linearly
 * from the hash's low bits, so the free slots that rule leaves are what end every probe.
 */
#include "platform/text/CStringList.h"

#include <functional>

namespace {
constexpr std::size_t kFirstSlots = 16;

std::uint32_t HashTag(std::uint64_t hash)
{
    return static_cast<std::uint32_t>(hash >> 32);
}
} // namespace

CStringList::CStringList(std::vector<CString> items) : m_items(std::move(items)) {}

std::uint64_t CStringList::Hash(std::string_view text)
{
    return std::hash<std::string_view> {}(text);
}

// The slot that holds text, or the free slot where it would go.
std::size_t CStringList::FindSlot(std::string_view text, std::uint64_t hash) const
{
    const std::size_t mask = m_slots.size() - 1;
    // The mask works because the slot count is a power of two: kFirstSlots doubled, or twice an
    // earlier count.
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot value = m_slots[slot];
        const auto number = static_cast<std::uint32_t>(value);
        if (number == 0)
            return slot;
        if (static_cast<std::uint32_t>(value >> 32) == HashTag(hash) && m_items[number - 1].view() == text)
            return slot;
    }
}

// Enters an item that is already in m_items; a text seen before keeps its first place.
void CStringList::Index(std::size_t item) const
{
    const std::string_view text = m_items[item].view();
    const std::uint64_t hash = Hash(text);
    const std::size_t slot = FindSlot(text, hash);
    // A duplicate text lands on the earlier item's slot, so Find returns the first of equal items
    // and m_distinct counts distinct texts only.
    if (m_slots[slot] != 0)
        return;
    m_slots[slot] = (static_cast<Slot>(HashTag(hash)) << 32) | static_cast<std::uint32_t>(item + 1);
    ++m_distinct;
}

void CStringList::Rebuild(std::size_t slotCount) const
{
    m_slots.assign(slotCount, 0);
    m_distinct = 0;
    for (std::size_t item = 0; item < m_items.size(); ++item)
        Index(item);
}

void CStringList::AddTail(const CString& text)
{
    m_items.push_back(text);
    if (m_slots.empty())
        return;
    // At most half the slots in use keeps the probes short.
    if (2 * (m_distinct + 1) > m_slots.size()) {
        // Rebuild re-enters every item, the new one included, so no Index call follows.
        Rebuild(2 * m_slots.size());
        return;
    }
    Index(m_items.size() - 1);
}

void CStringList::RemoveAll()
{
    m_items.clear();
    m_slots.clear();
    m_distinct = 0;
}

POSITION CStringList::FindText(std::string_view text) const
{
    if (m_items.empty())
        return nullptr;
    // The first look-up sizes the table to at least twice the item count: with 20 items, 16 < 40
    // and 32 < 40, so 64 slots.
    if (m_slots.empty()) {
        std::size_t slots = kFirstSlots;
        while (slots < 2 * m_items.size())
            slots *= 2;
        Rebuild(slots);
    }
    const Slot value = m_slots[FindSlot(text, Hash(text))];
    const auto number = static_cast<std::uint32_t>(value);
    return number == 0 ? nullptr : &m_items[number - 1];
}
