/*
 * Implements a list view's data: columns, rows that each hold cells, a state word and an LPARAM,
 * and running counts of checked and selected rows. Rows are kept in the vector last-first, so row
 * i of n sits at position n-1-i. Changes to an existing row's state go through SetItemState, which
 * keeps the counts and sends LVN_ITEMCHANGED to the parent. Row notices to observers are
 * suppressed while LockUpdates is in force. Sorts build a new order and apply it through
 * ApplyOrder.
 */
#include "platform/controls/ListViewModel.h"

#include <algorithm>
#include <cstring>

namespace {
// Checked is anything but the unchecked box, as GetCheck reads it.
bool IsChecked(UINT state)
{
    // Only image index 1 reads as unchecked; a row with no state image (index 0) counts as
    // checked, just as GetCheck returns -1 for it.
    return (state & LVIS_STATEIMAGEMASK) != INDEXTOSTATEIMAGEMASK(1);
}
} // namespace

int ListViewModel::InsertColumn(int index, const CString& title, int format, int width)
{
    // An out-of-range index is clamped: InsertColumn(99, ...) on two columns appends as column 2.
    index = std::clamp(index, 0, GetColumnCount());
    m_columns.insert(m_columns.begin() + index, ListColumn { title, format, width });
    Changed(ModelChange::Columns);
    return index;
}

bool ListViewModel::SetColumnWidth(int column, int width)
{
    if (column < 0 || column >= GetColumnCount())
        return false;
    auto& c = m_columns[static_cast<std::size_t>(column)];
    if (c.width != width) {
        c.width = std::max(0, width);
        Changed(ModelChange::Columns);
    }
    return true;
}

int ListViewModel::GetColumnWidth(int column) const
{
    return (column >= 0 && column < GetColumnCount()) ? m_columns[static_cast<std::size_t>(column)].width : 0;
}

DWORD ListViewModel::SetExtendedStyle(DWORD style)
{
    DWORD previous = m_extendedStyle;
    m_extendedStyle = style;
    // Observers are told through Columns even when the style is unchanged.
    Changed(ModelChange::Columns);
    return previous;
}

ListViewModel::Row* ListViewModel::RowAt(int row)
{
    return Valid(row) ? &m_rows[Slot(row)] : nullptr;
}

const ListViewModel::Row* ListViewModel::RowAt(int row) const
{
    return Valid(row) ? &m_rows[Slot(row)] : nullptr;
}

int ListViewModel::InsertItem(int index, const CString& text)
{
    // The slot arithmetic keeps the last-first layout: with 3 rows, inserting at index 0 puts the
    // new row at vector position 3, its end.
    index = std::clamp(index, 0, GetItemCount());
    Row row;
    row.cells.set_cell(0, text.view());
    if (!m_locked)
        Changed(ModelChange::RowAboutToInsert, index);
    if (has_check_boxes())
        row.state = INDEXTOSTATEIMAGEMASK(1);
    // Without check boxes the state stays 0, which IsChecked counts as checked, so every such row
    // adds to the checked count.
    if (IsChecked(row.state))
        ++m_checkedCount;
    std::size_t slot = m_rows.size() - static_cast<std::size_t>(index);
    m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(slot), std::move(row));
    if (!m_locked)
        Changed(ModelChange::RowInserted, index);
    // With check boxes on, the list gives the new row the unchecked image and
    // reports it as a change of the row's state.
    if (has_check_boxes()) {
        NMLISTVIEW change;
        change.hdr.code = LVN_ITEMCHANGED;
        change.iItem = index;
        change.uNewState = INDEXTOSTATEIMAGEMASK(1);
        change.uChanged = LVIF_STATE;
        SendNotify(change.hdr);
    }
    return index;
}

bool ListViewModel::DeleteAllItems()
{
    if (!m_locked)
        Changed(ModelChange::RowsAboutToReset);
    m_rows.clear();
    // Clearing also releases the vector's storage and zeroes both counts.
    m_rows.shrink_to_fit();
    m_checkedCount = 0;
    m_selectedCount = 0;
    if (!m_locked)
        Changed(ModelChange::RowsReset);
    return true;
}

bool ListViewModel::SetItemText(int row, int column, const CString& text)
{
    Row* r = RowAt(row);
    // Column 0 is always writable, even before any column has been inserted.
    if (!r || column < 0 || column >= std::max(1, GetColumnCount()))
        return false;
    r->cells.set_cell(static_cast<std::size_t>(column), text.view());
    RowChangedNotice(row);
    return true;
}

