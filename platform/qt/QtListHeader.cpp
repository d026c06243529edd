/*
 * Gives report-view tables a horizontal header in which a zero-width column can be widened by
 * dragging from its divider, and sets the table's selection, editing, scrolling and row-height
 * options. A left press within the grip width right of a zero-width section's position starts a
 * drag that the three mouse handlers carry out themselves until release; every other press, move
 * and release goes to QHeaderView unchanged. m_dragSection is -1 whenever no such drag is under
 * way.
 */
#include "platform/qt/QtListHeader.h"

#include "platform/qt/QtCachedCellDelegate.h"

#include <QMouseEvent>
#include <QStyle>

QtListHeader::QtListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setStretchLastSection(false);
    setMinimumSectionSize(0);
    setSectionResizeMode(QHeaderView::Interactive);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextElideMode(Qt::ElideRight);
    setMouseTracking(true);
}

int QtListHeader::GripWidth() const
{
    // At least 4 pixels, so a style reporting a smaller margin still leaves a divider to grab.
    return qMax(4, style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this));
}

int QtListHeader::ZeroSectionAt(int x) const
{
    int grip = GripWidth();
    // Walks in visual order and returns the first hit, so among zero-width sections at one
    // position the leftmost shown wins.
    for (int visual = 0; visual < count(); ++visual) {
        int logical = logicalIndex(visual);
        if (isSectionHidden(logical) || sectionSize(logical) != 0)
            continue;
        int position = sectionViewportPosition(logical);
        if (x >= position && x < position + grip)
            return logical;
    }
    return -1;
}

void QtListHeader::mousePressEvent(QMouseEvent* event)
{
    int x = qRound(event->position().x());
    if (event->button() == Qt::LeftButton) {
        int section = ZeroSectionAt(x);
        if (section >= 0) {
            m_dragSection = section;
            // The drag measures from the section's left edge: a move to that edge plus 30 gives it
            // width 30.
            m_dragOrigin = sectionViewportPosition(section);
            event->accept();
            return;
        }
    }
    QHeaderView::mousePressEvent(event);
}

void QtListHeader::mouseMoveEvent(QMouseEvent* event)
{
    int x = qRound(event->position().x());
    if (m_dragSection >= 0) {
        // Dragging left of the origin gives width 0, never a negative one.
        resizeSection(m_dragSection, qMax(0, x - m_dragOrigin));
        event->accept();
        return;
    }
    QHeaderView::mouseMoveEvent(event);
    // With no button down, the split cursor shows that a zero-width divider can be grabbed here.
    if (event->buttons() == Qt::NoButton && ZeroSectionAt(x) >= 0)
        setCursor(Qt::SplitHCursor);
}

void QtListHeader::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragSection >= 0) {
        m_dragSection = -1;
        event->accept();
        return;
    }
    QHeaderView::mouseReleaseEvent(event);
}

void ConfigureListView(QTableView* view)
{
    // The header is parented to the view, which replaces its own header with it.
    view->setHorizontalHeader(new QtListHeader(view));
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSortingEnabled(false);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setTabKeyNavigation(false);
    view->setCornerButtonEnabled(false);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    view->setTextElideMode(Qt::ElideRight);
    view->setItemDelegate(new QtCachedCellDelegate(view));
    QHeaderView* rows = view->verticalHeader();
    rows->hide();
    // Fixed heights: the view never measures a row, so it reads only those it shows.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Rows are the font's height plus 4 pixels; the minimum is lowered when it is above that, so
    // it does not override the default.
    int height = view->fontMetrics().height() + 4;
    rows->setMinimumSectionSize(qMin(rows->minimumSectionSize(), height));
    rows->setDefaultSectionSize(height);
}
