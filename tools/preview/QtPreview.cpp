// A developer's look at the real templates: shows a dialog of the program's
// resources with sample rows, optionally saves a picture of it and prints how
// long the list takes to fill. Not part of the program.
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/framework/Dialog.h"
#include "platform/qt/QtDesktop.h"
#include "platform/qt/QtDialogWindow.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"

namespace {
// Builds six columns and inserts each row at index 0, so the last row made ends up on top; each
// row's item data is its loop index.
void FillList(ListViewModel& list, int rows)
{
    list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    const char* titles[] = { "ファイル名", "サイズ(KB)", "更新日時", "種類", "フォルダ", "キー" };
    // The last column has width 0, so it holds data without showing.
    const int widths[] = { 250, 80, 120, 60, 200, 0 };
    // The count 6 must match both arrays above.
    for (int c = 0; c < 6; ++c)
        list.InsertColumn(c, titles[c], c == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT, widths[c]);
    for (int i = 0; i < rows; ++i) {
        // Rows with i % 7 == 3 (3, 10, 17, ...) get a name holding two raw high bytes that cannot
        // form valid UTF-8, to show how the list draws such names.
        std::string name = i % 7 == 3 ? std::string("壊れた名前\xff\xfe_") + std::to_string(i) + ".txt"
                                      : "写真アルバム_" + std::to_string(i) + ".jpg";
        int row = list.InsertItem(0, CString(name));
        // A spread of sizes below 500000: row 2 gives 2 * 7919 = 15838.
        list.SetItemText(row, 1, CString(std::to_string((i * 7919) % 500000)));
        list.SetItemText(row, 2, "2024/05/01 12:34");
        list.SetItemText(row, 3, "JPG");
        list.SetItemText(row, 4, "/home/利用者/画像");
        list.SetItemData(row, i);
        // Every third row is checked, starting with row 0: 0, 3, 6, ...
        if (i % 3 == 0)
            list.SetCheck(row, TRUE);
    }
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QtDesktop desktop(IDR_MAINFRAME);
    Desktop::SetCurrent(&desktop);
    AfxSetResources(&ProgramResources());

    // Defaults are the packing dialog with 200 rows, no picture, and exit right after timing.
    int dialogId = IDD_PACKING_DIALOG;
    int rows = 200;
    const char* shot = nullptr;
    bool stay = false;
    // Unknown arguments are passed over silently, as is --rows or --shot with no value after it; a
    // --rows value that is not a number gives 0 rows through atoi.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--about"))
            dialogId = IDD_ABOUTBOX;
        else if (!std::strcmp(argv[i], "--rows") && i + 1 < argc)
            rows = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--shot") && i + 1 < argc)
            shot = argv[++i];
        else if (!std::strcmp(argv[i], "--stay"))
            stay = true;
    }

    CDialog dialog(dialogId);
    // If the dialog cannot be built from its template, the run ends with status 1.
    if (!dialog.Create())
        return 1;
    dialog.SetIcon(ProgramResources().LoadIcon(IDR_MAINFRAME), TRUE);
    QtDialogWindow window(dialog, nullptr, ProgramResources().LoadIcon(IDR_MAINFRAME));
    window.show();
    // Lets the window lay itself out before the timings, so that setup work is not counted in
    // them.
    QApplication::processEvents();

    // The timings are taken only when the dialog has the file list.
    if (auto* list = dialog.Control<ListViewModel>(IDC_FILE_LIST)) {
        auto* view = qobject_cast<QTableView*>(window.widget_for(IDC_FILE_LIST));
        QElapsedTimer timer;
        timer.start();
        // The rows are filled while updates are locked, so the view's reset happens on unlock and
        // is timed on its own.
        list->LockUpdates();
        FillList(*list, rows);
        // restart returns the time since the last start and starts again, so each figure covers
        // only its own step.
        qint64 fill = timer.restart();
        list->UnlockUpdates();
        qint64 reset = timer.restart();
        view->viewport()->repaint();
        qint64 paint = timer.restart();
        // Scrolling to the maximum and repainting times drawing the rows at the far end.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        view->viewport()->repaint();
        qint64 scroll = timer.restart();
        // Times one row inserted at the top of an already full list.
        list->InsertItem(0, "先頭に追加.txt");
        view->viewport()->repaint();
        qint64 insert = timer.restart();
        view->selectAll();  // as Ctrl+A: one highlight change per row
        view->viewport()->repaint();
        qint64 selectAll = timer.restart();
        view->clearSelection();
        // The last step uses elapsed, since no timing follows it.
        qint64 clear = timer.elapsed();
        std::printf("rows %d: model fill %lld ms, reset %lld ms, paint %lld ms, scroll to end %lld ms, "
                    "one insert %lld ms, select all %lld ms, clear selection %lld ms\n",
                    rows, static_cast<long long>(fill), static_cast<long long>(reset), static_cast<long long>(paint),
                    static_cast<long long>(scroll), static_cast<long long>(insert),
                    static_cast<long long>(selectAll), static_cast<long long>(clear));
        std::fflush(stdout);
        // Scrolls back to the top, so a picture shows the first rows.
        view->verticalScrollBar()->setValue(0);
    }
    // Sample values for the other controls, so that a picture shows a filled dialog.
    if (auto* target = dialog.GetDlgItem(IDC_TARGET))
        target->set_text("4480");
    if (auto* richEdit = dialog.Control<RichEditModel>(IDC_DIFFERENCE)) {
        richEdit->set_text("-123");
        richEdit->SetBackgroundColor(false, RGB(255, 200, 200));
    }
    if (auto* bar = dialog.Control<ProgressModel>(IDC_FILL_BAR))
        bar->SetPos(60);
    if (auto* memo = dialog.Control<ListBoxModel>(IDC_MEMO_LIST))
        memo->InsertString(-1, "メモ1: 4,321 MB (12 ファイル)");

    if (shot) {
        // The 300 ms delay gives the window time to paint before it is grabbed; the lambda
        // captures by reference, which holds because app.exec runs inside main.
        QTimer::singleShot(300, [&] {
            window.grab().save(QString::fromLocal8Bit(shot));
            // Without --stay the program quits once the picture is saved.
            if (!stay)
                QApplication::quit();
        });
    }
    // With neither --shot nor --stay no event loop runs, so the window closes as soon as the
    // timings are printed.
    if (shot || stay)
        return app.exec();
    return 0;
}
