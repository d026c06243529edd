// The window of a long move or copy: one bar over the whole job, the replace
// question with answers for the rest of it, and キャンセル.
#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/qt/QtDesktop.h"
#include "platform/qt/QtFileJob.h"

namespace {
using namespace std::chrono_literals;

// Returns the visible top-level widget with the job window's object name, or null if none is up; a
// hidden one is skipped, so a closed job window counts as gone.
QProgressDialog* JobWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String(lumora_qt::kFileJobWindowName) && window->isVisible())
            return qobject_cast<QProgressDialog*>(window);
    }
    return nullptr;
}

// Counts the job windows that were shown.
class ShowCounter final : public QObject {
public:
    // Filters the events of every object in the application for as long as the counter lives; the
    // destructor takes the filter off again, so each loop pass below counts only its own job.
    ShowCounter() { qApp->installEventFilter(this); }
    ~ShowCounter() override { qApp->removeEventFilter(this); }
    int shown = 0;

protected:
    // Counts Show events by object name alone, so every showing of a job window adds one;
    // returning false lets each event reach its target unchanged.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == QLatin1String(lumora_qt::kFileJobWindowName))
            ++shown;
        return false;
    }
};

// Calls step every few milliseconds on the window's thread until it returns true.
class Poller {
public:
    // Holding the timer as a member means destroying the Poller stops it; until then step runs on
    // every tick that events are processed, and returning true ends the polling.
    explicit Poller(std::function<bool()> step)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this, step = std::move(step)] {
            if (step())
                m_timer.stop();
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
};

class QtFileJobTest : public ::testing::Test {
protected:
    QtDesktop desktop;
};

