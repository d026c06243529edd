/*
 * Checks that dropping a local folder or file on the dialog's window puts that folder into the
 * edit as if it had been typed, and that a drop with no local path changes nothing. SetUp makes a
 * temporary folder holding a subfolder with one file, installs test resources, creates the test
 * dialog and shows it in a QtDialogWindow. DragAndDrop sends a drag-enter and a drop straight to a
 * widget, and the tests compare the dialog's edit model, the Qt line edit and the dialog's
 * counters. QtFolderDrop::FolderOf is also called directly on mime data.
 */
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

#include "platform/qt/QtDialogWindow.h"
#include "platform/qt/QtFolderDrop.h"
#include "tests/qt/QtTestDialog.h"

namespace {

class QtFolderDropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        QDir(m_folder.path()).mkdir(QStringLiteral("映像"));
        QFile file(m_folder.filePath(QStringLiteral("映像/a.mkv")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("abc");
        file.close();
        // Resources are installed before the dialog is created, and TearDown removes them only
        // after the window is gone.
        AfxSetResources(&m_resources);
        ASSERT_TRUE(dialog.Create());
        window = std::make_unique<QtDialogWindow>(dialog);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        window.reset();
        AfxSetResources(nullptr);
    }

    QString Path(const char* relative) const { return m_folder.filePath(QString::fromUtf8(relative)); }

    // A file manager's drag: enter, then drop, as QDrag would deliver them.
    // Returns whether the target accepted the drop.
    static bool DragAndDrop(QWidget* target, const QList<QUrl>& urls)
    {
        QMimeData data;
        data.setUrls(urls);
        // Both events are aimed at the centre of the target.
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        // A drop counts only if both the enter and the drop were accepted; a refused enter already
        // fails it.
        return enter.isAccepted() && drop.isAccepted();
    }

    QTemporaryDir m_folder;
    TestResources m_resources;
    TestDialog dialog;
    std::unique_ptr<QtDialogWindow> window;
};

TEST_F(QtFolderDropTest, ADroppedFolderOrFileNamesTheFolderAsIfTyped)
{
    const struct {
        const char* label;
        const char* dropped;  // below the temporary folder
        bool onTheEdit;       // dropped on the edit itself, else on a button
        const char* expected;
    } cases[] = {
        { "folder on a button", "映像", false, "映像" },
        { "folder with its separator", "映像/", false, "映像" },
        { "file on a button", "映像/a.mkv", false, "映像" },
        { "folder on the edit", "映像", true, "映像" },
        { "file on the edit", "映像/a.mkv", true, "映像" },
    };
    // The edit is checked too, because a drop on a button must still reach it.
    auto* edit = qobject_cast<QLineEdit*>(window->widget_for(kEditId));
    ASSERT_NE(edit, nullptr);
    for (const auto& c : cases) {
        dialog.edit()->set_text(CString("前の値"));
        // Counted after set_text, so the drop must add exactly one change notification: 5 cases,
        // one each.
        const int changes = dialog.editChanges + 1;
        QWidget* target = c.onTheEdit ? static_cast<QWidget*>(edit) : window->widget_for(kButtonId);
        EXPECT_TRUE(DragAndDrop(target, { QUrl::fromLocalFile(Path(c.dropped)) })) << c.label;
        // A dropped file names its containing folder, and a trailing separator is dropped, so
        // every case expects the same subfolder.
        const QString expected = Path(c.expected);
        EXPECT_EQ(QString::fromUtf8(dialog.edit()->text().str().c_str()), expected) << c.label;
        EXPECT_EQ(edit->text(), expected) << c.label;
        // Typing notifies the dialog, and nothing else reaches it.
        EXPECT_EQ(dialog.editChanges, changes) << c.label;
        EXPECT_EQ(dialog.clicks, 0) << c.label;
    }
}

TEST_F(QtFolderDropTest, ADropWithoutALocalPathLeavesTheFieldAlone)
{
    dialog.edit()->set_text(CString("前の値"));
    const int changes = dialog.editChanges;
    QMimeData text;
    text.setText(QStringLiteral("/etc"));
    // Plain text that looks like a path is not taken, only URLs.
    EXPECT_TRUE(QtFolderDrop::FolderOf(text).isEmpty());
    // A remote URL is refused by the window and leaves the field and its change count as they
    // were.
    EXPECT_FALSE(DragAndDrop(window.get(), { QUrl(QStringLiteral("https://example.org/a/b.iso")) }));
    EXPECT_EQ(dialog.edit()->text().str(), "前の値");
    EXPECT_EQ(dialog.editChanges, changes);
    // Of several paths the first local one counts.
    QMimeData several;
    several.setUrls({ QUrl(QStringLiteral("https://example.org/x")), QUrl::fromLocalFile(Path("映像/a.mkv")),
                      QUrl::fromLocalFile(QStringLiteral("/")) });
    EXPECT_EQ(QtFolderDrop::FolderOf(several), Path("映像"));
    QMimeData root;
    root.setUrls({ QUrl::fromLocalFile(QStringLiteral("/")) });
    // The root folder keeps its slash rather than being emptied.
    EXPECT_EQ(QtFolderDrop::FolderOf(root), QStringLiteral("/"));
}

} // namespace
