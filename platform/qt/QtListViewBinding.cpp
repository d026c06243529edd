/*
 * Binds a ListViewModel to a QTableView through a QtListAdapter. Header clicks, column resizes,
 * check toggles and highlight changes go to the list as user input; the list's widths and selected
 * rows come back. SelectionChanged writes the view's highlight into the list, while dataChanged,
 * rowsInserted and resets make SyncRowSelection or RebuildSelection copy the list's selection into
 * the view, each side comparing first so neither echoes the other. During an adapter reset the
 * viewport stops repainting and a timer overlays the growing row count.
 */
#include "platform/qt/QtListViewBinding.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTimer>
#include <QToolTip>

#include <cmath>

#include "platform/qt/QtEventFilter.h"
#include "platform/qt/QtKeyFilter.h"
#include "platform/qt/QtListAdapter.h"
#include "platform/qt/QtListHeader.h"

// The header and the selection model signal our own redraws too, and they
// must not be blocked: the view lays out and repaints from those signals.
// So what they report is compared with the model: a width or highlight the
// model already holds is a redraw, only a difference is the user's.

QtListViewBinding::QtListViewBinding(QtControlHost& host, ListViewModel& model, QTableView* view)
    : QtControlBinding(host, model, view), m_view(view), m_list(model), m_scale(host.ColumnScale())
{
    ConfigureListView(view);
    view->setFocusPolicy(Qt::StrongFocus);
    // Tab leaves the list for the next control, as in the platform's dialogs.
    view->setTabKeyNavigation(false);
    // The adapter is parented to the view and deleted with it.
    m_adapter = new QtListAdapter(model, view);
    view->setModel(m_adapter);
    QHeaderView* header = view->horizontalHeader();
    // A check toggled by clicking its box ends the user's input here, as keys and selection
    // changes do below.
    QObject::connect(m_adapter, &QtListAdapter::userInput, &m_context, [this] { InputDone(); });
    QObject::connect(header, &QHeaderView::sectionClicked, &m_context,
                     [this](int column) { UserInput([this, column] { m_list.UserClickHeader(column); }); });
    // sectionResized fires for ApplyColumns' own resizes too; UserResizedColumn drops those by
    // comparing with the model.
    QObject::connect(header, &QHeaderView::sectionResized, &m_context,
                     [this](int column, int, int size) { UserResizedColumn(column, size); });
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, &m_context,
                     [this](const QItemSelection& selected, const QItemSelection& deselected) {
                         SelectionChanged(selected, deselected);
                     });
    // The fill-count label floats over the viewport and stays hidden until a locked list is
    // filling.
    m_fillCount = new QLabel(view);
    m_fillCount->setObjectName(QLatin1String(kFillCountName));
    m_fillCount->setAutoFillBackground(true);
    m_fillCount->setMargin(4);
    m_fillCount->hide();
    // Its ticks come whenever the window paints, a long command's paints included.
    m_fillTimer = new QTimer(view);
    m_fillTimer->setInterval(100);
    QObject::connect(m_fillTimer, &QTimer::timeout, &m_context, [this] { ShowFillCount(); });
    // A reset beginning freezes repainting and starts the count timer; modelReset below undoes
    // both and reapplies widths and selection from the list.
    QObject::connect(m_adapter, &QAbstractItemModel::modelAboutToBeReset, &m_context, [this] {
        // Frozen while the list is locked, as LockWindowUpdate freezes it.
        m_view->viewport()->setUpdatesEnabled(false);
        m_fillTimer->start();
    });
    QObject::connect(m_adapter, &QAbstractItemModel::modelReset, &m_context, [this] {
        m_fillTimer->stop();
        m_fillCount->hide();
        m_view->viewport()->setUpdatesEnabled(true);
        ApplyColumns();
        // A model reset clears the view's selection, so it is rebuilt from the list's selected
        // rows.
        RebuildSelection();
        m_view->viewport()->update();
    });
    // Changed rows may have a new selected state, so their highlight is compared again.
    QObject::connect(m_adapter, &QAbstractItemModel::dataChanged, &m_context,
                     [this](const QModelIndex& from, const QModelIndex& to) {
                         SyncRowsSelection(from.row(), to.row());
                     });
    QObject::connect(m_adapter, &QAbstractItemModel::rowsInserted, &m_context,
                     [this](const QModelIndex&, int first, int last) {
                         for (int row = first; row <= last; ++row)
                             SyncRowSelection(row);
                     });
    // A list already locked starts frozen, like the adapter that starts mid-reset.
    if (m_list.locked())
        view->viewport()->setUpdatesEnabled(false);
    // Space toggles the check of the focused row, whichever cell has the focus.
    m_keys = std::make_unique<QtKeyFilter>([this](QKeyEvent* event) {
        // Home and End are taken only without modifiers; with Shift or others the table's own
        // handling stays.
        if ((event->key() == Qt::Key_Home || event->key() == Qt::Key_End) && event->modifiers() == Qt::NoModifier)
            return GoToEnd(event->key() == Qt::Key_End);
        int row = m_view->currentIndex().row();
        // Space is taken only in a check-box list with a current row; otherwise the view handles
        // it.
        if (event->key() != Qt::Key_Space || event->modifiers() != Qt::NoModifier || row < 0 ||
            !m_list.has_check_boxes())
            return false;
        UserInput([this, row] { m_list.UserToggleCheck(row); });
        return true;
    });
    view->installEventFilter(m_keys.get());
    // Every tooltip event on the viewport is taken: a cut cell shows its full text and any other
    // spot hides the tip.
    m_tips = std::make_unique<QtEventFilter>(QEvent::ToolTip, [this](QEvent* event) {
        ShowCutText(static_cast<QHelpEvent*>(event));
        return true;
    });
    view->viewport()->installEventFilter(m_tips.get());
}