TEST_F(QtFileJobTest, TheWindowCountsFilesAndBytesAndCancelStopsTheJob)
{
    // A window of the program, open before the job: it takes no input meanwhile.
    QPushButton other(QStringLiteral("other"));
    int otherClicks = 0;
    QObject::connect(&other, &QPushButton::clicked, [&] { ++otherClicks; });
    other.show();

    std::atomic<int> released { 0 };  // files the test has let finish
    int abandonedAt = -1;
    int refusedAt = -1;
    // The job's work: each of three 1000-byte files reports half its bytes, then waits until the
    // test releases it, the job is stopped or 20 s pass, so the window can be read mid-file; a
    // refused StartFile or a false FileProgress ends the work and records at which file.
    const auto work = [&](FileJob& job) {
        for (int i = 0; i < 3; ++i) {
            if (!job.StartFile("/src/ファイル" + std::to_string(i + 1) + ".bin", 1000)) {
                refusedAt = i;
                return;
            }
            job.FileProgress(500);
            const auto giveUp = std::chrono::steady_clock::now() + 20s;
            while (released.load() <= i && !job.Stopped() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(2ms);
            // A cancel shows up here as false, and the file is still finished before the work
            // returns.
            const bool going = job.FileProgress(1000);
            job.FinishFile();
            if (!going) {
                abandonedAt = i;
                return;
            }
        }
    };

    // 0 waits for file 1, 1 waits for file 2, 2 means the window's button was clicked.
    int stage = 0;
    QString firstText, secondText;
    int firstValue = -1, secondValue = -1, maximum = 0;
    QString title;
    int titleRoom = 0;  // the window's width beyond its title's
    int clicksDuringJob = -1;
    const auto started = std::chrono::steady_clock::now();
    std::chrono::milliseconds shownAfter { 0 };
    // Stage 0 reads the window at file 1, clicks the other window, which must get nothing while
    // the job runs, and releases file 1; stage 1 reads it at file 2 and clicks the first push
    // button found in the window, leaving file 2 held at 500 bytes so the cancel lands mid-file.
    Poller poller([&] {
        QProgressDialog* window = JobWindow();
        if (window == nullptr)
            return false;
        if (stage == 0 && window->labelText().contains(QStringLiteral("1 / 3"))) {
            shownAfter = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            firstText = window->labelText();
            firstValue = window->value();
            maximum = window->maximum();
            title = window->windowTitle();
            QFont bold = window->font();
            bold.setBold(true);
            titleRoom = window->width() - QFontMetrics(bold).horizontalAdvance(title);
            QTest::mouseClick(&other, Qt::LeftButton);
            clicksDuringJob = otherClicks;
            // Lets file 1 finish; file 2 then stays held because released stays at 1.
            released = 1;
            stage = 1;
        } else if (stage == 1 && window->labelText().contains(QStringLiteral("2 / 3"))) {
            secondText = window->labelText();
            secondValue = window->value();
            QPushButton* cancel = window->findChild<QPushButton*>();
            if (cancel != nullptr)
                cancel->click();
            stage = 2;
            return true;
        }
        return false;
    });
    // The poller's stages must run while this call is in progress, since stage is checked to be 2
    // as soon as it returns.
    desktop.RunFileJob(FileJobRequest { "選択されたファイルをコピーしています...", 3, 3000 }, work);

    ASSERT_EQ(stage, 2);
    // The window shows only after a delay, so the first reading cannot come before 450 ms.
    EXPECT_GE(shownAfter, 450ms);
    EXPECT_EQ(title, QStringLiteral("選択されたファイルをコピーしています..."));
    // Room for the frame's icon and buttons beside the whole title.
    EXPECT_GE(titleRoom, 4 * QFontMetrics(QApplication::font()).height());
    EXPECT_TRUE(firstText.contains(QStringLiteral("ファイル1.bin"))) << firstText.toStdString();
    EXPECT_TRUE(firstText.contains(QStringLiteral("1 / 3 ファイル"))) << firstText.toStdString();
    // 3000 bytes show as 2.9 KB (3000 / 1024 = 2.93); 500 bytes stay in bytes.
    EXPECT_TRUE(firstText.contains(QStringLiteral("500 バイト / 2.9 KB"))) << firstText.toStdString();
    EXPECT_TRUE(firstText.contains(QStringLiteral("残り時間"))) << firstText.toStdString();
    // The bar counts bytes of the whole job scaled to its maximum: with a maximum of 1000, 1000 *
    // 500 / 3000 = 166 after integer division.
    EXPECT_EQ(firstValue, maximum * 500 / 3000);
    EXPECT_TRUE(secondText.contains(QStringLiteral("ファイル2.bin"))) << secondText.toStdString();
    EXPECT_TRUE(secondText.contains(QStringLiteral("1.5 KB / 2.9 KB"))) << secondText.toStdString();
    // 1000 bytes of file 1 plus 500 of file 2 give 1500 of 3000, half the bar; 1500 / 1024 = 1.46
    // shows as 1.5 KB.
    EXPECT_EQ(secondValue, maximum * 1500 / 3000);
    // The file in progress was abandoned and no further one started.
    EXPECT_EQ(abandonedAt, 1);
    EXPECT_EQ(refusedAt, -1);
    EXPECT_EQ(JobWindow(), nullptr);
    // The click made while the job ran did not reach the other window, and one made afterwards
    // does.
    EXPECT_EQ(clicksDuringJob, 0);
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_EQ(otherClicks, 1);
}

TEST_F(QtFileJobTest, OnlyAJobThatTakesAWhileShowsItsWindow)
{
    // A 50 ms job ends before the window would show and shows none; a 1200 ms one shows it exactly
    // once.
    for (auto [lasts, windows] : { std::pair { 50ms, 0 }, std::pair { 1200ms, 1 } }) {
        SCOPED_TRACE(lasts.count());
        ShowCounter counter;
        // The init-capture copies the binding, since a structured binding cannot be captured by
        // name before C++20.
        desktop.RunFileJob(FileJobRequest { "t", 1, 10 }, [lasts = lasts](FileJob& job) {
            job.StartFile("/a", 10);
            std::this_thread::sleep_for(lasts);
            job.FinishFile();
        });
        EXPECT_EQ(counter.shown, windows);
        EXPECT_EQ(JobWindow(), nullptr);
    }
}

void Write(const QString& path, const std::string& text)
{
    // Binary mode writes the bytes as given; the stream is a temporary, so it is flushed and
    // closed at the end of the statement.
    std::ofstream(path.toStdString(), std::ios::binary) << text;
}

// Reads the whole file in binary; a file that cannot be opened yields an empty string.
std::string Read(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The button pressed on the replace question, whether all three source files then land in out, and
// whether the job ends stopped.
struct ReplaceCase {
    const char* button;
    bool replaced;
    bool stopped;
};

class QtReplaceTest : public QtFileJobTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(QtReplaceTest, TheAnswerHoldsForTheRestOfTheJob)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir(QStringLiteral("src"));
    QDir(dir.path()).mkdir(QStringLiteral("out"));
    const std::vector<std::string> names = { "a.txt", "b.txt", "c.txt" };
    for (const std::string& name : names) {
        Write(dir.filePath(QString::fromStdString("src/" + name)), "new " + name);
        Write(dir.filePath(QString::fromStdString("out/" + name)), "old " + name);
    }
    int questions = 0;
    QStringList buttons;
    // Answers the first visible message box with the case's button; if no button has that text, it
    // rejects the box and stops polling.
    Poller poller([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible())
            return false;
        ++questions;
        buttons.clear();
        QPushButton* chosen = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            buttons << button->text();
            if (button->text() == QString::fromUtf8(GetParam().button))
                chosen = qobject_cast<QPushButton*>(button);
        }
        if (chosen == nullptr) {
            box->reject();
            return true;
        }
        chosen->click();
        // Polling goes on after an answer, so any later question would push questions above 1.
        return false;
    });
    int landed = 0;
    bool stopped = false;
    desktop.RunFileJob(FileJobRequest { "t", 3, 30 }, [&](FileJob& job) {
        // SHFileOperationA takes lists ended by two NULs: the appended '\0' plus the one c_str
        // adds.
        const std::string to = dir.filePath(QStringLiteral("out")).toStdString() + std::string(1, '\0');
        for (const std::string& name : names) {
            if (!job.StartFile(name, 10))
                break;
            const std::string from = dir.filePath(QString::fromStdString("src/" + name)).toStdString() +
                                     std::string(1, '\0');
            SHFILEOPSTRUCTA operation {};
            operation.wFunc = FO_COPY;
            operation.pFrom = from.c_str();
            operation.pTo = to.c_str();
            // Only a copy that returns 0 counts; a declined or cancelled replace leaves the old
            // file and is not counted.
            if (SHFileOperationA(&operation) == 0)
                ++landed;
            job.FinishFile();
        }
        // Read after the loop, so it covers both a Cancel on the question and a StartFile refused
        // afterwards.
        stopped = job.Stopped();
    });
    EXPECT_EQ(questions, 1);
    for (const char* expected : { "はい(&Y)", "いいえ(&N)", "以降すべてはい(&A)", "以降すべていいえ(&L)", "キャンセル" })
        EXPECT_TRUE(buttons.contains(QString::fromUtf8(expected))) << expected;
    // Yes to all replaces all three files; No to all and Cancel replace none.
    EXPECT_EQ(landed, GetParam().replaced ? 3 : 0);
    EXPECT_EQ(stopped, GetParam().stopped);
    for (const std::string& name : names)
        EXPECT_EQ(Read(dir.filePath(QString::fromStdString("out/" + name))),
                  (GetParam().replaced ? "new " : "old ") + name);
}

INSTANTIATE_TEST_SUITE_P(Buttons, QtReplaceTest,
                         ::testing::Values(ReplaceCase { "以降すべてはい(&A)", true, false },
                                           ReplaceCase { "以降すべていいえ(&L)", false, false },
                                           ReplaceCase { "キャンセル", false, true }),
                         [](const auto& testCase) {
                             // Names each case by its expected result, since the button texts are
                             // not valid test names.
                             return std::string(testCase.param.replaced ? "YesToAll"
                                                : testCase.param.stopped ? "Cancel"
                                                                     : "NoToAll");
                         });
} // namespace
