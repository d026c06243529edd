#pragma once
// A report-view list: a table over a QtListAdapter, with the model's column
// widths, highlight and check boxes.
#include <memory>

#include "platform/controls/ListViewModel.h"
#include "platform/qt/QtControlBinding.h"

class QItemSelection;
class QTableView;
class QtKeyFilter;
class QtListAdapter;

class QtListViewBinding final : public QtControlBinding {
public:
    QtListViewBinding(QtControlHost& host, ListViewModel& model, QTableView* view);
    ~QtListViewBinding() override;

protected:
    void Refresh(ModelChange change, int row) override;
    void RefreshAll() override;

private:
    void ApplyColumns();
    void UserResizedColumn(int column, int width);
    void SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void SyncRowSelection(int row);
    void RebuildSelection();

    QTableView* m_view;
    ListViewModel& m_list;
    QtListAdapter* m_adapter = nullptr;
    std::unique_ptr<QtKeyFilter> m_keys;
};
