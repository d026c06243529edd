/*
 * Exposes a ListViewModel as a Qt table model by observing it: ModelChanged turns the list's
 * reset, insert, column and row-change notices into Qt's reset, insert and dataChanged signals,
 * while data and headerData read the list live. m_resetting marks an open beginResetModel whose
 * end waits for RowsReset or an unlocking insert; while it is set no row is readable. Row changes
 * inside a user's command gather into one range that RedrawNow tells, and each structural change
 * first tells or drops that range so its row numbers stay valid.
 */
#include "platform/qt/QtListAdapter.h"

#include "platform/qt/QtText.h"

namespace {
// The state image: 0 none, 1 unchecked, 2 and above checked.
UINT StateImage(const ListViewModel& list, int row)
{
    // Bits 12 and up of the state hold the state-image index: a state of 0x2000 gives 2, checked.
    return list.GetItemState(row, LVIS_STATEIMAGEMASK) >> 12;
}

Qt::Alignment ColumnAlignment(const ListColumn& column)
{
    // A column without the right-align flag, centred included, is drawn left-aligned.
    return ((column.format & LVCFMT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}
} // namespace

QtListAdapter::QtListAdapter(ListViewModel& list, QObject* parent)
    : QAbstractTableModel(parent)
    , m_list(list)
    , m_rows(list.locked() ? 0 : list.GetItemCount())
    , m_columns(list.GetColumnCount())
    , m_checkBoxes(list.has_check_boxes())
    , m_resetting(list.locked())
{
    // A list locked before we came is shown empty until its unlock resets us.
    if (m_resetting)
        beginResetModel();
    // From here on every list change reaches ModelChanged; the destructor unregisters the adapter.
    m_list.add_observer(this);
}

QtListAdapter::~QtListAdapter()
{
    // Leaves the redraw queue first, so no deferred RedrawNow is called on this adapter after it
    // is gone.
    QtRedrawQueue::Forget(this);
    m_list.remove_observer(this);
}

int QtListAdapter::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows or columns.
    return parent.isValid() ? 0 : m_rows;
}

int QtListAdapter::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

bool QtListAdapter::RowReadable(int row) const
{
    // While locked the list may hold other rows than the view was told of.
    return !m_resetting && row >= 0 && row < m_rows && row < m_list.GetItemCount();
}

QVariant QtListAdapter::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !RowReadable(index.row()) || index.column() >= m_columns)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // Cells hold names and paths; only their display is decoded.
        return lumora_qt::DisplayName(m_list.ItemText(index.row(), index.column()).view());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(ColumnAlignment(m_list.column(index.column())));
    case Qt::CheckStateRole:
        // Column 0 of a check-box list shows a box only when the row has a state image; a state
        // image of 0 means no indicator.
        if (index.column() != 0 || !m_checkBoxes || StateImage(m_list, index.row()) == 0)
            return {};
        return StateImage(m_list, index.row()) >= 2 ? Qt::Checked : Qt::Unchecked;
    default:
        return {};
    }
}

bool QtListAdapter::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != 0 || !m_checkBoxes ||
        !RowReadable(index.row()))
        return false;
    bool wanted = value.toInt() == Qt::Checked;
    // Toggles only when the wanted state differs from the list's; the Command gathers the toggle's
    // row changes into one redraw when it goes out of scope.
    if (wanted != (StateImage(m_list, index.row()) >= 2)) {
        QtRedrawQueue::Command command;
        m_list.UserToggleCheck(index.row());
    }
    // userInput is emitted and true returned even when nothing toggled, so the view takes the
    // click as handled.
    emit userInput();
    return true;
}

Qt::ItemFlags QtListAdapter::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Only column 0 of a check-box list is user-checkable, matching the cells data gives a
    // CheckStateRole.
    if (index.column() == 0 && m_checkBoxes)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant QtListAdapter::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Checks both the told column count and the list's current one, as the list may hold fewer
    // columns than the view was told of.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns || section >= m_list.GetColumnCount())
        return {};
    if (role == Qt::DisplayRole)
        return lumora_qt::ToQString(m_list.column(section).title);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(ColumnAlignment(m_list.column(section)));
    return {};
}

