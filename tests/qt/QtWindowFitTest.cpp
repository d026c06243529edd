// The program's own dialogs on screens of several sizes.
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "dialogs/PackingDlg.h"
#include "platform/qt/QtDialogWindow.h"
#include "platform/qt/QtStaticText.h"
#include "platform/qt/QtText.h"
#include "platform/registry/Registry.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"

namespace {

// A screen's size in device pixels and the desktop's scale on it.
struct Screen {
    // Which dialog template, by resource id, the fixture builds for this screen.
    int templateId;
    QSize size;
    // Defaults to 1.0, so an entry that gives only an id and a size is an unscaled screen.
    double scale = 1.0;

    // What Qt lays out in there.
    QSize LayoutSize() const { return QSize(static_cast<int>(size.width() / scale), static_cast<int>(size.height() / scale)); }
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print a parameter in
// failure messages, e.g. "<id> on 1366x768 at 1.5".
void PrintTo(const Screen& s, std::ostream* out)
{
    *out << s.templateId << " on " << s.size.width() << "x" << s.size.height() << " at " << s.scale;
}

// Builds each case's name suffix: a 1920x1080 screen at scale 1.5 gives "<id>_1920x1080_at150".
// The scale is multiplied by 100 and truncated, so two entries whose scales differ only below a
// hundredth would share a name, which GoogleTest refuses.
std::string Name(const Screen& s)
{
    return std::to_string(s.templateId) + "_" + std::to_string(s.size.width()) + "x" + std::to_string(s.size.height()) +
           "_at" + std::to_string(static_cast<int>(s.scale * 100));
}

// Each case builds the parameter's dialog from its template and a QtDialogWindow laid out for that
// screen, then reads the window's sizes and fonts.
class QtWindowFitTest : public ::testing::TestWithParam<Screen> {
protected:
    // The resources are installed before the dialog is built, and Create must succeed before the
    // window is made from it. A failed assertion here ends SetUp, and GoogleTest then skips the
    // test body.
    void SetUp() override
    {
        AfxSetResources(&ProgramResources());
        dialog = std::make_unique<CDialog>(GetParam().templateId);
        ASSERT_TRUE(dialog->Create());
        // The available area starts at the origin and has the layout size: a 1366x768 screen at
        // 1.25 offers 1366/1.25 = 1092.8 and 768/1.25 = 614.4, truncated to 1092x614.
        window = std::make_unique<QtDialogWindow>(*dialog, nullptr, nullptr, QRect(QPoint(0, 0), GetParam().LayoutSize()),
                                                  GetParam().scale);
    }
    // Runs in reverse order: the window, made from *dialog, goes before the dialog, and the
    // resources are cleared last.
    void TearDown() override
    {
        window.reset();
        dialog.reset();
        AfxSetResources(nullptr);
    }

    // Valid only after SetUp's Create has succeeded; it dereferences the dialog's template without
    // a check.
    const DialogTemplate& Template() const { return *dialog->dialog_template(); }

