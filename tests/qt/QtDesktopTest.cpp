/*
 * Drives QtDesktop, installed by the fixture as the current Desktop, through real modal windows:
 * DoModal dialogs, nested dialogs, message boxes, the save and folder pickers, document opening,
 * the wait cursor, and the file-operation progress, question and error boxes. Each of these calls
 * blocks in a modal loop of its own, so a test first arms OnNextModal. Its timer fires inside that
 * loop, finds the active modal widget and plays the user's keys or clicks on it. That ends the
 * loop and lets the call return an answer for the test to check.
 */
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QListWidget>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QHeaderView>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

#include <sys/stat.h>

#include "platform/framework/WinApp.h"
#include "platform/qt/QtDesktop.h"
#include "platform/qt/QtDialogWindow.h"
#include "platform/qt/QtFileOperationUi.h"
#include "platform/qt/QtFolderPicker.h"
#include "platform/qt/QtText.h"
#include "tests/qt/QtTestDialog.h"

namespace {

// Runs act on the next modal window other than skip, from inside its modal
// loop. Gives up (closing what is modal) after many turns of the loop.
// Deleting the returned watcher withdraws it.
QPointer<QTimer> OnNextModal(std::function<void(QWidget*)> act, QWidget* skip = nullptr)
{
    // The timer belongs to the application, so it keeps running after the caller's scope ends,
    // until it deletes itself or the caller deletes it.
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    // The lambda captures by value and runs on every tick, so the tick count lives in shared
    // storage that all ticks see.
    auto turns = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        // A modal widget counts only once it is visible and is not the window to skip, so an outer
        // dialog that is still modal is passed over.
        if (modal && modal != skip && modal->isVisible()) {
            // The timer stops before act runs, because act may open nested modal loops in which
            // this timer must not fire again.
            timer->stop();
            timer->deleteLater();
            act(modal);
            return;
        }
        // 2000 turns at 5 ms each is about 10 s of waiting.
        if (++*turns > 2000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal window came up";
            // Closing the modal window lets the blocked call return, so the test fails instead of
            // hanging.
            if (modal && modal != skip)
                modal->close();
        }
    });
    timer->start();
    // Returned as a QPointer, which becomes null once the timer has deleted itself.
    return timer;
}

// QFileDialog::accept is protected; it is a slot all the same.
void Accept(QFileDialog* files)
{
    // A direct connection runs accept at once, inside the current modal loop.
    QMetaObject::invokeMethod(files, "accept", Qt::DirectConnection);
}

CString Bytes(const QString& text)
{
    // The explicit length keeps every UTF-8 byte of the text in the CString.
    QByteArray utf8 = text.toUtf8();
    return CString(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

class QtDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resources and desktop are installed in this order, and TearDown removes them in the
        // reverse order.
        AfxSetResources(&resources);
        Desktop::SetCurrent(&desktop);
    }
    void TearDown() override
    {
        Desktop::SetCurrent(nullptr);
        AfxSetResources(nullptr);
    }

    TestResources resources;
    QtDesktop desktop;
};

