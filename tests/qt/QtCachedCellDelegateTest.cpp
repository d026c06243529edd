/*
 * Checks that the cell delegate left on a table view by ConfigureListView paints exactly what a
 * plain QStyledItemDelegate paints. SetUp fills a three-column model of twelve rows, shows the
 * view and keeps that delegate, asserting it is a QtCachedCellDelegate. The test then applies a
 * series of changes one after another, never undoing any. After each change the viewport is
 * grabbed twice with the cached delegate and once with the plain one, and all three images must be
 * equal pixel for pixel.
 */
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include "platform/qt/QtCachedCellDelegate.h"
#include "platform/qt/QtListHeader.h"

namespace {

// The list draws its cells from kept pictures. Whatever changes between two
// paints (a check, the highlight, the focus, a column's width, a text), the
// window must look exactly as the style draws it without pictures.
class CachedCellsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_model.setColumnCount(3);
        // The second name is far wider than its column, so a text that has to be cut short is
        // always among the painted cells.
        const char* names[] = { "a.bin", "とても長い名前のファイル_とても長い名前のファイル.mp4", "c.iso", "d", "e.txt" };
        constexpr int kNames = 5;
        for (int row = 0; row < 12; ++row) {
            auto* name = new QStandardItem(QString::fromUtf8(names[row % kNames]));
            name->setCheckable(true);
            // Odd rows start checked and even rows unchecked, so both check-box states are painted
            // from the start.
            name->setCheckState(row % 2 ? Qt::Checked : Qt::Unchecked);
            auto* size = new QStandardItem(QString::number(1000 * (row + 1)));
            size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            auto* date = new QStandardItem(QStringLiteral("2026/12/17 09:0%1").arg(row));
            m_model.appendRow({ name, size, date });
        }
        ConfigureListView(&m_view);
        m_view.setModel(&m_model);
        m_view.resize(420, 200);
        m_view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_view));
        m_cached = m_view.itemDelegate();
        // Without the cached delegate here, each comparison would only compare the plain style
        // with itself.
        ASSERT_NE(dynamic_cast<QtCachedCellDelegate*>(m_cached), nullptr);
    }

    QImage Grab() { return m_view.viewport()->grab().toImage(); }

    // The view as the cached cells draw it (twice: a first paint fills the
    // pictures, the second reads them) and as the style draws it.
    void ExpectSameAsTheStyle(const char* after)
    {
        SCOPED_TRACE(after);
        const QImage filling = Grab();
        const QImage reading = Grab();
        // The plain delegate is swapped in for one grab and the cached one is put back at once, so
        // the next change is again painted through kept pictures.
        m_view.setItemDelegate(&m_plain);
        const QImage plain = Grab();
        m_view.setItemDelegate(m_cached);
        // QImage equality compares format, size and every pixel, so a single differing pixel
        // fails.
        EXPECT_TRUE(filling == plain);
        EXPECT_TRUE(reading == plain);
    }

    QStandardItemModel m_model;
    QTableView m_view;
    QStyledItemDelegate m_plain;
    QAbstractItemDelegate* m_cached = nullptr;
};

TEST_F(CachedCellsTest, EveryChangeIsDrawnAsTheStyleDrawsIt)
{
    struct Change {
        const char* what;
        std::function<void()> apply;
    };
    // The changes build on one another; for example, "the highlight cleared" removes the selection
    // of row 2 made two steps earlier.
    const Change changes[] = {
        { "nothing", [] {} },
        { "a check", [&] { m_model.item(2)->setCheckState(Qt::Checked); } },
        { "the highlight", [&] { m_view.selectRow(2); } },
        { "the current cell and the focus",
          [&] {
              m_view.setFocus();
              m_view.setCurrentIndex(m_model.index(3, 1));
          } },
        { "a narrower column", [&] { m_view.horizontalHeader()->resizeSection(0, 60); } },
        { "a column dragged to nothing", [&] { m_view.horizontalHeader()->resizeSection(1, 0); } },
        { "a text", [&] { m_model.item(4, 1)->setText(QStringLiteral("123456789")); } },
        { "the highlight cleared", [&] { m_view.clearSelection(); } },
        { "scrolled sideways and down",
          [&] {
              m_view.horizontalHeader()->resizeSection(0, 500);
              m_view.horizontalScrollBar()->setValue(45);
              m_view.verticalScrollBar()->setValue(m_view.verticalScrollBar()->maximum());
          } },
        { "the view disabled", [&] { m_view.setEnabled(false); } },
    };
    // Each change is checked against the state left by all the changes before it.
    for (const Change& change : changes) {
        change.apply();
        ExpectSameAsTheStyle(change.what);
    }
}

} // namespace