    std::unique_ptr<CDialog> dialog;
    std::unique_ptr<QtDialogWindow> window;
};

TEST_P(QtWindowFitTest, TheWindowAndItsFrameFitTheScreen)
{
    QSize screen = GetParam().LayoutSize();
    // The frame is added to the window's own size, so the whole window, not just its contents,
    // must fit the layout area.
    EXPECT_LE(window->width() + QtDialogWindow::kFrameWidth, screen.width());
    EXPECT_LE(window->height() + QtDialogWindow::kFrameHeight, screen.height());
    // As readable as the smallest size unscaled: the same size in device pixels.
    EXPECT_GE(window->font().pointSizeF() * GetParam().scale, QtDialogWindow::kSmallestPoints - 1e-9);
    // The font may only shrink from the template's size, never grow on a large screen.
    EXPECT_LE(window->font().pointSizeF(), Template().fontPoints);
}

TEST_P(QtWindowFitTest, EveryControlLiesInsideTheWindow)
{
    for (const ControlTemplate& control : Template().controls) {
        if (control.id < 0)
            continue;
        QWidget* widget = window->widget_for(control.id);
        ASSERT_NE(widget, nullptr) << control.id;
        // The widget's geometry must lie wholly inside the window's own rectangle at the origin;
        // the message names the control id.
        EXPECT_TRUE(window->rect().contains(widget->geometry())) << control.id;
    }
}

TEST_P(QtWindowFitTest, NoTextIsCutAndNoneIsTooSmallToRead)
{
    // Texts shrink a little to fit their boxes, never far below the dialog font.
    double readable = QtDialogWindow::SmallestPoints(GetParam().scale) * 0.85;
    // Each button's text is measured without its access marks and must fit in the button's width
    // less 4 pixels.
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        QString text = lumora_qt::WithoutAccessMarks(button->text());
        EXPECT_LE(button->fontMetrics().horizontalAdvance(text), button->width() - 4) << text.toStdString();
        EXPECT_GE(button->font().pointSizeF(), readable) << text.toStdString();
    }
    for (QtStaticText* label : window->findChildren<QtStaticText*>()) {
        // LinesFor gives how many lines the label wraps into at its width, and HeightOf gives the
        // height those lines need; one pixel of slack is allowed against the label's height.
        int lines = QtStaticText::LinesFor(label->font(), label->text(), label->width());
        EXPECT_LE(QtStaticText::HeightOf(label->font(), lines), label->height() + 1) << label->text().toStdString();
        EXPECT_GE(label->font().pointSizeF(), readable) << label->text().toStdString();
    }
    // Group box titles are held to their box's width less 8 pixels; their font size is not
    // checked.
    for (QGroupBox* box : window->findChildren<QGroupBox*>())
        EXPECT_LE(box->fontMetrics().horizontalAdvance(box->title()), box->width() - 8) << box->title().toStdString();
}

// The main dialog's list as the program sets it up, full of dates: at every
// size a whole date fits its column, and the date is inside the list, in
// the room the vertical scroll bar leaves.
class QtListFitTest : public QtWindowFitTest {};

TEST_P(QtListFitTest, AWholeDateFitsItsColumnInsideTheList)
{
    // A fresh temporary folder holds the registry store, so the dialog's settings go to a file of
    // this test only.
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    RegistrySetStorePath(config.filePath(QStringLiteral("registry.db")).toStdString());
    CPackingDlg program;
    ASSERT_TRUE(program.Create());
    auto* list = program.Control<ListViewModel>(IDC_FILE_LIST);
    const char* dates[] = { "2026/12/17 14:55", "2000/00/00 00:00", "1999/09/09 19:59", "2088/08/28 08:48" };
    // Each row is inserted at position 0, so the last one inserted ends on top. Row r holds
    // dates[(199 - r) % 4], so rows 0 to 3 hold dates 3, 2, 1 and 0, one of each. The 200 rows are
    // enough to need the vertical scroll bar that the test then asserts is visible.
    for (int row = 0; row < 200; ++row) {
        list->InsertItem(0, "とても長い名前のファイル.mkv");
        list->SetItemText(0, 1, "4194304");
        list->SetItemText(0, 4, dates[row % 4]);
    }
    // A window of its own is made and shown here, because the check needs a real, exposed layout.
    QtDialogWindow shown(program, nullptr, nullptr, QRect(QPoint(0, 0), GetParam().LayoutSize()), GetParam().scale);
    shown.show();
    // Waiting for exposure lets the view finish its layout and show the scroll bar before any
    // geometry is read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    auto* view = qobject_cast<QTableView*>(shown.widget_for(IDC_FILE_LIST));
    ASSERT_NE(view, nullptr);
    const int dateColumn = 4;
    ASSERT_TRUE(view->verticalScrollBar()->isVisible());
    QStyle* style = view->style();
    // The style's horizontal text margin is the focus frame margin plus one on each side of the
    // text; this is both sides together.
    const int margins = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    for (int row = 0; row < 4; ++row) {
        // The option is filled as for a displayed cell, so the style returns the text rectangle of
        // that cell.
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.rect = view->visualRect(view->model()->index(row, dateColumn));
        option.font = view->font();
        option.fontMetrics = view->fontMetrics();
        option.text = view->model()->index(row, dateColumn).data().toString();
        option.features = QStyleOptionViewItem::HasDisplay;
        const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
        const int advance = option.fontMetrics.horizontalAdvance(option.text);
        EXPECT_LE(advance, room.width() - margins) << option.text.toStdString();
        // The text's right end, one margin in from the left of its rectangle, must stay within the
        // viewport, whose width leaves out the vertical scroll bar.
        EXPECT_LE(room.left() + margins / 2 + advance, view->viewport()->width()) << option.text.toStdString();
    }
    shown.hide();
    // Clears the store path set above; the temporary folder itself is removed when config goes out
    // of scope.
    RegistrySetStorePath("");
}

// Both dialogs at common screen sizes and desktop scales; the case names come from Name, so each
// screen must give a distinct name within a suite.
INSTANTIATE_TEST_SUITE_P(Screens, QtWindowFitTest,
                         ::testing::Values(Screen{ IDD_PACKING_DIALOG, QSize(1366, 768) },
                                           Screen{ IDD_PACKING_DIALOG, QSize(1280, 720) },
                                           Screen{ IDD_PACKING_DIALOG, QSize(1024, 768) },
                                           Screen{ IDD_PACKING_DIALOG, QSize(1920, 1080) },
                                           Screen{ IDD_PACKING_DIALOG, QSize(1366, 768), 1.25 },
                                           Screen{ IDD_PACKING_DIALOG, QSize(1366, 768), 1.5 },
                                           Screen{ IDD_PACKING_DIALOG, QSize(1920, 1080), 1.5 },
                                           Screen{ IDD_PACKING_DIALOG, QSize(1920, 1080), 2 },
                                           Screen{ IDD_PACKING_DIALOG, QSize(2560, 1440), 2 },
                                           Screen{ IDD_ABOUTBOX, QSize(1366, 768), 1.75 },
                                           Screen{ IDD_ABOUTBOX, QSize(1280, 720) },
                                           Screen{ IDD_ABOUTBOX, QSize(800, 480) }),
                         [](const auto& p) { return Name(p.param); });

// Only the packing dialog, since the list test builds CPackingDlg and looks up IDC_FILE_LIST
// whatever template the fixture used.
INSTANTIATE_TEST_SUITE_P(Screens, QtListFitTest,
                         ::testing::Values(Screen{ IDD_PACKING_DIALOG, QSize(1366, 768) },
                                           Screen{ IDD_PACKING_DIALOG, QSize(1280, 720) },
                                           Screen{ IDD_PACKING_DIALOG, QSize(1024, 768) },
                                           Screen{ IDD_PACKING_DIALOG, QSize(1920, 1080) },
                                           Screen{ IDD_PACKING_DIALOG, QSize(1366, 768), 1.25 },
                                           Screen{ IDD_PACKING_DIALOG, QSize(1366, 768), 1.5 },
                                           Screen{ IDD_PACKING_DIALOG, QSize(1920, 1080), 1.5 },
                                           Screen{ IDD_PACKING_DIALOG, QSize(1920, 1080), 2 },
                                           Screen{ IDD_PACKING_DIALOG, QSize(2560, 1440), 2 }),
                         [](const auto& p) { return Name(p.param); });

// Dialog units from the font's own metrics: a large screen shows the
// template at its own size, a small one shrinks font and units together.
TEST(QtWindowScaleTest, ALargeScreenKeepsTheNaturalSizeASmallOneShrinksIt)
{
    AfxSetResources(&ProgramResources());
    CDialog dialog(IDD_PACKING_DIALOG);
    ASSERT_TRUE(dialog.Create());
    const DialogTemplate& t = *dialog.dialog_template();
    // The natural dialog units are those of the template's own font at its own point size.
    QSizeF natural = QtDialogWindow::UnitsOfFont(QtDialogWindow::DialogFont(t.fontName, t.fontPoints));

    // A 3840x2160 area with no scale passed, where the template must keep its natural units and
    // font.
    QtDialogWindow large(dialog, nullptr, nullptr, QRect(0, 0, 3840, 2160));
    EXPECT_DOUBLE_EQ(large.unit_x(), natural.width());
    EXPECT_DOUBLE_EQ(large.unit_y(), natural.height());
    EXPECT_EQ(large.font().pointSizeF(), t.fontPoints);
    // The window is exactly the template's cx by cy converted with those units.
    EXPECT_EQ(large.size(), large.ToPixels(0, 0, t.cx, t.cy).size());

    int previousHeight = large.height();
    // Heights fall step by step at a fixed width, so each window may be no taller than the one
    // before and must fit with its frame.
    for (int height : { 900, 768, 720, 640 }) {
        QtDialogWindow window(dialog, nullptr, nullptr, QRect(0, 0, 1920, height));
        EXPECT_LE(window.height(), previousHeight) << height;
        EXPECT_LE(window.height() + QtDialogWindow::kFrameHeight, height) << height;
        // Shrunk no more than needed: a quarter point more would not fit.
        if (window.font().pointSizeF() < t.fontPoints) {
            // A font a quarter point larger gives new units; the template's height converted with
            // them, plus the frame, must overflow the screen. That shows the font was not shrunk a
            // quarter point or more beyond what fits.
            QFont bigger = QtDialogWindow::DialogFont(t.fontName, window.font().pointSizeF() + 0.25);
            QSizeF units = QtDialogWindow::UnitsOfFont(bigger);
            EXPECT_GT(std::lround(t.cy * units.height()) + QtDialogWindow::kFrameHeight, height) << height;
        }
        previousHeight = window.height();
    }
    AfxSetResources(nullptr);
}

// Tab and Shift+Tab walk the main dialog's controls in template order.
TEST(QtWindowTabTest, TabWalksTheTemplateOrderBothWays)
{
    AfxSetResources(&ProgramResources());
    CDialog dialog(IDD_PACKING_DIALOG);
    ASSERT_TRUE(dialog.Create());
    QtDialogWindow window(dialog, nullptr, nullptr, QRect(0, 0, 1920, 1080));
    // The window must be shown and active, or key clicks would not move focus between its widgets.
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    std::vector<int> expected;
    // Only controls that take focus are expected: those with a non-negative id that are not static
    // text, group boxes, progress bars or icons.
    for (const ControlTemplate& control : dialog.dialog_template()->controls) {
        if (control.id >= 0 && control.kind != ControlKind::Static && control.kind != ControlKind::GroupBox &&
            control.kind != ControlKind::Progress && control.kind != ControlKind::Icon)
            expected.push_back(control.id);
    }
    ASSERT_GT(expected.size(), 10u);
    window.widget_for(expected.front())->setFocus();
    // Records the focused control before each of n presses and once after the last, so n presses
    // from the first control yield n+1 ids.
    auto walk = [&](Qt::KeyboardModifiers modifiers) {
        std::vector<int> seen;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            seen.push_back(window.control_id_of(QApplication::focusWidget()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
        }
        seen.push_back(window.control_id_of(QApplication::focusWidget()));
        return seen;
    };
    // Forward: the template order, then back to the first control after wrapping.
    std::vector<int> forward = expected;
    forward.push_back(expected.front());
    EXPECT_EQ(walk(Qt::NoModifier), forward);
    // The forward walk ends on the first control, so the backward walk starts there, then goes
    // from the last control down to the first again. With ids a, b, c it expects a, c, b, a.
    std::vector<int> backward = { expected.front() };
    backward.insert(backward.end(), expected.rbegin(), expected.rend());
    EXPECT_EQ(walk(Qt::ShiftModifier), backward);
    AfxSetResources(nullptr);
}

} // namespace
