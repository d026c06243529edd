// The main dialog's slow commands through the real Qt window, next to the same
// commands on the scripted desktop that lumora-drive uses, in one run.
//
//     lumora_window_bench [ROWS [ROUNDS [FOLDER]]]     (100000 rows, 2 rounds when left out)
//
// The folder scanned is the X bench's set of realistic names
// (/tmp/lumora-xbench-ROWS, made once); FOLDER or LUMORA_WINDOW_FOLDER=DIR
// names another.
//
// A window step counts until the window has handled everything the command
// left for the event loop (redraws included); a headless step until the
// command returns. Beside each window step: the longest the event loop went
// without a turn (the window paints only when it turns) and when it first
// turned with the wait cursor up, the worst of the rounds.
#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/window/RealisticFolder.h"
#include "dialogs/PackingDlg.h"
#include "platform/qt/QtDesktop.h"
#include "platform/qt/QtDialogWindow.h"
#include "platform/registry/Registry.h"
#include "platform/scripted/ScriptedDesktop.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"

namespace fs = std::filesystem;

namespace {

// The window's desktop, with every box answered at once: a box would wait
// for a user.
class AnsweringDesktop final : public QtDesktop {
public:
    int MessageBox(const MessageBoxRequest&) override
    {
        ++boxes;
        return IDOK;
    }
    int boxes = 0;
};

// One way of handing the user's commands to the dialog.
class Driver {
public:
    virtual ~Driver() = default;
    virtual void Click(int id) = 0;
    virtual void Header(int column) = 0;
    virtual void HighlightAll() = 0;
    virtual void PickMemo(int index) = 0;
    // Lets the desktop finish what the command left for later.
    virtual void Settle() {}
};

class HeadlessDriver final : public Driver {
public:
    explicit HeadlessDriver(CPackingDlg& dialog) : m_dialog(dialog) {}
    void Click(int id) override
    {
        m_dialog.SetFocusTo(id);
        m_dialog.Control<ButtonModel>(id)->UserClick();
    }
    void Header(int column) override { m_dialog.Control<ListViewModel>(IDC_FILE_LIST)->UserClickHeader(column); }
    void HighlightAll() override
    {
        auto* list = m_dialog.Control<ListViewModel>(IDC_FILE_LIST);
        std::vector<int> rows(static_cast<std::size_t>(list->GetItemCount()));
        for (std::size_t i = 0; i < rows.size(); ++i)
            rows[i] = static_cast<int>(i);
        list->UserSetHighlight(rows);
    }
    void PickMemo(int index) override { m_dialog.Control<ListBoxModel>(IDC_MEMO_LIST)->UserSelect(index); }

private:
    CPackingDlg& m_dialog;
};

// Clicks and keys on the widgets, as a user gives them.
class WindowDriver final : public Driver {
public:
    explicit WindowDriver(QtDialogWindow& window) : m_window(window) {}
    void Click(int id) override
    {
        auto* button = qobject_cast<QPushButton*>(m_window.widget_for(id));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void Header(int column) override
    {
        QHeaderView* header = View()->horizontalHeader();
        QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }
    void HighlightAll() override
    {
        View()->setFocus();
        QTest::keyClick(View(), Qt::Key_A, Qt::ControlModifier);
    }
    void PickMemo(int index) override
    {
        auto* memos = qobject_cast<QListWidget*>(m_window.widget_for(IDC_MEMO_LIST));
        QTest::mouseClick(memos->viewport(), Qt::LeftButton, {}, memos->visualItemRect(memos->item(index)).center());
    }
    void Settle() override
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

private:
    QTableView* View() const { return qobject_cast<QTableView*>(m_window.widget_for(IDC_FILE_LIST)); }
    QtDialogWindow& m_window;
};

struct Step {
    const char* name;
    std::function<void(Driver&)> run;
};

// A timer that ticks every few milliseconds whenever the event loop turns.
class LoopWatch {
public:
    LoopWatch()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    }
    void Start()
    {
        m_start = m_last = std::chrono::steady_clock::now();
        m_longest = 0;
        m_cursorAfter = -1;
        m_timer.start();
    }
    void Stop()
    {
        Tick();
        m_timer.stop();
    }
    double longest() const { return m_longest; }
    // -1 when the wait cursor was never seen up.
    double cursor_after() const { return m_cursorAfter; }

private:
    void Tick()
    {
        const auto now = std::chrono::steady_clock::now();
        m_longest = std::max(m_longest, std::chrono::duration<double>(now - m_last).count());
        m_last = now;
        const QCursor* cursor = QApplication::overrideCursor();
        if (m_cursorAfter < 0 && cursor && cursor->shape() == Qt::WaitCursor)
            m_cursorAfter = std::chrono::duration<double>(now - m_start).count();
    }