std::string_view ListViewModel::ItemView(int row, int column) const
{
    const Row* r = RowAt(row);
    // An invalid row or a negative column gives an empty view.
    if (!r || column < 0)
        return {};
    // Rows are mostly read one after another (sort keys, memos, lists) while
    // their texts lie scattered over the heap once the rows were sorted:
    // fetching a later row's texts ahead hides most of the wait for them.
    constexpr int kAhead = 32;
    if (Valid(row + kAhead))
        m_rows[Slot(row + kAhead)].cells.Prefetch();
    return r->cells.cell(static_cast<std::size_t>(column));
}

int ListViewModel::GetItemText(int row, int column, char* buffer, int size) const
{
    if (!buffer || size <= 0)
        return 0;
    const std::string_view text = ItemView(row, column);
    // Truncates to leave room for the NUL: abcdef into a buffer of size 4 copies abc and returns
    // 3.
    std::size_t length = std::min(text.size(), static_cast<std::size_t>(size - 1));
    if (length > 0)
        std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

UINT ListViewModel::GetItemState(int row, UINT mask) const
{
    const Row* r = RowAt(row);
    return r ? (r->state & mask) : 0;
}

void ListViewModel::RowChangedNotice(int row)
{
    if (!m_locked)
        Changed(ModelChange::RowChanged, row);
}

void ListViewModel::ApplyState(Row& r, UINT newState)
{
    UINT old = r.state;
    if (IsChecked(old) != IsChecked(newState))
        m_checkedCount += IsChecked(newState) ? 1 : -1;
    if ((old & LVIS_SELECTED) != (newState & LVIS_SELECTED))
        m_selectedCount += (newState & LVIS_SELECTED) ? 1 : -1;
    r.state = newState;
}

bool ListViewModel::SetItemState(int row, UINT state, UINT mask)
{
    // Row -1 applies the change to every row, each sending its own LVN_ITEMCHANGED.
    if (row == -1) {
        for (int i = 0; i < GetItemCount(); ++i)
            SetItemState(i, state, mask);
        return true;
    }
    Row* r = RowAt(row);
    if (!r)
        return false;
    UINT old = r->state;
    // Only the bits in mask change; when they already match, nothing is counted or sent.
    UINT updated = (old & ~mask) | (state & mask);
    if (updated == old)
        return true;
    // The counts are updated before any notice goes out, so handlers see counts that match the new
    // state.
    ApplyState(*r, updated);
    RowChangedNotice(row);
    NMLISTVIEW change;
    change.hdr.code = LVN_ITEMCHANGED;
    change.iItem = row;
    // The notice carries only the masked bits, old and new, plus the row's data.
    change.uNewState = updated & mask;
    change.uOldState = old & mask;
    change.uChanged = LVIF_STATE;
    change.lParam = r->data;
    SendNotify(change.hdr);
    return true;
}

BOOL ListViewModel::GetCheck(int row) const
{
    // Returns the state image index minus one: 1 gives 0 (unchecked), 2 gives 1 (checked), and no
    // image gives -1.
    return static_cast<BOOL>(GetItemState(row, LVIS_STATEIMAGEMASK) >> 12) - 1;
}

BOOL ListViewModel::SetCheck(int row, BOOL checked)
{
    // Checking sets image 2 and unchecking sets image 1; an invalid row returns FALSE.
    return SetItemState(row, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), LVIS_STATEIMAGEMASK) ? TRUE : FALSE;
}

LPARAM ListViewModel::GetItemData(int row) const
{
    const Row* r = RowAt(row);
    return r ? r->data : 0;
}

bool ListViewModel::SetItemData(int row, LPARAM data)
{
    Row* r = RowAt(row);
    if (!r)
        return false;
    r->data = data;
    return true;
}

int ListViewModel::GetNextItem(int start, UINT flags) const
{
    // The search starts after start, so start -1 begins at row 0; without LVNI_SELECTED the next
    // row is returned.
    for (int row = std::max(0, start + 1); row < GetItemCount(); ++row) {
        if (!(flags & LVNI_SELECTED) || (m_rows[Slot(row)].state & LVIS_SELECTED))
            return row;
    }
    return -1;
}

template <class Compare>
void ListViewModel::SortBy(const Compare& compare)
{
    // Each row's key travels with its place, so that a comparison reads
    // neither a row nor a table of keys.
    struct Keyed {
        LPARAM key;
        int row;
    };
    std::vector<Keyed> keyed(m_rows.size());
    for (std::size_t row = 0; row < keyed.size(); ++row)
        keyed[row] = Keyed { m_rows[Slot(static_cast<int>(row))].data, static_cast<int>(row) };
    // Rows stay where they are while the comparison reads them by their keys;
    // only the finished order is applied.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const Keyed& a, const Keyed& b) { return compare(b.key, a.key) > 0; });
    // After the stable sort, a comes before b when compare(b, a) > 0, and rows whose keys compare
    // equal keep their order. order[i] is the old row that now sits at row i.
    std::vector<int> order(keyed.size());
    for (std::size_t i = 0; i < keyed.size(); ++i)
        order[i] = keyed[i].row;
    ApplyOrder(order);
}

