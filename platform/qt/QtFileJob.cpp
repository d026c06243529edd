/*
 * Runs a file job's work on a worker thread while this thread spins a local event loop. A timer
 * refreshes a progress dialog that stays hidden, with a wait cursor showing instead, until a delay
 * passes or the worker needs a box. Replace questions and error reports from the worker run on
 * this thread through blocking queued calls. An application-wide filter drops input to windows
 * that were open at the start. The worker queues the loop's quit when it returns; the thread is
 * then joined and the timers stopped.
 */
#include "platform/qt/QtFileJob.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <thread>
#include <utility>

#include "platform/framework/WinApp.h"
#include "platform/qt/QtFileOperationUi.h"
#include "platform/qt/QtText.h"
#include "platform/text/CodePage.h"

namespace lumora_qt {
namespace {
// Bar resolution: progress is scaled to 0..1000 so that byte counts never reach the dialog's int
// value.
constexpr int kBarSteps = 1000;
// Line heights added to the title's width in FitTitle.
constexpr int kTitleLines = 6;
// Pixels of the screen's width left for the window frame.
constexpr int kFrameWidth = 12;
// How often the label and the bar are redrawn.
constexpr std::chrono::milliseconds kRefresh{100};
// Before this the rate says too little to promise a time.
constexpr std::chrono::milliseconds kEstimateAfter{1000};

// Below 1024 the exact byte count is shown. Otherwise the value is divided by 1024 until it is
// under 1024 or reaches TB, and printed with one decimal: 1536 gives "1.5 KB", and 5·1024³ gives
// "5.0 GB".
QString Bytes(std::uint64_t bytes)
{
    static const char* const units[] = { "KB", "MB", "GB", "TB" };
    if (bytes < 1024)
        return QStringLiteral("%1 バイト").arg(bytes);
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

// 125 s reads as 2 min 5 s and 3725 s as 1 h 2 min; from an hour up the seconds are dropped.
QString Duration(std::uint64_t seconds)
{
    if (seconds < 60)
        return QStringLiteral("約 %1 秒").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("約 %1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("約 %1 時間 %2 分").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

// The text after the last separator, or the whole path when there is none.
QString BaseName(const std::string& path)
{
    std::size_t slash = FindLastSeparator(path);
    return ToQString(slash == std::string::npos ? path : path.substr(slash + 1));
}

// Drops the user's input to the windows that were open when the job began,
// so the dialog's logic sees nothing until the work is done.
class InputBlocker final : public QObject {
public:
    // Only windows visible now are blocked, so the progress dialog and boxes opened later still
    // take input.
    InputBlocker()
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible())
                m_blocked.insert(window);
        }
        // An application filter sees the events of every object before they are delivered.
        qApp->installEventFilter(this);
    }
    ~InputBlocker() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // window() maps any child widget to its top-level window, so the controls inside a blocked
        // window are blocked too.
        if (!watched->isWidgetType() || !m_blocked.contains(static_cast<QWidget*>(watched)->window()))
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        // The window is not closed, and returning true keeps the close from reaching it.
        case QEvent::Close:
            event->ignore();
            return true;
        default:
            return false;
        }
    }

private:
    QSet<QWidget*> m_blocked;
};
} // namespace

// Example: after 1000 ms with 10 MB of 40 MB done, the rate is 10 MB per second, so 30 MB left
// gives 3000 ms, which rounds to 3 seconds. The checks keep the rate above zero and the unsigned
// subtraction from wrapping.
QString FileJobText(const FileJobState& state, std::chrono::milliseconds elapsed)
{
    QString text = BaseName(state.current);
    text += QStringLiteral("\n%1 / %2 ファイル").arg(state.fileNumber).arg(state.totalFiles);
    text += QStringLiteral("\n%1 / %2").arg(Bytes(state.bytesDone), Bytes(state.totalBytes));
    if (state.stopped) {
        text += QStringLiteral("\n中止しています...");
    } else if (elapsed >= kEstimateAfter && state.bytesDone > 0 && state.bytesDone <= state.totalBytes) {
        const double perMs = static_cast<double>(state.bytesDone) / static_cast<double>(elapsed.count());
        const double leftMs = static_cast<double>(state.totalBytes - state.bytesDone) / perMs;
        text += QStringLiteral("\n残り時間: %1").arg(Duration(static_cast<std::uint64_t>(leftMs / 1000.0 + 0.5)));
    } else {
        text += QStringLiteral("\n残り時間を計算しています...");
    }
    return text;
}

// The width is measured with the bold form of the window's font, capped at the screen's available
// width, and never set lower than the existing minimum.
void FitTitle(QWidget& window)
{
    QFont font = window.font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    // Besides the title, the frame holds an icon and three buttons of about a line each.
    int wanted = metrics.horizontalAdvance(window.windowTitle()) + kTitleLines * metrics.height();
    if (const QScreen* screen = window.screen())
        wanted = std::min(wanted, screen->availableGeometry().width() - kFrameWidth);
    window.setMinimumWidth(std::max(window.minimumWidth(), wanted));
}

// Plain text format makes characters in paths that look like markup show literally.
void ShowJobError(QWidget* owner, const std::string& text)
{
    QMessageBox box(QMessageBox::Critical, ToQString(AfxGetAppName()), DisplayText(CString(text)), QMessageBox::Ok,
                    owner);
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK"));
    box.exec();
}

