/*
 * Implements the move and copy UI with message boxes and one window-modal progress dialog.
 * BeginProgress replaces any earlier dialog. UpdateProgress scales bytes to the bar, pumps events
 * and reports whether to go on. EndProgress deletes the dialog. While a dialog exists, the boxes
 * belong to it; otherwise they belong to the window the owner callback returns.
 */
#include "platform/qt/QtFileOperationUi.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include "platform/qt/QtFileJob.h"
#include "platform/qt/QtText.h"
#include "platform/text/CodePage.h"

using lumora_qt::ToQString;

namespace {
constexpr int kProgressSteps = 1000;

// Trailing separators are trimmed first, keeping a lone "/", so "/a/b/" gives "b".
std::string_view BaseName(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    std::size_t slash = FindLastSeparator(path);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "/a/b" gives "/a", "/b" gives "/", and a path with no separator gives an empty view.
std::string_view Folder(std::string_view path)
{
    std::size_t slash = FindLastSeparator(path);
    if (slash == std::string_view::npos)
        return {};
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}
} // namespace

QtFileOperationUi::QtFileOperationUi(std::function<QWidget*()> owner) : m_owner(std::move(owner)) {}

QtFileOperationUi::~QtFileOperationUi()
{
    // The QPointer is null once the dialog is gone, and deleting null does nothing.
    delete m_progress.data();
}

QString QtFileOperationUi::ReplaceQuestion(const std::string& existingTarget)
{
    return QStringLiteral("宛先のフォルダには既に「%1」という名前のファイルがあります。\n\n"
                          "このファイルを置き換えますか？\n\n場所: %2")
        .arg(ToQString(BaseName(existingTarget)), ToQString(Folder(existingTarget)));
}

bool QtFileOperationUi::ConfirmReplace(const std::string&, const std::string& existingTarget)
{
    // Boxes go over the progress dialog while one is shown, so that it cannot hide them.
    QWidget* owner = m_progress ? static_cast<QWidget*>(m_progress.data()) : m_owner();
    QMessageBox box(QMessageBox::Question, QStringLiteral("ファイルの置き換えの確認"), ReplaceQuestion(existingTarget),
                    QMessageBox::Yes | QMessageBox::No, owner);
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));
    box.button(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtFileOperationUi::BeginProgress(const std::string& title, const std::string& source, std::uint64_t totalBytes)
{
    EndProgress();
    m_total = totalBytes;
    // Freed by EndProgress or the destructor through m_progress.
    auto* dialog = new QProgressDialog(m_owner());
    dialog->setWindowTitle(ToQString(title));
    lumora_qt::FitTitle(*dialog);
    dialog->setLabelText(ToQString(BaseName(source)));
    dialog->setCancelButtonText(QStringLiteral("キャンセル"));
    dialog->setRange(0, kProgressSteps);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    // The operation already waits before it asks for a progress window.
    dialog->setMinimumDuration(0);
    dialog->setValue(0);
    dialog->show();
    m_progress = dialog;
    // Lets the dialog paint before the caller goes back to its work.
    QCoreApplication::processEvents();
}

bool QtFileOperationUi::UpdateProgress(std::uint64_t bytesDone)
{
    if (!m_progress)
        return true;
    // With a total of zero the bar is full at once.
    int step = m_total == 0 ? kProgressSteps
                            : static_cast<int>(std::min<std::uint64_t>(bytesDone, m_total) * kProgressSteps / m_total);
    if (step != m_progress->value())
        m_progress->setValue(step);
    // The window must answer while the copy runs; it is window-modal, so
    // only it and other windows take input.
    QCoreApplication::processEvents();
    // The pointer is checked again because the event processing may have destroyed the dialog; in
    // that case false is returned and the operation stops.
    return m_progress && !m_progress->wasCanceled();
}

void QtFileOperationUi::EndProgress()
{
    if (m_progress) {
        m_progress->hide();
        delete m_progress.data();
    }
    // The total is reset even when no dialog was shown.
    m_total = 0;
}

void QtFileOperationUi::ReportError(const std::string& text)
{
    lumora_qt::ShowJobError(m_progress ? static_cast<QWidget*>(m_progress.data()) : m_owner(), text);
}