QtListViewBinding::~QtListViewBinding() = default;

void QtListViewBinding::ShowFillCount()
{
    const int rows = m_list.GetItemCount();
    // Shown only while the list is locked and has rows; an unlocked or empty list hides the label.
    if (!m_list.locked() || rows == 0) {
        m_fillCount->hide();
        return;
    }
    m_fillCount->setText(QStringLiteral("読み込み中… %1 件").arg(rows));
    m_fillCount->adjustSize();
    const QRect area = m_view->viewport()->geometry();
    // Centred across and a third down the viewport: a viewport 300 wide at left 0 and a label 100
    // wide put it at x = 100.
    m_fillCount->move(area.left() + (area.width() - m_fillCount->width()) / 2, area.top() + area.height() / 3);
    m_fillCount->show();
    m_fillCount->raise();
}

bool QtListViewBinding::IsCut(const QModelIndex& index) const
{
    // Builds a style option like the view's for this cell to ask the style how wide its text area
    // is; a check indicator narrows it.
    QStyleOptionViewItem option;
    option.initFrom(m_view->viewport());
    option.rect = m_view->visualRect(index);
    option.font = m_view->font();
    option.fontMetrics = m_view->fontMetrics();
    option.text = index.data().toString();
    option.features = QStyleOptionViewItem::HasDisplay;
    if (index.data(Qt::CheckStateRole).isValid())
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
    QStyle* style = m_view->style();
    QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &option, m_view);
    // Less the focus-frame margin plus one pixel on each side: with a margin of 2 the text must
    // fit in the room less 6.
    int margins = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1);
    return option.fontMetrics.horizontalAdvance(option.text) > room.width() - margins;
}

void QtListViewBinding::ShowCutText(QHelpEvent* event)
{
    // Only a cell shown with "…" has more to tell than the cell itself.
    QModelIndex index = m_view->indexAt(event->pos());
    if (!index.isValid() || !IsCut(index)) {
        QToolTip::hideText();
        return;
    }
    // The tip stays while the pointer is inside the cell's rectangle.
    QToolTip::showText(event->globalPos(), index.data().toString(), m_view->viewport(), m_view->visualRect(index));
}

bool QtListViewBinding::GoToEnd(bool last)
{
    // The table would go to the first or last cell of the row; a list goes
    // to its first or last row and highlights only that one.
    int rows = m_adapter->rowCount();
    // An empty list still takes the key, so the table does not move.
    if (rows == 0 || m_adapter->columnCount() == 0)
        return true;
    // Keeps the current column; with no current index it uses column 0.
    int column = qMax(0, m_view->currentIndex().column());
    QModelIndex target = m_adapter->index(last ? rows - 1 : 0, column);
    // Highlights the whole target row and nothing else; the change reaches the list through
    // SelectionChanged.
    m_view->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_view->scrollTo(target);
    return true;
}

void QtListViewBinding::Refresh(ModelChange change, int)
{
    // Only column widths are reapplied here; rows reach the view through the adapter.
    if (change == ModelChange::Columns)
        ApplyColumns();
}

void QtListViewBinding::RefreshAll()
{
    ApplyColumns();
    RebuildSelection();
}

int QtListViewBinding::ShownWidth(int width) const
{
    // Model widths are scaled and rounded: 100 at a scale of 1.25 shows as 125.
    return static_cast<int>(std::lround(width * m_scale));
}

void QtListViewBinding::ApplyColumns()
{
    QHeaderView* header = m_view->horizontalHeader();
    // Stops at the smaller of the header's and the list's column counts, as they may differ until
    // the adapter resets.
    for (int column = 0; column < header->count() && column < m_list.GetColumnCount(); ++column) {
        const int shown = ShownWidth(m_list.GetColumnWidth(column));
        if (header->sectionSize(column) != shown)
            header->resizeSection(column, shown);
    }
}