// Escape and closing the box both end in Cancel, since any button other than the four answers
// falls through to it.
ReplaceAnswer AskReplace(QWidget* owner, const std::string& existingTarget)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("ファイルの置き換えの確認"),
                    QtFileOperationUi::ReplaceQuestion(existingTarget), QMessageBox::NoButton, owner);
    box.setTextFormat(Qt::PlainText);
    QPushButton* yes = box.addButton(QStringLiteral("はい(&Y)"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("いいえ(&N)"), QMessageBox::NoRole);
    QPushButton* yesToAll = box.addButton(QStringLiteral("以降すべてはい(&A)"), QMessageBox::YesRole);
    QPushButton* noToAll = box.addButton(QStringLiteral("以降すべていいえ(&L)"), QMessageBox::NoRole);
    QPushButton* cancel = box.addButton(QStringLiteral("キャンセル"), QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    if (clicked == yes)
        return ReplaceAnswer::Yes;
    if (clicked == no)
        return ReplaceAnswer::No;
    if (clicked == yesToAll)
        return ReplaceAnswer::YesToAll;
    if (clicked == noToAll)
        return ReplaceAnswer::NoToAll;
    return ReplaceAnswer::Cancel;
}

// Blocks the caller until work returns; every lambda captures locals by reference, which stay
// alive because the worker is joined before they go.
void RunFileJob(QWidget* owner, FileOperationUi* previous, const FileJobRequest& request,
                const std::function<void(FileJob&)>& work)
{
    QProgressDialog window(owner);
    window.setObjectName(QLatin1String(kFileJobWindowName));
    window.setWindowTitle(ToQString(request.title));
    FitTitle(window);
    window.setCancelButtonText(QStringLiteral("キャンセル"));
    window.setRange(0, kBarSteps);
    window.setWindowModality(Qt::ApplicationModal);
    window.setAutoClose(false);
    window.setAutoReset(false);
    // Shown by our own timer, not by the value it is given.
    window.setMinimumDuration(std::numeric_limits<int>::max());
    window.setValue(0);
    window.hide();

    QEventLoop loop;
    QObject context;
    QTimer shower;
    // Declared early because windowForBox captures it; it is assigned before any timer or the
    // worker starts.
    std::function<void()> refresh;
    // A question or an error comes with the job's window already up and is
    // modal to it: were the window to appear later, it would cover the box
    // and block it, and only キャンセル could free the job.
    // Until the job's window is up, the wait cursor tells that the job runs.
    bool waiting = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The exchange makes sure restoreOverrideCursor runs only once, matching the single
    // setOverrideCursor, however many paths call this.
    auto stopWaiting = [&] {
        if (std::exchange(waiting, false))
            QApplication::restoreOverrideCursor();
    };
    // Runs on this thread. It stops the delayed show and puts the window up at once with fresh
    // text, so the box has a visible parent.
    auto windowForBox = [&]() -> QWidget* {
        shower.stop();
        stopWaiting();
        if (!window.isVisible()) {
            refresh();
            window.show();
        }
        return &window;
    };
    FileJobTracker::Hooks hooks;
    // Called on the worker. The blocking queued call runs the box on this thread and holds the
    // worker until it returns, so answer can be a local captured by reference.
    hooks.askReplace = [&](const std::string&, const std::string& target) {
        ReplaceAnswer answer = ReplaceAnswer::Cancel;
        QMetaObject::invokeMethod(
            &context, [&] { answer = AskReplace(windowForBox(), target); }, Qt::BlockingQueuedConnection);
        return answer;
    };
    hooks.reportError = [&](const std::string& text) {
        QMetaObject::invokeMethod(
            &context, [&] { ShowJobError(windowForBox(), text); }, Qt::BlockingQueuedConnection);
    };
    FileJobTracker tracker(request, std::move(hooks));
    // Cancel only asks the tracker to stop; the loop still waits for the worker to return.
    QObject::connect(&window, &QProgressDialog::canceled, &context, [&] { tracker.Stop(); });

    const auto started = std::chrono::steady_clock::now();
    refresh = [&] {
        const FileJobState state = tracker.State();
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        window.setLabelText(FileJobText(state, elapsed));
        // Progress is measured by bytes when a total is known, and by finished files otherwise.
        // For example, 250 of 1000 bytes gives step 250, and with no bytes known 3 of 4 files
        // gives 750. The min clamps an overshoot to a full bar.
        const int step = state.totalBytes == 0
                             ? (state.totalFiles == 0 ? 0 : state.filesFinished * kBarSteps / state.totalFiles)
                             : static_cast<int>(std::min(state.bytesDone, state.totalBytes) * kBarSteps /
                                                state.totalBytes);
        // Setting the value only when the step changes avoids needless repaints.
        if (step != window.value())
            window.setValue(step);
    };
    QTimer refresher;
    refresher.setInterval(kRefresh);
    QObject::connect(&refresher, &QTimer::timeout, &context, refresh);
    shower.setSingleShot(true);
    // A job already stopping keeps its window hidden.
    QObject::connect(&shower, &QTimer::timeout, &context, [&] {
        if (tracker.Stopped())
            return;
        stopWaiting();
        refresh();
        window.show();
    });

    // Created before the worker starts and removed only when the function returns.
    InputBlocker blocker;
    std::thread worker([&] {
        tracker.Run(work, previous);
        // The quit is posted to this thread, where the loop runs.
        QMetaObject::invokeMethod(&context, [&] { loop.quit(); }, Qt::QueuedConnection);
    });
    refresher.start();
    shower.start(kFileJobWindowDelay);
    // The quit is queued, so it cannot be lost even when the work ends first.
    loop.exec();
    // The worker's last act was queuing the quit, so the join does not wait long.
    worker.join();
    refresher.stop();
    shower.stop();
    stopWaiting();
    window.hide();
}
} // namespace lumora_qt
