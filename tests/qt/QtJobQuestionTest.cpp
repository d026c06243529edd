// A copy into a folder that already holds some of the files, run from the
// main dialog's window: every question and error of the job comes over the
// job's window with the focus, its answer does what it says, and the final
// message counts what landed.
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dialogs/PackingDlg.h"
#include "platform/framework/WinApp.h"
#include "platform/qt/QtDesktop.h"
#include "platform/qt/QtDialogWindow.h"
#include "platform/qt/QtFileJob.h"
#include "platform/qt/QtText.h"
#include "platform/registry/Registry.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"
#include "tests/qt/QtProgramFixture.h"

namespace {
const char* const kReplaceTitle = "ファイルの置き換えの確認";

QProgressDialog* JobWindow()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String(lumora_qt::kFileJobWindowName) && window->isVisible())
            return qobject_cast<QProgressDialog*>(window);
    }
    return nullptr;
}

// A click as the window system delivers it, so that a window blocked by
// another modal one does not get it.
void ClickAsUser(QWidget* widget)
{
    QWidget* top = widget->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      widget->mapTo(top, widget->rect().center()));
}

QPushButton* ButtonNamed(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text)
            return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

// What a file of the output folder holds: n(ew) the source's bytes, o(ld)
// what was there before, - nothing, ? anything else.
char Holds(const std::string& path, const std::string& newBytes, const std::string& oldBytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return '-';
    std::ostringstream text;
    text << in.rdbuf();
    return text.str() == newBytes ? 'n' : text.str() == oldBytes ? 'o' : '?';
}

enum class Box { Question, Error };

// One box of the job and how the user answers it: a button's text, or a key
// with Alt pressed in the box.
struct Answer {
    Box box;
    const char* button;
    Qt::Key altKey = Qt::Key_unknown;
};

// How a box was found when it was answered.
struct Seen {
    Box box = Box::Question;
    bool overJobWindow = false;  // the job's window was up and the box is modal to it
    bool onTop = false;          // the innermost modal window
    bool focused = false;        // the box's window has the keyboard
    QString caption;
};

