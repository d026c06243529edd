/*
 * Implements the Desktop interface with Qt. Each modal dialog runs in a QtDialogWindow that sits
 * on a stack while it runs. Message boxes, the folder picker, the save dialog and failure boxes
 * are parented to the innermost modal widget, or else to the top of that stack. The constructor
 * sets the application font, a Japanese default locale and two translators; the destructor removes
 * the translators again, along with any wait cursors still pushed. Documents are opened by
 * starting xdg-open, and its failures are reported in a box, either at once or later through a
 * finished handler tied to m_openers. Wait cursors nest through a counter, which also starts and
 * stops the busy ticker that WhileBusy consults.
 */
#include "platform/qt/QtDesktop.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTranslator>
#include <QTreeView>
#include <QUrl>

#include <algorithm>

#include "platform/framework/WinApp.h"
#include "platform/qt/QtDialogWindow.h"
#include "platform/qt/QtFallbackTranslator.h"
#include "platform/qt/QtFileJob.h"
#include "platform/qt/QtFolderPicker.h"
#include "platform/qt/QtFileOperationUi.h"
#include "platform/qt/QtRedrawQueue.h"
#include "platform/qt/QtText.h"

using lumora_qt::ToQString;

namespace {
// Decodes the path bytes with the encoding Qt uses for local file names. The byte count is passed,
// so the whole CString is taken rather than only the bytes up to a terminator.
QString PathToQString(const CString& path)
{
    return QFile::decodeName(QByteArray(path.c_str(), static_cast<qsizetype>(path.size())));
}

// The inverse of PathToQString: the name is encoded back to local file-name bytes and copied by
// their count.
CString PathFromQString(const QString& path)
{
    QByteArray bytes = QFile::encodeName(path);
    return CString(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Only the icon bits of the box type are looked at. Any value outside the four known icons gives a
// box without an icon.
QMessageBox::Icon BoxIcon(UINT type)
{
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}
// The text of the edit that comes before the focused control in template
// order: the folder box of the browse button that opens the picker.
std::string FolderBeforeFocus(const QtDialogWindow& window)
{
    // Without a template there is no order to follow, so the result is empty.
    const DialogTemplate* t = window.dialog().dialog_template();
    if (!t)
        return {};
    // A negative focus id never matches; if several controls share the focus id, the last one
    // wins. Example: controls [Edit 10, Button 11] with focus 11 give at = 1, then the walk back
    // finds the Edit at index 0 and returns its text.
    int focus = window.dialog().focus_id();
    std::size_t at = t->controls.size();
    for (std::size_t i = 0; i < t->controls.size(); ++i) {
        if (t->controls[i].id == focus && focus >= 0)
            at = i;
    }
    // No focused control, or no Edit before it, gives an empty string. The picker then starts
    // without a folder.
    if (at == t->controls.size())
        return {};
    while (at > 0) {
        --at;
        if (t->controls[at].kind == ControlKind::Edit) {
            const ControlModel* edit = window.dialog().GetDlgItem(t->controls[at].id);
            return edit ? std::string(edit->text().view()) : std::string();
        }
    }
    return {};
}

// The stock dialog sizes its columns for Latin headers: each gets at least
// the room its Japanese header asks for, the date column a whole date too.
void WidenFileColumns(QFileDialog& dialog)
{
    // Every tree view among the dialog's children is treated as a file list, and each is widened
    // on its own.
    for (QTreeView* files : dialog.findChildren<QTreeView*>()) {
        QHeaderView* header = files->header();
        // The sample date is formatted in the default locale, which the constructor sets to
        // Japanese. The extra four average character widths leave a margin around it.
        const QString widestDate = QLocale().toString(QDateTime(QDate(2000, 12, 28), QTime(20, 58)), QLocale::ShortFormat);
        const int dateRoom = files->fontMetrics().horizontalAdvance(widestDate) + 4 * files->fontMetrics().averageCharWidth();
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            int room = header->sectionSizeHint(column);
            // Only the last visible-or-hidden column index is treated as the date column. Hidden
            // columns are skipped before this point.
            if (column == header->count() - 1)
                room = std::max(room, dateRoom);
            // Columns are only ever widened, never narrowed below a width they already have.
            if (header->sectionSize(column) < room)
                header->resizeSection(column, room);
        }
    }
}
} // namespace

QtDesktop::QtDesktop(int programIconId) : m_programIconId(programIconId)
{
    // Our dialogs run their own loops; closing the last window must not stop
    // every loop of the program (a box shown before the main window would).
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The application font gets a list of families, so text falls back to the next family when a
    // face is not installed.
    QFont font = QApplication::font();
    font.setFamilies({ QStringLiteral("MS UI Gothic"), QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAGothic") });
    QApplication::setFont(font);
    // The program speaks Japanese whatever the user's locale, so the stock
    // boxes and pickers must too, dates and sizes included.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    // Qt searches the most recently installed translator first. The qtbase catalog is installed
    // later, so it is asked before the fallback, which only answers what the catalog lacks.
    m_fallback = std::make_unique<QtFallbackTranslator>();
    QCoreApplication::installTranslator(m_fallback.get());
    m_translator = std::make_unique<QTranslator>();
    // When the catalog is not found in Qt's translations path, only the fallback translator is
    // installed.
    if (m_translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(m_translator.get());
    // The context object for the openers' finished handlers. It is destroyed with the desktop,
    // which also drops those connections.
    m_openers = std::make_unique<QObject>();
    // owner_window is evaluated each time the file UI asks for it, not once here.
    m_fileUi = std::make_unique<QtFileOperationUi>([this] { return owner_window(); });
}

QtDesktop::~QtDesktop()
{
    // The current desktop is cleared only when it is this one, so destroying a desktop that is not
    // current leaves the current one alone.
    if (Desktop::Current() == this)
        Desktop::SetCurrent(nullptr);
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
    if (m_fallback)
        QCoreApplication::removeTranslator(m_fallback.get());
    // Qt's override cursors stack, so each one this desktop pushed and never popped is popped
    // here.
    while (m_waitCursors > 0) {
        QApplication::restoreOverrideCursor();
        --m_waitCursors;
    }
}

QtDialogWindow* QtDesktop::active_window() const
{
    // The back of the stack is the innermost running dialog.
    return m_windows.empty() ? nullptr : m_windows.back();
}

QtDialogWindow* QtDesktop::window_of(const CDialog* dialog) const
{
    // The search starts at the innermost window, since nested RunModal calls push later windows.
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) {
        if (&(*it)->dialog() == dialog)
            return *it;
    }
    return nullptr;
}

QWidget* QtDesktop::owner_window() const
{
    // A Qt-run modal widget, such as a message box or a file dialog shown over a dialog window,
    // takes precedence. Otherwise the innermost dialog window is used, or nullptr when none runs.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return active_window();
}

int QtDesktop::RunModal(CDialog& dialog)
{
    // The parent is taken before this window is pushed, so a nested dialog belongs to the window
    // it was opened from.
    QWidget* parent = owner_window();
    // Looked up now: the resources may be handed over after the desktop is made.
    const ResourceProvider* resources = AfxGetResources();
    // The program icon is loaded only when both resources and a nonzero id exist; otherwise icon
    // controls get nullptr.
    HICON programIcon = (resources && m_programIconId != 0) ? resources->LoadIcon(m_programIconId) : nullptr;
    QtDialogWindow window(dialog, parent, programIcon);
    // The window stays on the stack for exactly as long as Run lasts. Nested modal calls made from
    // inside it push and pop above it.
    m_windows.push_back(&window);
    int result = window.Run();
    m_windows.pop_back();
    return result;
}

int QtDesktop::MessageBox(const MessageBoxRequest& request)
{
    // Only MB_YESNO gets two buttons. Every other button type gets a single OK and answers IDOK.
    bool yesNo = (request.type & MB_TYPEMASK) == MB_YESNO;
    QMessageBox box(BoxIcon(request.type), ToQString(request.caption), lumora_qt::DisplayText(request.text),
                    yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, owner_window());
    // Plain text, so the message shows exactly as given, even if it looks like markup.
    box.setTextFormat(Qt::PlainText);
    if (yesNo) {
        box.button(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));
        box.button(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
        // Enter answers Yes; Escape and the close box answer No.
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
        box.setEscapeButton(QMessageBox::Ok);
    }
    int answer = box.exec();
    if (yesNo)
        return answer == QMessageBox::Yes ? IDYES : IDNO;
    return IDOK;
}

FolderPick QtDesktop::BrowseForFolder(CDialog* owner, const CString& title)
{
    // The owner's own window is used when the owner is running. Otherwise the box falls back to
    // the current owner window, which is used for the start folder only if it is a dialog window.
    QtDialogWindow* window = owner ? window_of(owner) : nullptr;
    QWidget* parent = window ? window : owner_window();
    if (!window)
        window = qobject_cast<QtDialogWindow*>(parent);
    // The picker starts in the folder typed in the edit before the focused control, usually the
    // one beside the browse button that was pressed.
    QtFolderPicker picker(parent, ToQString(title), window ? FolderBeforeFocus(*window) : std::string());
    FolderPick pick;
    // On cancel the FolderPick goes back as default-constructed; only acceptance sets Picked and a
    // path.
    if (picker.exec() != QDialog::Accepted)
        return pick;
    pick.outcome = FolderPick::Outcome::Picked;
    std::string path = picker.chosen();
    pick.path = CString(path.data(), path.size());
    return pick;
}

std::optional<CString> QtDesktop::SaveFileDialog(const SaveFileRequest& request)
{
    QFileDialog dialog(owner_window());
    dialog.setWindowTitle(QStringLiteral("名前を付けて保存"));
    // Without the native dialog, the file view is made of Qt widgets, which WidenFileColumns can
    // find, and the default locale applies to it.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The overwrite question is asked only when the request wants it.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    QStringList filters = lumora_qt::ToQtNameFilters(request.filter.view());
    if (!filters.isEmpty())
        dialog.setNameFilters(filters);
    QString suffix = ToQString(request.defaultExtension);
    // Every leading dot is stripped: ".txt" and "..txt" both become "txt".
    while (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);
    QString initial = PathToQString(request.initialPath);
    if (!initial.isEmpty()) {
        QFileInfo info(initial);
        // A trailing '/' means a folder only. A path containing '/' sets the folder and preselects
        // the name: "/home/a/b.txt" opens "/home/a" with "b.txt" selected. A bare name only
        // preselects the name in whatever folder the dialog opens.
        if (initial.endsWith(QLatin1Char('/'))) {
            dialog.setDirectory(initial);
        } else {
            if (initial.contains(QLatin1Char('/')))
                dialog.setDirectory(info.absolutePath());
            dialog.selectFile(info.fileName());
        }
    }
    WidenFileColumns(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    QStringList chosen = dialog.selectedFiles();
    // An empty selection is treated the same as cancelling.
    if (chosen.isEmpty() || chosen.front().isEmpty())
        return std::nullopt;
    return PathFromQString(chosen.front());
}

bool QtDesktop::OpenDocument(const CString& path)
{
    // An empty path fails without any message.
    if (path.IsEmpty())
        return false;
    QFileInfo info(PathToQString(path));
    // The form of the name used in every message about this document.
    QString shown = lumora_qt::DisplayName(path.view());
    // As the platform's shell does, a document that can't be opened is told
    // to the user here; the program itself reports nothing.
    if (!info.exists()) {
        CantOpen(QStringLiteral("「%1」が見つかりません。").arg(shown));
        return false;
    }
    // The opener reports a missing program or a quick failure within a
    // moment; one still running then is told later if it fails after all
    // (xdg-open tries every browser it knows before it gives up).
    auto* opener = new QProcess(qApp);
    // The absolute path is passed, so the opener does not depend on the current directory.
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({ info.absoluteFilePath() });
    // The opener's output is discarded so that it never reaches the program's own streams.
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    opener->start();
    const QString failure =
        QStringLiteral("「%1」を開けませんでした。開くためのプログラムが見つからないか、起動できませんでした。").arg(shown);
    // Failing to start within three seconds counts as a failure.
    bool failed = !opener->waitForStarted(3000);
    // Only an opener that finishes within kOpenerWaitMs is judged now. A crash or a nonzero exit
    // code counts as failure; one still running counts as success for now.
    if (!failed && opener->waitForFinished(kOpenerWaitMs))
        failed = opener->exitStatus() != QProcess::NormalExit || opener->exitCode() != 0;
    // An opener that has finished, or never started, is deleted at once. A running one is deleted
    // from its own finished handler instead.
    if (opener->state() == QProcess::NotRunning) {
        delete opener;
    } else {
        QElapsedTimer running;
        running.start();
        // Example: an opener that exits with code 1 ten seconds after starting gets the box. One
        // that exits after more than kOpenerLateMs is ignored, since the document has already been
        // handed over.
        QObject::connect(opener, &QProcess::finished, m_openers.get(),
                         [this, opener, failure, running](int code, QProcess::ExitStatus status) {
                             opener->deleteLater();
                             // Past this the opener has handed the document over and
                             // what ends now is the viewer, not the opening.
                             if (running.elapsed() <= kOpenerLateMs && (status != QProcess::NormalExit || code != 0))
                                 CantOpen(failure);
                         });
    }
    if (failed) {
        CantOpen(failure);
        return false;
    }
    return true;
}

void QtDesktop::CantOpen(const QString& message)
{
    // A warning titled with the application name, parented to the current owner window. It blocks
    // until OK is pressed.
    QMessageBox box(QMessageBox::Warning, ToQString(AfxGetAppName()), message, QMessageBox::Ok, owner_window());
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
}

// Each true pushes one override cursor, and the first one starts the ticker. A false pops one only
// while any are pushed, so unmatched falses are ignored. Example: true, true, false leaves one
// wait cursor shown and the ticker running.
void QtDesktop::SetWaitCursor(bool waiting)
{
    if (waiting) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (m_waitCursors++ == 0)
            m_busyTicker.Start();
    } else if (m_waitCursors > 0) {
        QApplication::restoreOverrideCursor();
        if (--m_waitCursors == 0)
            m_busyTicker.Stop();
    }
}

void QtDesktop::WhileBusy()
{
    // Only the wait cursor tells a long command. The wait cursor itself
    // reaches the screen with the first paint.
    if (m_waitCursors == 0 || !m_busyTicker.Due())
        return;
    QtRedrawQueue::PaintWhileBusy();
}

void QtDesktop::CurrentChanged(bool current)
{
    // This desktop's file-operation UI is registered only while it is current, and cleared
    // otherwise.
    SetFileOperationUi(current ? m_fileUi.get() : nullptr);
}

FileOperationUi* QtDesktop::file_operation_ui()
{
    // Owned by the desktop, so the pointer is valid only as long as the desktop lives.
    return m_fileUi.get();
}

void QtDesktop::RunFileJob(const FileJobRequest& request, const std::function<void(FileJob&)>& work)
{
    // The job's UI is parented to whichever window owns boxes at the moment of the call.
    lumora_qt::RunFileJob(owner_window(), m_fileUi.get(), request, work);
}