void QtListAdapter::Resync()
{
    // Reads the counts the view will be told of; every caller runs it between beginResetModel and
    // endResetModel.
    m_rows = m_list.GetItemCount();
    m_columns = m_list.GetColumnCount();
    m_checkBoxes = m_list.has_check_boxes();
}

void QtListAdapter::RedrawNow()
{
    const int first = m_changedFirst;
    // Clamps the range to the told rows: a range of 3..9 over 6 rows emits rows 3..5.
    const int last = qMin(m_changedLast, m_rows - 1);
    // The range is cleared in every case, also when nothing is emitted.
    DropChangedRows();
    if (first >= 0 && first <= last && !m_resetting && m_columns > 0)
        emit dataChanged(index(first, 0), index(last, m_columns - 1));
}

void QtListAdapter::DropChangedRows()
{
    QtRedrawQueue::Forget(this);
    m_changedFirst = -1;
    m_changedLast = -1;
}

void QtListAdapter::ModelChanged(ControlModel&, ModelChange change, int row)
{
    switch (change) {
    case ModelChange::Columns:
        if (m_resetting)
            break;  // the reset's end reads them
        // Only a different column count or check-box setting changes the table's shape and needs a
        // reset; otherwise the header just repaints its titles and alignment.
        if (m_list.GetColumnCount() != m_columns || m_list.has_check_boxes() != m_checkBoxes) {
            DropChangedRows();
            beginResetModel();
            Resync();
            endResetModel();
        } else if (m_columns > 0) {
            emit headerDataChanged(Qt::Horizontal, 0, m_columns - 1);
        }
        break;
    case ModelChange::RowsAboutToReset:
        DropChangedRows();  // the reset redraws every row
        // A reset already open, from a locked list or an out-of-step insert, is not begun twice.
        if (!m_resetting) {
            m_resetting = true;
            beginResetModel();
        }
        break;
    case ModelChange::RowsReset:
        DropChangedRows();
        // A RowsReset with no notice before it still brackets its Resync in a reset.
        if (!m_resetting)
            beginResetModel();
        Resync();
        m_resetting = false;
        endResetModel();
        break;
    case ModelChange::RowAboutToInsert:
        // During a reset its end reads all rows anyway; an insert already begun is not begun
        // again.
        if (m_resetting || m_inserting)
            break;
        // The changed rows are told while their numbers still hold.
        RedrawNow();
        // With 5 told rows, an insert at row 5 appends; row 6, or a list that no longer has 5
        // rows, resets instead.
        if (row < 0 || row > m_rows || m_rows != m_list.GetItemCount()) {
            // Out of step: start over rather than tell the view something false.
            beginResetModel();
            m_resetting = true;
            break;
        }
        // m_inserting pairs this beginInsertRows with the endInsertRows at RowInserted.
        m_inserting = true;
        beginInsertRows(QModelIndex(), row, row);
        break;
    case ModelChange::RowInserted:
        if (m_inserting) {
            // The count grows only now, once the list holds the row.
            ++m_rows;
            m_inserting = false;
            endInsertRows();
        } else if (m_resetting && !m_list.locked()) {
            Resync();
            m_resetting = false;
            endResetModel();
        }
        break;
    case ModelChange::RowChanged:
        if (!RowReadable(row) || m_columns <= 0)
            break;
        // Inside a user's command rows are gathered: rows 7, then 3, then 5 give the range 3..7,
        // told once when the command returns.
        if (QtRedrawQueue::deferring()) {
            m_changedFirst = m_changedFirst < 0 ? row : qMin(m_changedFirst, row);
            m_changedLast = qMax(m_changedLast, row);
            QtRedrawQueue::Defer(this);
            break;
        }
        // Outside a command any gathered range is told first, then this row alone.
        RedrawNow();
        emit dataChanged(index(row, 0), index(row, m_columns - 1));
        break;
    default:
        break;
    }
}