TEST_F(QtDesktopTest, DoModalRunsTheWindowUntilEnterPressesTheDefaultButton)
{
    TestDialog dialog;
    int focused = -1;
    bool wasDialogWindow = false;
    OnNextModal([&](QWidget* modal) {
        auto* window = qobject_cast<QtDialogWindow*>(modal);
        wasDialogWindow = window != nullptr;
        // If no control has focus, the key goes to the window itself.
        QWidget* focus = modal->focusWidget() ? modal->focusWidget() : modal;
        if (window)
            focused = window->control_id_of(focus);
        QTest::keyClick(focus, Qt::Key_Return);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(wasDialogWindow);
    // The edit holds the focus, and Return on it still presses the default button.
    EXPECT_EQ(focused, kEditId);
    // No window is left active once DoModal has returned.
    EXPECT_EQ(desktop.active_window(), nullptr);
}

TEST_F(QtDesktopTest, EscapeAndTheCloseBoxCancel)
{
    for (bool closeBox : { false, true }) {
        TestDialog dialog;
        OnNextModal([&](QWidget* modal) {
            if (closeBox)
                modal->close();
            else
                QTest::keyClick(modal, Qt::Key_Escape);
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL) << (closeBox ? "close box" : "escape");
        // Only the close box sends a system command to the dialog; Escape cancels without one.
        EXPECT_EQ(dialog.sysCommands.size(), closeBox ? 1u : 0u);
    }
}

TEST_F(QtDesktopTest, ADialogOpenedFromADialogRunsNestedOverIt)
{
    TestDialog dialog;
    QWidget* mainWindow = nullptr;
    QWidget* nestedParent = nullptr;
    int nestedResult = 0;
    // The button's handler runs the nested dialog's DoModal inside the outer dialog's loop.
    dialog.onButton = [&] {
        TestDialog nested(kNestedDialogId, &dialog);
        OnNextModal([&](QWidget* modal) {
            nestedParent = modal->parentWidget();
            QTest::keyClick(modal, Qt::Key_Return);
        }, mainWindow);
        nestedResult = nested.DoModal();
    };
    OnNextModal([&](QWidget* modal) {
        mainWindow = modal;
        auto* window = qobject_cast<QtDialogWindow*>(modal);
        // The click returns only after the nested dialog has ended. Escape then cancels the outer
        // dialog.
        QTest::mouseClick(window ? window->widget_for(kButtonId) : modal, Qt::LeftButton);
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.clicks, 1);
    EXPECT_EQ(nestedResult, IDOK);
    EXPECT_EQ(nestedParent, mainWindow);
}

// One message-box case: the flags asked for, the icon expected, the key pressed and the answer
// expected.
struct BoxCase {
    const char* name;
    UINT type;
    QMessageBox::Icon icon;
    Qt::Key key;
    int expected;
};

class QtDesktopMessageBoxTest : public QtDesktopTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(QtDesktopMessageBoxTest, ShowsTheIconAndAnswersAsWindowsDoes)
{
    const BoxCase& c = GetParam();
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption, text;
    QStringList buttons;
    OnNextModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            icon = box->icon();
            caption = box->windowTitle();
            text = box->text();
            for (QAbstractButton* button : box->buttons())
                buttons << button->text();
        }
        QTest::keyClick(modal, c.key);
    });
    // The message text has a CRLF line break, which the box shows as a single \n.
    int answer = desktop.MessageBox(MessageBoxRequest { "Lumora", "一行目\r\n二行目", c.type });
    EXPECT_EQ(answer, c.expected);
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(caption, QStringLiteral("Lumora"));
    EXPECT_EQ(text, QStringLiteral("一行目\n二行目"));
    if ((c.type & MB_TYPEMASK) == MB_YESNO) {
        EXPECT_TRUE(buttons.contains(QStringLiteral("はい(&Y)")));
        EXPECT_TRUE(buttons.contains(QStringLiteral("いいえ(&N)")));
    } else {
        EXPECT_EQ(buttons, QStringList { QStringLiteral("OK") });
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, QtDesktopMessageBoxTest,
    ::testing::Values(
        BoxCase { "YesNoQuestionEscape", MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, Qt::Key_Escape, IDNO },
        BoxCase { "YesNoExclamationEnter", MB_YESNO | MB_ICONEXCLAMATION, QMessageBox::Warning, Qt::Key_Return, IDYES },
        BoxCase { "OkErrorEnter", MB_OK | MB_ICONERROR, QMessageBox::Critical, Qt::Key_Return, IDOK },
        BoxCase { "OkInformationEscape", MB_OK | MB_ICONINFORMATION, QMessageBox::Information, Qt::Key_Escape, IDOK },
        BoxCase { "OkExclamationEscape", MB_OK | MB_ICONEXCLAMATION, QMessageBox::Warning, Qt::Key_Escape, IDOK },
        BoxCase { "OkNoIconEnter", MB_OK, QMessageBox::NoIcon, Qt::Key_Return, IDOK }),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(QtDesktopTest, AMessageFromARunningDialogBelongsToItsWindow)
{
    TestDialog dialog;
    QWidget* mainWindow = nullptr;
    QWidget* boxParent = nullptr;
    int answer = 0;
    dialog.onButton = [&] {
        OnNextModal([&](QWidget* modal) {
            boxParent = modal->parentWidget();
            QTest::keyClick(modal, Qt::Key_Escape);
        }, mainWindow);
        // The box is opened from inside the running dialog's handler, so its parent must be that
        // dialog's window.
        answer = AfxMessageBox("消してよろしいですか", MB_YESNO);
    };
    OnNextModal([&](QWidget* modal) {
        mainWindow = modal;
        auto* window = qobject_cast<QtDialogWindow*>(modal);
        QTest::mouseClick(window ? window->widget_for(kButtonId) : modal, Qt::LeftButton);
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    dialog.DoModal();
    EXPECT_EQ(answer, IDNO);
    EXPECT_EQ(boxParent, mainWindow);
}

TEST_F(QtDesktopTest, SaveFileDialogOpensAtTheGivenPathAndAddsTheExtension)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList filters;
    QString suffix, initialName, directory;
    int headers = 0;
    OnNextModal([&](QWidget* modal) {
        auto* files = qobject_cast<QFileDialog*>(modal);
        if (!files) {
            modal->close();
            return;
        }
        filters = files->nameFilters();
        suffix = files->defaultSuffix();
        // Every column is at least as wide as its header asks.
        for (QTreeView* view : files->findChildren<QTreeView*>()) {
            QHeaderView* header = view->header();
            for (int column = 0; column < header->count(); ++column) {
                const QString text = header->model()->headerData(column, Qt::Horizontal).toString();
                if (!header->isSectionHidden(column)) {
                    EXPECT_GE(header->sectionSize(column), header->fontMetrics().horizontalAdvance(text))
                        << text.toStdString();
                }
                ++headers;
            }
        }
        directory = files->directory().absolutePath();
        initialName = files->selectedFiles().value(0);
        // The typed name has no extension, so the dialog must add ".csv" to it.
        files->selectFile(QStringLiteral("出力"));
        Accept(files);
    });
    // The filter string is pairs separated by "|". "*.*" comes out as "*" in the dialog's filters.
    SaveFileRequest request { Bytes(dir.path() + QStringLiteral("/一覧.csv")), ".csv",
                              "CSVファイル (*.csv)|*.csv|すべてのファイル (*.*)|*.*||", true };
    std::optional<CString> chosen = desktop.SaveFileDialog(request);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, Bytes(dir.path() + QStringLiteral("/出力.csv")));
    EXPECT_EQ(filters, (QStringList { QStringLiteral("CSVファイル (*.csv)"), QStringLiteral("すべてのファイル (*)") }));
    EXPECT_EQ(suffix, QStringLiteral("csv"));
    EXPECT_EQ(directory, QDir(dir.path()).absolutePath());
    EXPECT_TRUE(initialName.endsWith(QStringLiteral("一覧.csv"))) << initialName.toStdString();
    EXPECT_EQ(headers, 4);
}

TEST_F(QtDesktopTest, SaveFileDialogAsksBeforeReplacingOnlyWhenToldTo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile existing(dir.filePath(QStringLiteral("既存.csv")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("a,b\n");
    existing.close();

    // With confirm true the replace question appears and is answered no. With confirm false no
    // question is asked and the existing name is returned.
    for (bool confirm : { true, false }) {
        bool asked = false;
        QPointer<QTimer> questionWatcher;
        OnNextModal([&](QWidget* modal) {
            auto* files = qobject_cast<QFileDialog*>(modal);
            if (!files) {
                modal->close();
                return;
            }
            files->selectFile(QStringLiteral("既存.csv"));
            // The question watcher skips the file dialog itself. Escape on the question means no.
            questionWatcher = OnNextModal([&](QWidget* question) {
                asked = true;
                QTest::keyClick(question, Qt::Key_Escape);  // "no"
            }, files);
            Accept(files);
            // After a no, the file dialog is still open and is rejected, so SaveFileDialog returns
            // nothing.
            if (files->isVisible())
                files->reject();
        });
        SaveFileRequest request { Bytes(dir.path() + QStringLiteral("/")), "csv", "CSV|*.csv||", confirm };
        std::optional<CString> chosen = desktop.SaveFileDialog(request);
        // When no question came, the watcher is still waiting and would act on a later modal
        // window. When it has already fired, the QPointer is null and the delete does nothing.
        delete questionWatcher.data();  // still waiting when no question came
        EXPECT_EQ(asked, confirm);
        EXPECT_EQ(chosen.has_value(), !confirm);
        if (chosen) {
            EXPECT_EQ(*chosen, Bytes(dir.filePath(QStringLiteral("既存.csv"))));
        }
    }
}

TEST_F(QtDesktopTest, BrowseForFolderReturnsThePickedFolderOrCancelled)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // "写真" in UTF-8 and "旧" in code page 932: both are picked with their own bytes.
    const std::string root = dir.path().toStdString();
    // Both folder names are made from their raw bytes, and each must come back exactly as it was
    // made.
    for (const std::string& name : { std::string("写真"), std::string("\x8B\x8C") }) {
        ASSERT_EQ(::mkdir((root + "/" + name).c_str(), 0755), 0);
        QString title;
        OnNextModal([&](QWidget* modal) {
            auto* picker = qobject_cast<QtFolderPicker*>(modal);
            if (!picker) {
                modal->close();
                return;
            }
            title = picker->windowTitle();
            // Opens the picker at root, selects the entry whose name bytes match, and presses OK
            // with Space.
            picker->Open(root);
            for (std::size_t i = 0; i < picker->entries().size(); ++i) {
                if (picker->entries()[i].name == name)
                    picker->list()->setCurrentRow(static_cast<int>(i));
            }
            QTest::keyClick(picker->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::Key_Space);
        });
        FolderPick pick = desktop.BrowseForFolder(nullptr, "フォルダを選択してください");
        EXPECT_EQ(pick.outcome, FolderPick::Outcome::Picked);
        EXPECT_EQ(pick.path.str(), root + "/" + name);
        EXPECT_EQ(title, QStringLiteral("フォルダを選択してください"));
    }

    // Escape in the picker gives Cancelled.
    OnNextModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(desktop.BrowseForFolder(nullptr, "フォルダを選択してください").outcome, FolderPick::Outcome::Cancelled);
}

TEST_F(QtDesktopTest, BrowseForFolderOpensAtTheFolderInTheBoxBeforeTheButton)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string typed = dir.path().toStdString() + "/typed";
    const std::string home = dir.path().toStdString() + "/home";
    ASSERT_EQ(::mkdir(typed.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    std::ofstream(typed + "/note.txt") << "not a folder";
    const QByteArray savedHome = qgetenv("HOME");
    // HOME points at the home folder made here, so the empty-text case has a known place to open
    // at.
    qputenv("HOME", QByteArray::fromStdString(home));
    struct Case {
        std::string text;
        std::string opensAt;
    };
    // A folder not made yet opens at the nearest one that is there.
    for (const Case& c : { Case{ typed, typed }, Case{ typed + "/", typed }, Case{ typed + "/missing", typed },
                           Case{ typed + "/missing/pack261217", typed }, Case{ typed + "/note.txt/sub", typed },
                           Case{ "", home } }) {
        TestDialog dialog;
        std::string openedAt;
        dialog.onButton = [&] {
            OnNextModal([&](QWidget* modal) {
                if (auto* picker = qobject_cast<QtFolderPicker*>(modal))
                    openedAt = picker->folder();
                QTest::keyClick(modal, Qt::Key_Escape);
            });
            desktop.BrowseForFolder(&dialog, "フォルダを選択してください");
        };
        OnNextModal([&](QWidget* modal) {
            auto* window = qobject_cast<QtDialogWindow*>(modal);
            if (window) {
                dialog.edit()->set_text(CString(c.text.data(), c.text.size()));
                // A click focuses the button only in the active window.
                dialog.SetFocusTo(kButtonId);
                QTest::mouseClick(window->widget_for(kButtonId), Qt::LeftButton);
            }
            // Escape ends the outer dialog after the button's picker has come back.
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        dialog.DoModal();
        EXPECT_EQ(openedAt, c.opensAt) << c.text;
    }
    qputenv("HOME", savedHome);
}

TEST_F(QtDesktopTest, StockTextsAreJapaneseWhateverTheLocale)
{
    struct Stock {
        const char* context;
        const char* text;
    };
    for (const Stock& s : { Stock{ "QFileDialog", "Look in:" }, Stock{ "QFileDialog", "File &name:" },
                            Stock{ "QFileDialog", "%1 already exists.\nDo you want to replace it?" },
                            Stock{ "QPlatformTheme", "Cancel" }, Stock{ "QPlatformTheme", "Save" },
                            Stock{ "QAbstractFileIconProvider", "Folder" } }) {
        QString shown = QCoreApplication::translate(s.context, s.text);
        EXPECT_NE(shown, QString::fromLatin1(s.text)) << s.text;
        bool japanese = false;
        // The range 0x3040 to 0x9FFF covers hiragana, katakana and the CJK ideographs. One such
        // character is enough.
        for (QChar c : shown)
            japanese = japanese || (c.unicode() >= 0x3040 && c.unicode() <= 0x9FFF);
        EXPECT_TRUE(japanese) << shown.toStdString();
    }
    EXPECT_EQ(QLocale().language(), QLocale::Japanese);
    // The toolkit's own Japanese comes before ours where it has the text.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("アドレス:"));
    // A text with no translation anywhere comes back unchanged.
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Not in either list"),
              QStringLiteral("Not in either list"));
}

TEST_F(QtDesktopTest, OpenDocumentRefusesAFileThatIsNotThere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString told;
    OnNextModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            told = box->text();
        modal->close();
    });
    EXPECT_FALSE(desktop.OpenDocument(Bytes(dir.filePath(QStringLiteral("説明書.pdf")))));
    // The message the user sees names the missing file.
    EXPECT_TRUE(told.contains(QStringLiteral("説明書.pdf"))) << told.toStdString();
    EXPECT_FALSE(desktop.OpenDocument(""));
}

// The opener stands in for the desktop's: it fails with the status given,
// at once or after the moment the desktop waits for it.
TEST_F(QtDesktopTest, ADocumentTheOpenerCannotOpenIsToldToTheUser)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile document(dir.filePath(QStringLiteral("寄付について.txt")));
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.close();
    const QByteArray savedPath = qgetenv("PATH");
    // The test folder comes first on PATH, so the xdg-open script written below is the one found.
    qputenv("PATH", QFile::encodeName(dir.path()) + ":" + savedPath);
    struct Case {
        int status;
        double seconds;  // before the opener ends
        bool started;
    };
    // Status 3 at once means the open is refused. Status 0 means it is started. A status 3 after
    // 2.6 s counts as started but is still told to the user. Status 0 after 2.6 s is started and
    // tells nothing.
    for (const Case& c : { Case{ 3, 0, false }, Case{ 0, 0, true }, Case{ 3, 2.6, true }, Case{ 0, 2.6, true } }) {
        SCOPED_TRACE(testing::Message() << c.status << " after " << c.seconds << " s");
        QFile opener(dir.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The script sleeps for the given seconds and then exits with the given status.
        opener.write(QByteArray("#!/bin/sh\nsleep ") + QByteArray::number(c.seconds) + "\nexit " +
                     QByteArray::number(c.status) + "\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QString told;
        QString caption;
        QPointer<QTimer> watcher = OnNextModal([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                told = box->text();
                caption = box->windowTitle();
            }
            modal->close();
        });
        const bool opened = desktop.OpenDocument(Bytes(document.fileName()));
        EXPECT_EQ(opened, c.started);
        // A late failure comes while the program goes on.
        QTest::qWait(static_cast<int>(c.seconds * 1000) + 1500);
        // Withdraws the watcher if no box came.
        delete watcher.data();
        EXPECT_EQ(told.contains(QStringLiteral("寄付について.txt")), c.status != 0) << told.toStdString();
        if (c.status != 0) {
            // A failure box carries the application's name as its caption.
            EXPECT_EQ(caption, lumora_qt::ToQString(AfxGetAppName()));
        }
    }
    qputenv("PATH", savedPath);
}

TEST_F(QtDesktopTest, WaitCursorNestsAndRestores)
{
    desktop.SetWaitCursor(true);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Calls nest: after two sets, the first clear leaves the wait cursor up and the second takes
    // it down.
    desktop.SetWaitCursor(true);
    desktop.SetWaitCursor(false);
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    desktop.SetWaitCursor(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    desktop.SetWaitCursor(false);  // one too many is ignored
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(QtDesktopTest, ReplaceQuestionNamesTheFileAndTakesTheAnswer)
{
    FileOperationUi* ui = desktop.file_operation_ui();
    ASSERT_NE(ui, nullptr);
    for (auto [key, expected] : { std::pair { Qt::Key_Return, true }, std::pair { Qt::Key_Escape, false } }) {
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // key is copied in by name, since structured bindings cannot be captured before C++20.
        OnNextModal([&, key = key](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                text = box->text();
                icon = box->icon();
            }
            QTest::keyClick(modal, key);
        });
        // Return answers yes and Escape answers no. The box names the file in 「」 and shows the
        // destination folder.
        EXPECT_EQ(ui->ConfirmReplace("/src/報告.txt", "/dst/保存先/報告.txt"), expected);
        EXPECT_TRUE(text.contains(QStringLiteral("「報告.txt」"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("置き換えますか")));
        EXPECT_TRUE(text.contains(QStringLiteral("/dst/保存先")));
        EXPECT_EQ(icon, QMessageBox::Question);
    }
}

TEST_F(QtDesktopTest, ProgressShowsTheFileAndReportsCancel)
{
    auto* ui = static_cast<QtFileOperationUi*>(desktop.file_operation_ui());
    // The total is larger than an int, so the progress has to be scaled into QProgressDialog's int
    // range.
    const std::uint64_t total = 4'000'000'000ULL;  // beyond an int
    ui->BeginProgress("コピーしています...", "/src/大きな.iso", total);
    QProgressDialog* progress = ui->progress_dialog();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->windowTitle(), QStringLiteral("コピーしています..."));
    EXPECT_EQ(progress->labelText(), QStringLiteral("大きな.iso"));
    EXPECT_EQ(progress->windowModality(), Qt::WindowModal);

    EXPECT_TRUE(ui->UpdateProgress(total / 2));
    // Half the bytes must show exactly half of the bar's maximum.
    EXPECT_EQ(progress->value() * 2, progress->maximum());
    EXPECT_TRUE(ui->UpdateProgress(total));
    EXPECT_EQ(progress->value(), progress->maximum());
    // After a cancel, UpdateProgress returns false, which tells the caller to stop.
    progress->cancel();
    EXPECT_FALSE(ui->UpdateProgress(total));
    ui->EndProgress();
    EXPECT_EQ(ui->progress_dialog(), nullptr);
    // Once the progress window is gone there is nothing to cancel, so updates return true.
    EXPECT_TRUE(ui->UpdateProgress(1));  // no window: nothing to cancel
}

TEST_F(QtDesktopTest, ErrorsShowInAnErrorBox)
{
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    OnNextModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            text = box->text();
            icon = box->icon();
        }
        QTest::keyClick(modal, Qt::Key_Return);
    });
    desktop.file_operation_ui()->ReportError("ファイルをコピーできません: ディスクがいっぱいです。");
    EXPECT_EQ(text, QStringLiteral("ファイルをコピーできません: ディスクがいっぱいです。"));
    EXPECT_EQ(icon, QMessageBox::Critical);
}

// Whether an icon control of the window shows a 32 x 32 icon.
bool ShowsAnIcon(QWidget* window)
{
    // A label with a 32 × 32 pixmap counts as an icon shown.
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (label->pixmap().size() == QSize(32, 32))
            return true;
    }
    return false;
}

TEST_F(QtDesktopTest, ADialogWithoutAnIconShowsTheProgramsIconNamedToTheDesktop)
{
    // Only the desktop given kProgramIcon shows an icon in a dialog that sets none of its own; the
    // default desktop shows none.
    QtDesktop named(kProgramIcon);
    for (QtDesktop* shown : { &desktop, &named }) {
        Desktop::SetCurrent(shown);
        CDialog plain(kTestDialogId);  // sets no icon of its own
        bool iconShown = false;
        OnNextModal([&](QWidget* modal) {
            iconShown = ShowsAnIcon(modal);
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        EXPECT_EQ(plain.DoModal(), IDCANCEL);
        EXPECT_EQ(iconShown, shown == &named);
    }
}

} // namespace