void QtListViewBinding::UserResizedColumn(int column, int shown)
{
    // A size equal to the scaled model width comes from ApplyColumns, not the user.
    if (shown == ShownWidth(m_list.GetColumnWidth(column)))
        return;
    // The pixel width goes back through the scale: 150 at 1.25 stores 120.
    const int width = static_cast<int>(std::lround(shown / m_scale));
    UserInput([this, column, width] { m_list.UserSetColumnWidth(column, width); });
}

void QtListViewBinding::SelectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QItemSelectionModel* selection = m_view->selectionModel();
    bool changed = false;
    {
        // One command however many rows the user's selection touched.
        QtRedrawQueue::Command command;
        for (const QItemSelectionRange& range : deselected) {
            for (int row = range.top(); row <= range.bottom(); ++row) {
                // A row is cleared in the list only when no range still highlights it and the list
                // still has it selected.
                if (!selection->isRowSelected(row, QModelIndex()) && m_list.GetItemState(row, LVIS_SELECTED)) {
                    m_list.SetItemState(row, 0, LVIS_SELECTED);
                    changed = true;
                }
            }
        }
        for (const QItemSelectionRange& range : selected) {
            for (int row = range.top(); row <= range.bottom(); ++row) {
                // Rows the list already holds selected are left alone, so only real differences
                // count as input.
                if (!m_list.GetItemState(row, LVIS_SELECTED)) {
                    m_list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
                    changed = true;
                }
            }
        }
    }
    // InputDone follows only a real change, and only after the command's scope has closed and its
    // redraws were told.
    if (changed)
        InputDone();
}

void QtListViewBinding::SyncRowsSelection(int first, int last)
{
    // A few rows are compared one by one; a command's many changes (mostly of
    // check boxes) are compared with the whole highlight once.
    if (last - first < kRowByRowLimit) {
        for (int row = first; row <= last; ++row)
            SyncRowSelection(row);
    } else if (!SelectionMatchesList()) {
        RebuildSelection();
    }
}

bool QtListViewBinding::SelectionMatchesList() const
{
    // The view's ranges may be cut differently from ours: rows are compared.
    long long shown = 0;
    const int rows = m_adapter->rowCount();
    for (const QItemSelectionRange& range : m_view->selectionModel()->selection()) {
        // A range not spanning every column is not a full-row highlight and counts as a mismatch.
        if (range.left() != 0 || range.right() != m_adapter->columnCount() - 1)
            return false;
        for (int row = range.top(); row <= range.bottom(); ++row) {
            if (row >= rows || !m_list.GetItemState(row, LVIS_SELECTED))
                return false;
        }
        shown += range.height();
    }
    // The shown rows are summed and compared with the list's count, which finds list rows selected
    // but not highlighted: ranges 2..4 and 7..7 show 4 rows, which fails against 5 selected.
    return shown == m_list.GetSelectedCount();
}

void QtListViewBinding::SyncRowSelection(int row)
{
    // Rows outside what the view was told are left alone.
    if (m_adapter->columnCount() == 0 || row < 0 || row >= m_adapter->rowCount())
        return;
    QItemSelectionModel* selection = m_view->selectionModel();
    bool wanted = m_list.GetItemState(row, LVIS_SELECTED) != 0;
    // Already matching: nothing is selected or deselected, so no selectionChanged comes back to
    // the list.
    if (wanted == selection->isRowSelected(row, QModelIndex()))
        return;
    selection->select(m_adapter->index(row, 0),
                      (wanted ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

void QtListViewBinding::RebuildSelection()
{
    QItemSelection wanted;
    int columns = m_adapter->columnCount();
    int rows = m_adapter->rowCount();
    if (columns > 0 && m_list.GetSelectedCount() > 0) {
        // Walks the selected rows in runs of consecutive numbers, one range each: rows 2, 3, 4 and
        // 8 give ranges 2..4 and 8..8.
        int row = m_list.GetNextItem(-1, LVNI_SELECTED);
        // Selected rows beyond the view's row count are left out.
        while (row >= 0 && row < rows) {
            int last = row;
            int next = m_list.GetNextItem(row, LVNI_SELECTED);
            while (next == last + 1 && next < rows) {
                last = next;
                next = m_list.GetNextItem(next, LVNI_SELECTED);
            }
            wanted.select(m_adapter->index(row, 0), m_adapter->index(last, columns - 1));
            row = next;
        }
    }
    // ClearAndSelect replaces the whole highlight in one call, so an empty selection clears it.
    m_view->selectionModel()->select(wanted, QItemSelectionModel::ClearAndSelect);
}
