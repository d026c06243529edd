#pragma once
// A report-view list: a table over a QtListAdapter, with the model's column
// widths, highlight and check boxes.
#include <memory>

#include "platform/controls/ListViewModel.h"
#include "platform/qt/QtControlBinding.h"

class QHelpEvent;
class QItemSelection;
class QLabel;
class QTimer;
class QModelIndex;
class QtEventFilter;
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
    static constexpr int kRowByRowLimit = 64;

    void ApplyColumns();
    // A model's column width as shown, in the window's pixels.
    int ShownWidth(int width) const;
    void UserResizedColumn(int column, int shown);
    void SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void SyncRowSelection(int row);
    void SyncRowsSelection(int first, int last);
    bool SelectionMatchesList() const;
    void RebuildSelection();
    // Home and End: the first or last row becomes the focused and only highlighted one.
    bool GoToEnd(bool last);
    // Whether a cell's text is too wide for it and so shown cut.
    bool IsCut(const QModelIndex& index) const;
    void ShowCutText(QHelpEvent* event);
    // While the list is locked its picture stays as it was; a long fill shows
    // how many rows it has taken so far instead.
    void ShowFillCount();

    // The name of the label that shows the count.
    static constexpr const char* kFillCountName = "listFillCount";

    QTableView* m_view;
    ListViewModel& m_list;
    QtListAdapter* m_adapter = nullptr;
    double m_scale = 1.0;
    std::unique_ptr<QtKeyFilter> m_keys;
    std::unique_ptr<QtEventFilter> m_tips;
    QLabel* m_fillCount = nullptr;
    QTimer* m_fillTimer = nullptr;
};