bool ListViewModel::SortItems(PFNLVCOMPARE compare, LPARAM sortValue)
{
    SortBy([compare, sortValue](LPARAM a, LPARAM b) { return compare(a, b, sortValue); });
    return true;
}

bool ListViewModel::SortItems(const std::function<int(LPARAM, LPARAM)>& compare)
{
    SortBy(compare);
    return true;
}

bool ListViewModel::SortItemsByPlace(const std::vector<std::uint32_t>& placeOfKey)
{
    const std::size_t rows = m_rows.size();
    std::vector<std::uint32_t> places(rows);
    std::uint32_t last = 0;
    for (std::size_t row = 0; row < rows; ++row) {
        const LPARAM key = m_rows[Slot(static_cast<int>(row))].data;
        // Any key outside placeOfKey fails the whole sort and leaves the rows untouched.
        if (key < 0 || static_cast<std::size_t>(key) >= placeOfKey.size())
            return false;
        places[row] = placeOfKey[static_cast<std::size_t>(key)];
        // More places than keys would make the count table larger than the list.
        if (places[row] >= placeOfKey.size())
            return false;
        last = std::max(last, places[row]);
    }
    // A counting sort: stable, and linear however many rows share a place.
    std::vector<std::uint32_t> starts(rows == 0 ? 1 : static_cast<std::size_t>(last) + 2, 0);
    // starts[p+1] counts the rows at place p; the prefix sum turns starts[p] into the first output
    // slot of place p. Places 2,0,2 give starts 0,1,1,3 and order 1,0,2.
    for (const std::uint32_t place : places)
        ++starts[place + 1];
    for (std::size_t i = 1; i < starts.size(); ++i)
        starts[i] += starts[i - 1];
    std::vector<int> order(rows);
    for (std::size_t row = 0; row < rows; ++row)
        order[starts[places[row]]++] = static_cast<int>(row);
    ApplyOrder(order);
    return true;
}

void ListViewModel::ApplyOrder(const std::vector<int>& order)
{
    if (!m_locked)
        Changed(ModelChange::RowsAboutToReset);
    std::vector<Row> reordered;
    reordered.reserve(m_rows.size());
    // order lists old rows in display order; walking it backwards rebuilds the last-first vector,
    // moving each row once.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        reordered.push_back(std::move(m_rows[Slot(*it)]));
    m_rows = std::move(reordered);
    if (!m_locked)
        Changed(ModelChange::RowsReset);
}

void ListViewModel::LockUpdates()
{
    // Locks are not counted: a second LockUpdates does nothing, and one UnlockUpdates ends the
    // lock.
    if (m_locked)
        return;
    // Observers get one RowsAboutToReset here and one RowsReset at unlock, with row notices
    // suppressed in between; the parent's LVN_ITEMCHANGED still goes out.
    Changed(ModelChange::RowsAboutToReset);
    m_locked = true;
}

void ListViewModel::UnlockUpdates()
{
    if (!m_locked)
        return;
    m_locked = false;
    Changed(ModelChange::RowsReset);
}

void ListViewModel::UserToggleCheck(int row)
{
    // Ignored for an invalid row or without check boxes; otherwise it flips the check through
    // SetCheck, so the parent gets LVN_ITEMCHANGED.
    if (!Valid(row) || !has_check_boxes())
        return;
    SetCheck(row, GetCheck(row) ? FALSE : TRUE);
}

void ListViewModel::UserSetHighlight(const std::vector<int>& rows)
{
    std::vector<char> wanted(m_rows.size(), 0);
    for (int row : rows) {
        if (Valid(row))
            wanted[static_cast<std::size_t>(row)] = 1;
    }
    // Every row not asked for is deselected; only rows whose selected bit actually changes send a
    // notice.
    for (int row = 0; row < GetItemCount(); ++row)
        SetItemState(row, wanted[static_cast<std::size_t>(row)] ? LVIS_SELECTED : 0, LVIS_SELECTED);
}

void ListViewModel::UserClickHeader(int column)
{
    // A header click only sends LVN_COLUMNCLICK; the model reorders nothing itself.
    if (column < 0 || column >= GetColumnCount())
        return;
    NMLISTVIEW click;
    click.hdr.code = LVN_COLUMNCLICK;
    click.iSubItem = column;
    SendNotify(click.hdr);
}
