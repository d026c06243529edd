#pragma once
// The column header of a report-view list, and the table view around it.
#include <QHeaderView>
#include <QTableView>

// A header whose zero-width sections can be dragged open from their divider,
// as in the Windows list: Qt alone would only resize the section before it.
class QtListHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit QtListHeader(QWidget* parent = nullptr);
    // The zero-width section whose divider is just left of x (viewport
    // coordinates), or -1.
    int ZeroSectionAt(int x) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int GripWidth() const;
    int m_dragSection = -1;
    int m_dragOrigin = 0;
};

// Full-row, extended selection; rows of one fixed height so that only the
// visible rows are ever read; a QtListHeader for the columns.
void ConfigureListView(QTableView* view);
