// 自動選択 and 振り分け through the main dialog's window, with every read of a
// file's size slowed down: while the reads run, the window is painted again
// and again, and each time under the wait cursor.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "dialogs/PackingDlg.h"
#include "platform/framework/WinApp.h"
#include "platform/qt/QtDesktop.h"
#include "platform/qt/QtDialogWindow.h"
#include "platform/qt/QtEventFilter.h"
#include "platform/registry/Registry.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"
#include "tests/qt/QtProgramFixture.h"
#include "tests/support/SlowLooks.h"

namespace {
// Number of files written to the source folder. The test expects every one of them to end up
// checked, and exactly that many slowed reads.
constexpr int kFiles = 40;
// Index given to the media combo's UserSelect before a target size is typed into IDC_TARGET.
constexpr int kCustomTarget = 4;

// Sends the click to the top-level window's handle, at the widget's centre mapped into window
// coordinates. It goes through the window's input path as a real mouse click does, rather than
// straight to the widget.
void ClickAsUser(QWidget* widget)
{
    QWidget* top = widget->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, widget->mapTo(top, widget->rect().center()));
}

// One paint event seen on the dialog's window: when it came, and whether the application's
// override cursor was the wait cursor at that moment.
struct Paint {
    std::chrono::steady_clock::time_point at;
    bool waitCursor = false;
};

class QtBusyCommandTest : public QtProgramFixture<::testing::TestWithParam<int>> {};

// Runs once for each command in the instantiation below, so both commands must keep the wait
// cursor up through every read.
TEST_P(QtBusyCommandTest, TheWindowIsPaintedUnderTheWaitCursorWhileTheSizesAreRead)
{
    const std::string source = m_files.path().toStdString();
    // File fi holds 1024 * (i + 1) bytes, so f0 is 1 KiB and f39 is 40 KiB. At 10 ms a read, the
    // 40 reads take about 0.4 s.
    for (int i = 0; i < kFiles; ++i)
        std::ofstream(source + "/f" + std::to_string(i) + ".bin", std::ios::binary) << std::string(1024 * (i + 1), 'x');

    // SlowLooks holds each file read for 10 ms and records when each one started and ended.
    SlowLooks slow(std::chrono::milliseconds(10));
    CPackingDlg dialog;
    std::vector<Paint> paints;
    // The filter returns false so the paint still happens after it is recorded.
    QtEventFilter countPaints(QEvent::Paint, [&](QEvent*) {
        const QCursor* cursor = QApplication::overrideCursor();
        paints.push_back({std::chrono::steady_clock::now(), cursor && cursor->shape() == Qt::WaitCursor});
        return false;
    });
    // Something in the window wants painting all the time, as a window another
    // one passes over does.
    QTimer poke;
    poke.setInterval(10);
    QObject::connect(&poke, &QTimer::timeout, [&] {
        if (QtDialogWindow* window = m_desktop.window_of(&dialog))
            window->update();
    });
    int checked = 0;
    // A zero-delay shot runs once DoModal's loop is turning, when the dialog's window exists and
    // can be found.
    QTimer::singleShot(0, [&] {
        QtDialogWindow* window = m_desktop.window_of(&dialog);
        ASSERT_NE(window, nullptr);
        window->installEventFilter(&countPaints);
        dialog.Control<EditModel>(IDC_SOURCE_FOLDER)->UserSetText(CString(source));
        dialog.Control<ButtonModel>(IDC_SCAN)->UserClick();
        dialog.Control<ComboBoxModel>(IDC_MEDIA)->UserSelect(kCustomTarget);
        dialog.Control<EditModel>(IDC_TARGET)->UserSetText("100000");
        poke.start();
        // The slow reads are installed only around the command's click, so the reads made by the
        // scan are not recorded and seen() holds exactly kFiles entries.
        SetSystemCallsForTesting(&slow);
        ClickAsUser(window->widget_for(GetParam()));
        // The click is delivered synchronously, so the command has finished here and the normal
        // reads can come back.
        SetSystemCallsForTesting(nullptr);
        poke.stop();
        auto* list = dialog.Control<ListViewModel>(IDC_FILE_LIST);
        for (int row = 0; row < list->GetItemCount(); ++row)
            checked += list->GetCheck(row) ? 1 : 0;
        // Clicking exit ends DoModal, which lets the checks below run.
        ClickAsUser(window->widget_for(IDC_EXIT));
    });
    dialog.DoModal();

    EXPECT_EQ(checked, kFiles);
    const std::vector<SlowLooks::Seen> seen = slow.seen();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kFiles));
    int paintedWhileReading = 0;
    for (const Paint& paint : paints) {
        // Only paints between the first read's start and the last read's end count. Paints before
        // or after the command may come without the wait cursor.
        if (paint.at < seen.front().start || paint.at > seen.back().end)
            continue;
        ++paintedWhileReading;
        EXPECT_TRUE(paint.waitCursor);
    }
    // The reads take 0.4 s: a window painted every 0.2 s at the least is painted twice.
    EXPECT_GE(paintedWhileReading, 2);
}

INSTANTIATE_TEST_SUITE_P(Commands, QtBusyCommandTest, ::testing::Values(IDC_AUTO_FILL, IDC_PLAN_DISCS),
                         [](const ::testing::TestParamInfo<int>& command) {
                             return command.param == IDC_AUTO_FILL ? std::string("AutoFill") : std::string("PlanDiscs");
                         });

} // namespace