struct Case {
    const char* name;
    std::vector<Answer> answers;
    bool sourceGone;  // c.bin removed after the scan
    const char* finalText;
    const char* landed;  // a.bin, b.bin and c.bin in the output folder afterwards: n(ew), o(ld) or -(none)
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class QtJobQuestionTest : public QtProgramFixture<::testing::TestWithParam<Case>> {};

TEST_P(QtJobQuestionTest, EachAnswerDoesWhatItSaysOverTheJobWindow)
{
    const Case& c = GetParam();
    const std::string source = m_files.filePath(QStringLiteral("src")).toStdString();
    const std::string out = m_files.filePath(QStringLiteral("out")).toStdString();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(source)));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(out)));
    // Sizes of 2, 4 and 6 KB: the scan lists them, and the copy takes them, in this order.
    const std::vector<std::pair<std::string, std::size_t>> files = { { "a.bin", 2 }, { "b.bin", 4 }, { "c.bin", 6 } };
    for (const auto& [name, kb] : files)
        std::ofstream(source + "/" + name, std::ios::binary) << "new " << name << std::string(kb * 1024, 'x');
    for (const char* name : { "a.bin", "b.bin" })
        std::ofstream(out + "/" + name, std::ios::binary) << "old " << name;

    std::vector<Seen> seen;
    QStringList finals;
    std::size_t next = 0;
    QPointer<QMessageBox> waiting;
    QElapsedTimer waitingSince;
    QElapsedTimer overall;
    overall.start();
    QTimer poller;
    poller.setInterval(10);
    QObject::connect(&poller, &QTimer::timeout, [&] {
        // A box nobody can answer must not hang the test.
        if (overall.elapsed() > 15000) {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
            if (QProgressDialog* job = JobWindow())
                job->cancel();
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!waiting && box && box->isVisible() && box != waiting) {
            if (!JobWindow() && box->windowTitle() == lumora_qt::ToQString(AfxGetAppName()) &&
                box->icon() != QMessageBox::Critical) {
                finals << box->text();
                ClickAsUser(box->button(QMessageBox::Ok));
                return;
            }
            waiting = box;
            waitingSince.start();
            return;
        }
        // Answered only once the job's window would have shown in any case.
        if (!waiting || waitingSince.elapsed() < lumora_qt::kFileJobWindowDelay.count() + 300)
            return;
        QMessageBox* asked = waiting.data();
        waiting.clear();
        Seen s;
        s.box = asked->windowTitle() == QString::fromUtf8(kReplaceTitle) ? Box::Question : Box::Error;
        QProgressDialog* job = JobWindow();
        s.overJobWindow = job != nullptr && asked->parentWidget() == job && asked->windowHandle() &&
                          asked->windowHandle()->transientParent() == job->windowHandle();
        s.onTop = QApplication::activeModalWidget() == asked;
        s.focused = QGuiApplication::focusWindow() == asked->windowHandle() && asked->focusWidget() != nullptr &&
                    asked->isAncestorOf(asked->focusWidget());
        s.caption = asked->windowTitle();
        seen.push_back(s);
        if (next >= c.answers.size()) {
            asked->close();
            return;
        }
        const Answer& a = c.answers[next++];
        if (a.altKey != Qt::Key_unknown) {
            QTest::keyClick(asked->windowHandle(), a.altKey, Qt::AltModifier);
        } else if (QPushButton* button = ButtonNamed(asked, QString::fromUtf8(a.button))) {
            ClickAsUser(button);
        } else {
            ADD_FAILURE() << "no button " << a.button;
            asked->close();
        }
    });
    poller.start();
    CPackingDlg dialog;
    int rows = 0;
    QTimer::singleShot(0, [&] {
        QtDialogWindow* window = m_desktop.window_of(&dialog);
        ASSERT_NE(window, nullptr);
        dialog.Control<EditModel>(IDC_SOURCE_FOLDER)->UserSetText(CString(source));
        dialog.Control<ButtonModel>(IDC_SCAN)->UserClick();
        auto* list = dialog.Control<ListViewModel>(IDC_FILE_LIST);
        rows = list->GetItemCount();
        for (int row = 0; row < rows; ++row)
            list->UserToggleCheck(row);
        dialog.Control<ComboBoxModel>(IDC_OPERATION)->UserSelect(1);  // copy
        dialog.Control<EditModel>(IDC_OUTPUT_FOLDER)->UserSetText(CString(out));
        if (c.sourceGone)
            std::remove((source + "/c.bin").c_str());
        ClickAsUser(window->widget_for(IDC_RUN_PACKAGING));
        ClickAsUser(window->widget_for(IDC_EXIT));
    });
    dialog.DoModal();
    poller.stop();

    EXPECT_EQ(rows, 3);

    ASSERT_EQ(seen.size(), c.answers.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].box, c.answers[i].box);
        EXPECT_TRUE(seen[i].overJobWindow);
        EXPECT_TRUE(seen[i].onTop);
        EXPECT_TRUE(seen[i].focused);
        if (seen[i].box == Box::Error) {
            EXPECT_EQ(seen[i].caption, lumora_qt::ToQString(AfxGetAppName()));
        }
    }
    EXPECT_EQ(finals, QStringList { QString::fromUtf8(c.finalText) });
    std::string landed;
    for (const auto& [name, kb] : files)
        landed += Holds(out + "/" + name, "new " + name + std::string(kb * 1024, 'x'), "old " + name);
    EXPECT_EQ(landed, c.landed);
}

const Answer kYes { Box::Question, "はい(&Y)" };
const Answer kNo { Box::Question, "いいえ(&N)" };

INSTANTIATE_TEST_SUITE_P(
    Answers, QtJobQuestionTest,
    ::testing::Values(
        Case { "YesYes", { kYes, kYes }, false, "3個のファイルをコピーしました", "nnn" },
        Case { "NoNo", { kNo, kNo }, false, "1個のファイルをコピーしました", "oon" },
        Case { "NoThenYes", { kNo, kYes }, false, "2個のファイルをコピーしました", "onn" },
        Case { "YesToAll", { { Box::Question, "以降すべてはい(&A)" } }, false, "3個のファイルをコピーしました", "nnn" },
        Case { "NoToAll", { { Box::Question, "以降すべていいえ(&L)" } }, false, "1個のファイルをコピーしました", "oon" },
        Case { "NoToAllByAltL", { { Box::Question, "", Qt::Key_L } }, false, "1個のファイルをコピーしました", "oon" },
        Case { "NoByAltN", { { Box::Question, "", Qt::Key_N }, { Box::Question, "", Qt::Key_N } }, false,
               "1個のファイルをコピーしました", "oon" },
        Case { "Cancel", { { Box::Question, "キャンセル" } }, false, "0個のファイルをコピーしたところで中止しました。", "oo-" },
        Case { "MissingSource", { { Box::Question, "以降すべていいえ(&L)" }, { Box::Error, "OK" } }, true,
               "ファイルのコピーが行えませんでした", "oo-" }),
    [](const auto& p) { return std::string(p.param.name); });
} // namespace
