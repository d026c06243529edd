#pragma once
// The Qt item model over a report-view list. It stores nothing but the counts
// it has told the view of; rows are read from the list as the view paints them.
//
// Rows changed while a user's command runs are told to the view as one range
// when the command returns; rows inserted or the list reset are told at once,
// for the view must never count rows the list has not got.
#include <QAbstractTableModel>

#include "platform/controls/ListViewModel.h"
#include "platform/qt/QtRedrawQueue.h"

class QtListAdapter : public QAbstractTableModel, private ControlObserver, private QtDeferredRedraw {
    Q_OBJECT
public:
    explicit QtListAdapter(ListViewModel& list, QObject* parent = nullptr);
    ~QtListAdapter() override;

    ListViewModel& list() const { return m_list; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // A check-box change is the user's click: it toggles the row in the list.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // A user's input reached the list (and so the dialog).
    void userInput();

private:
    void ModelChanged(ControlModel& model, ModelChange change, int row) override;
    // Tells the view of the rows changed while a command ran.
    void RedrawNow() override;
    void DropChangedRows();
    void Resync();
    bool RowReadable(int row) const;

    ListViewModel& m_list;
    int m_rows = 0;
    int m_columns = 0;
    bool m_checkBoxes = false;
    bool m_resetting = false;
    bool m_inserting = false;
    // The rows changed and not yet told; -1 for none.
    int m_changedFirst = -1;
    int m_changedLast = -1;
};
