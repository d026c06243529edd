#pragma once
// The report-view list: columns, rows of texts, check images, highlight and
// item data. Rows are stored bottom-up so that inserting at the top is O(1).
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/controls/ControlModel.h"
#include "platform/controls/RowTexts.h"

struct ListColumn {
    CString title;
    int format = LVCFMT_LEFT;
    int width = 0;
};

using PFNLVCOMPARE = int (*)(LPARAM key1, LPARAM key2, LPARAM sortValue);

class ListViewModel : public ControlModel {
public:
    explicit ListViewModel(int id) : ControlModel(id, ControlKind::ListView) {}

    // Columns.
    int InsertColumn(int index, const CString& title, int format, int width);
    int GetColumnCount() const { return static_cast<int>(m_columns.size()); }
    const ListColumn& column(int index) const { return m_columns.at(static_cast<std::size_t>(index)); }
    bool SetColumnWidth(int column, int width);
    int GetColumnWidth(int column) const;
    DWORD SetExtendedStyle(DWORD style);
    DWORD GetExtendedStyle() const { return m_extendedStyle; }
    bool has_check_boxes() const { return (m_extendedStyle & LVS_EX_CHECKBOXES) != 0; }

    // Rows.
    int GetItemCount() const { return static_cast<int>(m_rows.size()); }
    int InsertItem(int index, const CString& text);
    bool DeleteAllItems();
    bool SetItemText(int row, int column, const CString& text);
    // The whole text of a cell; empty for a cell that does not exist.
    CString ItemText(int row, int column) const { return CString(ItemView(row, column)); }
    // The same without a copy; it stays valid until the row is changed or removed.
    std::string_view ItemView(int row, int column) const;
    CString GetItemText(int row, int column) const { return ItemText(row, column); }
    // The text cut to size - 1 bytes and terminated; returns its length.
    int GetItemText(int row, int column, char* buffer, int size) const;
    UINT GetItemState(int row, UINT mask) const;
    bool SetItemState(int row, UINT state, UINT mask);
    BOOL GetCheck(int row) const;
    BOOL SetCheck(int row, BOOL checked = TRUE);
    LPARAM GetItemData(int row) const;
    bool SetItemData(int row, LPARAM data);
    int GetNextItem(int start, UINT flags) const;
    int GetSelectedCount() const { return m_selectedCount; }
    // The stable sort: a row goes behind another only when compare(it, other) is
    // positive. The comparison sees the rows as they stood when the sort began.
    bool SortItems(PFNLVCOMPARE compare, LPARAM sortValue);
    bool SortItems(const std::function<int(LPARAM, LPARAM)>& compare);
    // The same stable sort for a comparison that only compares places given
    // per key (each row's item data indexes placeOfKey): rows go by place,
    // rows of one place keep their order. False, and nothing moved, when a
    // row's item data indexes no place.
    bool SortItemsByPlace(const std::vector<std::uint32_t>& placeOfKey);

    // Rows whose check box counts as checked, as GetCheck reads them.
    int checked_count() const { return m_checkedCount; }

    // While locked the view is not told of each change; unlocking resets it once.
    void LockUpdates();
    void UnlockUpdates();
    bool locked() const { return m_locked; }

    // What a user does.
    void UserToggleCheck(int row);
    void UserSetHighlight(const std::vector<int>& rows);
    void UserClickHeader(int column);
    void UserSetColumnWidth(int column, int width) { SetColumnWidth(column, width); }

private:
    struct Row {
        RowTexts cells;
        UINT state = 0;
        LPARAM data = 0;
    };
    std::size_t Slot(int row) const { return m_rows.size() - 1 - static_cast<std::size_t>(row); }
    Row* RowAt(int row);
    const Row* RowAt(int row) const;
    bool Valid(int row) const { return row >= 0 && row < GetItemCount(); }
    void ApplyState(Row& r, UINT newState);
    void RowChangedNotice(int row);
    void ApplyOrder(const std::vector<int>& order);
    template <class Compare>
    void SortBy(const Compare& compare);

    std::vector<ListColumn> m_columns;
    std::vector<Row> m_rows;
    DWORD m_extendedStyle = 0;
    int m_checkedCount = 0;
    int m_selectedCount = 0;
    bool m_locked = false;
};