    QTimer m_timer;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_last;
    double m_longest = 0;
    double m_cursorAfter = -1;
};

struct Watched {
    std::vector<double> longest;
    std::vector<double> cursorAfter;
};

double Seconds(const std::function<void()>& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<double> RunSteps(Driver& driver, const std::vector<Step>& steps, Watched* watched = nullptr)
{
    std::vector<double> times;
    LoopWatch watch;
    for (const Step& step : steps) {
        if (watched)
            watch.Start();
        times.push_back(Seconds([&] {
            step.run(driver);
            driver.Settle();
        }));
        if (watched) {
            watch.Stop();
            watched->longest.push_back(watch.longest());
            watched->cursorAfter.push_back(watch.cursor_after());
        }
    }
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
    if (rows <= 0 || rounds <= 0) {
        std::fprintf(stderr, "usage: %s [ROWS [ROUNDS [FOLDER]]]\n", argv[0]);
        return 2;
    }
    std::printf("making or finding %d files...\n", rows);
    std::fflush(stdout);
    // FOLDER, or LUMORA_WINDOW_FOLDER, names a folder made elsewhere (the X
    // bench's or the growth benchmark's realistic names); ROWS then only
    // labels the figures.
    const char* given = std::getenv("LUMORA_WINDOW_FOLDER");
    const fs::path folder = argc > 3          ? fs::path(argv[3])
                            : given && *given ? fs::path(given)
                                              : EnsureRealisticFolder(rows);
    // The store keeps to a private folder (it refuses a shared one such as /tmp);
    // without one every settings call would fail at once, and cost nothing.
    std::string settingsFolder = (fs::temp_directory_path() / "lumora-bench-window-settings-XXXXXX").string();
    if (!::mkdtemp(settingsFolder.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    RegistrySetStorePath(settingsFolder + "/registry.db");
    AfxSetResources(&ProgramResources());

    // The steps a user takes, the same for both desktops; those marked
    // "(setup)" only prepare the next ones.
    const std::vector<Step> steps = {
        {"scan", [](Driver& d) { d.Click(IDC_SCAN); }},
        {"header sort", [](Driver& d) { d.Header(0); }},
        {"header sort, KB", [](Driver& d) { d.Header(1); }},
        {"header sort, date", [](Driver& d) { d.Header(4); }},
        {"header sort, path", [](Driver& d) { d.Header(5); }},
        {"highlight all (setup)", [](Driver& d) { d.HighlightAll(); }},
        {"一括", [](Driver& d) { d.Click(IDC_CHECK_HIGHLIGHTED); }},
        {"memo add (setup)", [](Driver& d) { d.Click(IDC_ADD_MEMO); }},
        {"クリア", [](Driver& d) { d.Click(IDC_CLEAR_CHECKS); }},
        {"memo recall", [](Driver& d) { d.PickMemo(0); }},
        {"クリア (setup)", [](Driver& d) { d.Click(IDC_CLEAR_CHECKS); }},
        {"自動選択", [](Driver& d) { d.Click(IDC_AUTO_FILL); }},
        {"振り分け", [](Driver& d) { d.Click(IDC_PLAN_DISCS); }},
    };
    const CString source(folder.c_str());

    // A first scan fills the file system's caches, so that neither side pays for them.
    {
        ScriptedDesktop desktop(ScriptedDesktop::Mode::Lenient);
        Desktop::SetCurrent(&desktop);
        CPackingDlg dialog;
        dialog.Create();
        dialog.Control<EditModel>(IDC_SOURCE_FOLDER)->UserSetText(source);
        HeadlessDriver(dialog).Click(IDC_SCAN);
        Desktop::SetCurrent(nullptr);
    }

    // The other helpers on the machine come and go: the two sides take turns,
    // and each step keeps its best time.
    std::vector<double> headless(steps.size(), 1e9);
    std::vector<double> windowed(steps.size(), 1e9);
    auto keepBest = [](std::vector<double>& best, const std::vector<double>& times) {
        for (std::size_t i = 0; i < best.size(); ++i)
            best[i] = std::min(best[i], times[i]);
    };
    std::vector<double> worstLongest(steps.size(), 0);
    std::vector<double> worstCursor(steps.size(), -1);
    int boxes = 0;
    auto runHeadless = [&] {
        ScriptedDesktop desktop(ScriptedDesktop::Mode::Lenient);
        Desktop::SetCurrent(&desktop);
        CPackingDlg dialog;
        dialog.Create();
        dialog.Control<EditModel>(IDC_SOURCE_FOLDER)->UserSetText(source);
        HeadlessDriver driver(dialog);
        keepBest(headless, RunSteps(driver, steps));
        Desktop::SetCurrent(nullptr);
    };
    auto runWindow = [&] {
        AnsweringDesktop desktop;
        Desktop::SetCurrent(&desktop);
        CPackingDlg dialog;
        dialog.Create();
        QtDialogWindow window(dialog);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            std::fprintf(stderr, "the window was not shown\n");
        dialog.Control<EditModel>(IDC_SOURCE_FOLDER)->UserSetText(source);
        QCoreApplication::processEvents();
        WindowDriver driver(window);
        Watched watched;
        keepBest(windowed, RunSteps(driver, steps, &watched));
        for (std::size_t i = 0; i < steps.size(); ++i) {
            worstLongest[i] = std::max(worstLongest[i], watched.longest[i]);
            worstCursor[i] = std::max(worstCursor[i], watched.cursorAfter[i]);
        }
        boxes += desktop.boxes;
        Desktop::SetCurrent(nullptr);
    };
    // The side that runs second finds the heap the first one left behind;
    // with a million rows that alone costs a tenth. So they take turns going first.
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            runHeadless();
            runWindow();
        } else {
            runWindow();
            runHeadless();
        }
    }

    std::printf("%d rows (%s), best of %d rounds, %d boxes answered in the window\n", rows, folder.c_str(), rounds, boxes);
    std::printf("%-24s %12s %12s %8s %12s %12s\n", "step", "headless s", "window s", "ratio", "no turn s", "cursor s");
    for (std::size_t i = 0; i < steps.size(); ++i) {
        std::printf("%-24s %12.3f %12.3f %8.2f %12.3f ", steps[i].name, headless[i], windowed[i],
                    headless[i] > 0 ? windowed[i] / headless[i] : 0.0, worstLongest[i]);
        if (worstCursor[i] < 0)
            std::printf("%12s\n", "-");
        else
            std::printf("%12.3f\n", worstCursor[i]);
    }
    RegistrySetStorePath("");
    std::error_code ignored;
    fs::remove_all(settingsFolder, ignored);
    return 0;
}
