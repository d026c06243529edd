/*
 * Builds and runs the Qt window of one CDialog. Build picks a font size that fits the screen,
 * makes one binding per template control, and sets the tab order, label access keys, icon and
 * window flags before starting the bindings. User input reaches the dialog through Input: keys
 * seen by an application-wide event filter, the close box, the system menu and window state
 * changes. Input wraps each input in a redraw command, then lets AfterInput close the window once
 * the dialog has ended. Focus moves are mirrored to the dialog by control id. While a long command
 * is painting, close requests and state reports are retried on a timer instead of being delivered.
 */
#include "platform/qt/QtDialogWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

#include "platform/qt/QtBindingFactory.h"
#include "platform/qt/QtControlBinding.h"
#include "platform/qt/QtFolderDrop.h"
#include "platform/qt/QtRedrawQueue.h"
#include "platform/qt/QtText.h"

using lumora_qt::ToQString;

QtDialogWindow::QtDialogWindow(CDialog& dialog, QWidget* parent, HICON programIcon, const QRect& screenArea,
                               qreal pixelRatio)
    : QDialog(parent), m_dialog(dialog), m_programIcon(programIcon)
{
    // The whole window is built here, so it is ready to run when the constructor returns.
    Build(screenArea, pixelRatio);
}

double QtDialogWindow::SmallestPoints(qreal pixelRatio)
{
    // Example: at a pixel ratio of 2, the smallest size is 7 / 2 = 3.5 points. Ratios below 1
    // count as 1.
    return kSmallestPoints / std::max<qreal>(1.0, pixelRatio);
}

QtDialogWindow::~QtDialogWindow()
{
    // The filter and the focus connection are removed before the bindings go, so no application
    // event reaches this window while its controls are destroyed.
    qApp->removeEventFilter(this);
    disconnect(qApp, nullptr, this, nullptr);
    m_bindings.clear();
}

QFont QtDialogWindow::DialogFont(const CString& face, double points)
{
    QFont font;
    QStringList families;
    if (!face.IsEmpty())
        families << ToQString(face);
    // IPA P Gothic has the metrics of the faces the templates were drawn
    // with; Japanese must never fall to a font without its glyphs.
    families << QStringLiteral("IPAPGothic") << QStringLiteral("Noto Sans CJK JP") << QStringLiteral("IPAGothic");
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    // A non-positive size falls back to 9 points.
    font.setPointSizeF(points > 0 ? points : 9);
    return font;
}

QSizeF QtDialogWindow::UnitsOfFont(const QFont& font)
{
    QFontMetricsF metrics(font);
    double average = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52.0;
    return QSizeF(average / 4.0, std::ceil(metrics.height()) / 8.0);
}

void QtDialogWindow::ChooseFont(const DialogTemplate& t, const QRect& screenArea, qreal pixelRatio)
{
    QRect area = screenArea;
    // The parent's screen is used when there is a parent, else the primary screen.
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (area.isEmpty() && screen)
        area = screen->availableGeometry();
    if (pixelRatio <= 0)
        pixelRatio = screen ? screen->devicePixelRatio() : 1.0;
    const double smallest = SmallestPoints(pixelRatio);
    // The room left after setting aside space for the window manager's frame.
    QSize room(area.width() - kFrameWidth, area.height() - kFrameHeight);
    double points = t.fontPoints > 0 ? t.fontPoints : 9;
    QFont font = DialogFont(t.fontName, points);
    // Shrunk in small steps, font and units together, so that the texts
    // keep the room the template gave them; a screen too small even for the
    // smallest size gets that size and the window manager's help.
    for (double size = points;; size -= 0.25) {
        font.setPointSizeF(size);
        QSizeF units = UnitsOfFont(font);
        m_unitX = units.width();
        m_unitY = units.height();
        // The units of the size just tried are stored before measuring. Whichever size the loop
        // stops at, m_unitX and m_unitY already belong to it for the ToPixels calls that follow.
        QSize needed = ToPixels(0, 0, t.cx, t.cy).size();
        // The loop stops when there is no area to fit, when the dialog fits, or when the next step
        // would go below the smallest size. Example: with a smallest size of 7, the loop stops at
        // 7.0 because 6.75 < 7. A template whose size already starts below the smallest stays at
        // its own size.
        if (area.isEmpty() || (needed.width() <= room.width() && needed.height() <= room.height()) ||
            size - 0.25 < smallest)
            break;
    }
    setFont(font);
}

QRect QtDialogWindow::ToPixels(int x, int y, int cx, int cy) const
{
    // Edges are rounded, not sizes, so that adjoining controls stay adjoining.
    int left = static_cast<int>(std::lround(x * m_unitX));
    int top = static_cast<int>(std::lround(y * m_unitY));
    int right = static_cast<int>(std::lround((x + cx) * m_unitX));
    int bottom = static_cast<int>(std::lround((y + cy) * m_unitY));
    return QRect(left, top, right - left, bottom - top);
}

HICON QtDialogWindow::ControlIcon() const
{
    // The dialog's big icon is preferred, then its small one, then the program icon.
    for (bool big : { true, false }) {
        if (HICON icon = m_dialog.icon(big))
            return icon;
    }
    return m_programIcon;
}

void QtDialogWindow::Build(const QRect& screenArea, qreal pixelRatio)
{
    const DialogTemplate* t = m_dialog.dialog_template();
    setSizeGripEnabled(false);
    // A dialog without a template gets the default 9-point font and no controls, title, size or
    // flags.
    if (t)
        ChooseFont(*t, screenArea, pixelRatio);
    else
        setFont(DialogFont(CString(), 9));

    if (t) {
        setWindowTitle(ToQString(t->caption));
        const auto& models = m_dialog.controls();
        // Template controls and models are paired by index, and only as far as the shorter list
        // goes.
        for (std::size_t i = 0; i < t->controls.size() && i < models.size(); ++i) {
            auto binding = MakeBinding(*this, *models[i], t->controls[i]);
            // A nullptr keeps indices aligned with the template when a control gets no binding.
            m_templateWidgets.push_back(binding ? binding->widget() : nullptr);
            if (!binding)
                continue;
            // Negative ids are never entered, so those widgets cannot be found by id. A repeated
            // id keeps the last widget.
            if (t->controls[i].id >= 0)
                m_widgets[t->controls[i].id] = binding->widget();
            m_bindings.push_back(std::move(binding));
        }
        // Group boxes are drawn behind the controls they frame.
        for (auto& binding : m_bindings) {
            if (qobject_cast<QGroupBox*>(binding->widget()))
                binding->widget()->lower();
        }
        // Template order is the tab order.
        QWidget* previous = nullptr;
        for (auto& binding : m_bindings) {
            QWidget* w = binding->widget();
            // Only widgets that take focus by Tab are chained; the others are left out of the
            // order.
            if (!(w->focusPolicy() & Qt::TabFocus))
                continue;
            if (previous)
                setTabOrder(previous, w);
            previous = w;
        }
        AddLabelAccessKeys(*t);
        // The window's size is fixed at the template's size in the chosen units.
        setFixedSize(ToPixels(0, 0, t->cx, t->cy).size());

        Qt::WindowFlags flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        // A top-level window with a minimise box is a main window to the window manager.
        flags |= (t->minimizeBox && !parentWidget()) ? Qt::Window : Qt::Dialog;
        if (t->systemMenu)
            flags |= Qt::WindowSystemMenuHint;
        if (t->minimizeBox)
            flags |= Qt::WindowMinimizeButtonHint;
        setWindowFlags(flags);
    }

    QIcon icon;
    // Both icon sizes go into one QIcon, so Qt can pick whichever size it needs.
    for (bool big : { true, false }) {
        QImage image = lumora_qt::ToQImage(m_dialog.icon(big));
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    if (!icon.isNull())
        setWindowIcon(icon);

    // The bindings start only after every widget exists and the font and size are set.
    for (auto& binding : m_bindings)
        binding->Start();

    // Folder dropping is set up only when the template names an edit and that control is an
    // EditModel.
    if (t && t->folderDropEdit != 0) {
        if (auto* edit = m_dialog.Control<EditModel>(t->folderDropEdit))
            new QtFolderDrop(*this, *this, *edit);
    }

    // The dialog learns its starting state: not minimised, with the client size fixed above.
    m_dialog.set_iconic(false);
    m_dialog.set_client_size(width(), height());
    connect(qApp, &QApplication::focusChanged, this, &QtDialogWindow::OnFocusChanged);
    // Installed on the application, the filter sees key presses meant for every widget, including
    // this window's controls, before they do.
    qApp->installEventFilter(this);
}

void QtDialogWindow::AddLabelAccessKeys(const DialogTemplate& t)
{
    // A label's access key goes to the control after it in template order
    // that takes the focus, as on the platform; buttons have their own.
    for (std::size_t i = 0; i < t.controls.size() && i < m_templateWidgets.size(); ++i) {
        ControlKind kind = t.controls[i].kind;
        // Only labels and group boxes lend their access key this way.
        if (kind != ControlKind::Static && kind != ControlKind::GroupBox)
            continue;
        QChar key = lumora_qt::AccessKey(ToQString(t.controls[i].text));
        if (key.isNull())
            continue;
        QWidget* target = nullptr;
        // Example: a Static "&Name" at index 2, followed by an Edit at index 3, makes Alt+N focus
        // the edit. Non-focusable widgets in between are skipped.
        for (std::size_t j = i + 1; j < m_templateWidgets.size() && !target; ++j) {
            QWidget* w = m_templateWidgets[j];
            if (w && (w->focusPolicy() & Qt::TabFocus))
                target = w;
        }
        if (!target)
            continue;
        auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Alt+") + key.toUpper()), this);
        connect(shortcut, &QShortcut::activated, target, [target] {
            // A disabled target ignores its access key.
            if (target->isEnabled())
                target->setFocus(Qt::ShortcutFocusReason);
        });
    }
}

QWidget* QtDialogWindow::widget_for(int id) const
{
    auto found = m_widgets.find(id);
    return found == m_widgets.end() ? nullptr : found->second;
}

int QtDialogWindow::control_id_of(const QWidget* widget) const
{
    // The walk goes up from the widget towards this window, so a part inside a control, such as
    // the edit of a combo box, reports the control's id. Each step searches the map linearly.
    for (const QWidget* w = widget; w && w != this; w = w->parentWidget()) {
        for (const auto& [id, control] : m_widgets) {
            if (control == w)
                return id;
        }
    }
    return -1;
}

int QtDialogWindow::Run()
{
    // A dialog that has already ended is never shown.
    if (!m_dialog.is_open())
        return m_dialog.modal_result();
    if (QWidget* focus = widget_for(m_dialog.focus_id()))
        focus->setFocus(Qt::OtherFocusReason);
    // exec returns after done, called from AfterInput, or after any other closing. Either way, the
    // result comes from the dialog, not from exec.
    exec();
    // A window taken away without its dialog ending it counts as cancelled.
    if (m_dialog.is_open())
        m_dialog.EndDialog(IDCANCEL);
    return m_dialog.modal_result();
}

void QtDialogWindow::AfterInput()
{
    // m_finishing makes done run at most once. Input that leaves the dialog open does nothing
    // here.
    if (m_finishing || m_dialog.is_open())
        return;
    m_finishing = true;
    QDialog::done(m_dialog.modal_result());
}

void QtDialogWindow::Input(const std::function<void()>& input)
{
    {
        // The command lives only while the input runs, so it has ended before AfterInput may close
        // the window.
        QtRedrawQueue::Command command;
        input();
    }
    AfterInput();
}

bool QtDialogWindow::PutOffWhileBusy(void (QtDialogWindow::*retry)())
{
    // A command is painting its windows on its way: what would reach the
    // dialog now waits for that command to return.
    if (!QtRedrawQueue::painting_while_busy())
        return false;
    // The timer is tied to this window and dropped if the window is destroyed. If painting is
    // still under way when it fires, the retry puts itself off again.
    QTimer::singleShot(kRetryMs, this, retry);
    return true;
}

void QtDialogWindow::OnFocusChanged(QWidget*, QWidget* now)
{
    // Focus moving to another window, or to none, is not reported. Neither is a widget that
    // belongs to no control.
    if (!now || now->window() != this)
        return;
    int id = control_id_of(now);
    if (id != -1)
        m_dialog.SetFocusTo(id);
}

bool QtDialogWindow::HandleKey(QKeyEvent* event)
{
    if (m_finishing)
        return false;
    // The keypad modifier is dropped, so keypad Enter counts as plain Enter.
    Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (modifiers != Qt::NoModifier)
            return false;
        Input([this] { m_dialog.PressEnter(); });
        return true;
    case Qt::Key_Escape:
        if (modifiers != Qt::NoModifier)
            return false;
        Input([this] { m_dialog.PressEscape(); });
        return true;
    case Qt::Key_Space:
        if (modifiers != Qt::AltModifier)
            return false;
        // Alt+Space opens the system menu at the window's top-left corner.
        ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
        return true;
    default:
        return false;
    }
}

bool QtDialogWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        // Handled keys are consumed before the focused widget sees them; for example, Return in an
        // edit goes to the dialog's PressEnter.
        if (HandleKey(static_cast<QKeyEvent*>(event)))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void QtDialogWindow::keyPressEvent(QKeyEvent* event)
{
    // Unhandled keys take QDialog's default handling.
    if (!HandleKey(event))
        QDialog::keyPressEvent(event);
}

void QtDialogWindow::closeEvent(QCloseEvent* event)
{
    // A dialog that has ended, or a window already closing, closes without asking the dialog
    // again.
    if (m_finishing || !m_dialog.is_open()) {
        event->accept();
        return;
    }
    // While a command is painting, the close is refused and tried again after kRetryMs.
    if (PutOffWhileBusy(&QtDialogWindow::CloseAgain)) {
        event->ignore();
        return;
    }
    // The window closes only when the dialog has ended.
    Input([this] { m_dialog.PressCloseBox(); });
    if (m_finishing)
        event->accept();
    else
        event->ignore();
}

void QtDialogWindow::CloseAgain()
{
    close();
}

void QtDialogWindow::reject()
{
    // QDialog's own reject and accept paths are routed to the dialog's Escape and Enter handling,
    // so the dialog decides whether the window closes.
    Input([this] { m_dialog.PressEscape(); });
}

void QtDialogWindow::accept()
{
    Input([this] { m_dialog.PressEnter(); });
}

void QtDialogWindow::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Minimising and restoring are reported to the dialog.
    if (event->type() == QEvent::WindowStateChange)
        ReportWindowState();
}

void QtDialogWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show that the program itself makes arranges the checks; later and spontaneous
    // shows do not.
    if (m_placed || event->spontaneous())
        return;
    m_placed = true;
    // The frame's size is known only once the window manager has framed the
    // window, some time after it is shown (later on a busy machine); until
    // then Qt centres by a guess.
    for (int delay : { 0, 100, 400, 1000, 2500 })
        QTimer::singleShot(delay, this, &QtDialogWindow::KeepOnScreen);
}

void QtDialogWindow::KeepOnScreen()
{
    QScreen* shown = screen();
    if (!shown || isMinimized())
        return;
    QRect area = shown->availableGeometry();
    QRect frame = frameGeometry();
    // A window manager that never tells its frame still draws one: the room
    // kept for it is taken as the frame, the title bar above the window.
    if (frame == geometry())
        frame.adjust(-kFrameWidth / 2, -(kFrameHeight - kFrameWidth / 2), kFrameWidth / 2, kFrameWidth / 2);
    if (area.contains(frame))
        return;
    // qMax keeps the top-left corner inside the area when the frame is larger than the area.
    QPoint centred(area.x() + qMax(0, (area.width() - frame.width()) / 2),
                   area.y() + qMax(0, (area.height() - frame.height()) / 2));
    move(centred);
}

void QtDialogWindow::ReportWindowState()
{
    // The report retries itself until no command is painting.
    if (PutOffWhileBusy(&QtDialogWindow::ReportWindowState))
        return;
    Input([this] {
        m_dialog.set_iconic(isMinimized());
        m_dialog.set_client_size(width(), height());
        m_dialog.Paint();
    });
}

void QtDialogWindow::MirrorWindowState()
{
    // After a system command, the window follows the dialog's iconic state in whichever direction
    // changed.
    if (m_dialog.IsIconic() && !isMinimized())
        showMinimized();
    else if (!m_dialog.IsIconic() && isMinimized())
        showNormal();
}

void QtDialogWindow::contextMenuEvent(QContextMenuEvent* event)
{
    // Statics and group boxes let clicks through, so childAt finds only real controls.
    if (childAt(event->pos())) {
        QDialog::contextMenuEvent(event);
        return;
    }
    ShowSystemMenu(event->globalPos());
}

std::vector<SystemMenuEntry> QtDialogWindow::SystemMenuEntries() const
{
    std::vector<SystemMenuEntry> entries;
    const DialogTemplate* t = m_dialog.dialog_template();
    // A template without a system menu yields no entries, so ShowSystemMenu shows nothing. Without
    // a template the menu is still offered, but without minimise and restore.
    if (t && !t->systemMenu)
        return entries;
    bool minimisable = t && t->minimizeBox;
    bool iconic = m_dialog.IsIconic();
    if (minimisable)
        entries.push_back({ SC_RESTORE, QStringLiteral("元のサイズに戻す(&R)"), iconic });
    // The window manager moves windows; we cannot start that from here.
    entries.push_back({ SC_MOVE, QStringLiteral("移動(&M)"), false });
    if (minimisable)
        entries.push_back({ SC_MINIMIZE, QStringLiteral("最小化(&N)"), !iconic });
    // A separator, marked by id 0.
    entries.push_back({ 0, QString(), true });
    entries.push_back({ SC_CLOSE, QStringLiteral("閉じる(&C)\tAlt+F4"), true });
    // The dialog's own system menu items follow the built-in entries. Its separators map to id 0
    // as well.
    if (CMenu* menu = const_cast<CDialog&>(m_dialog).GetSystemMenu(FALSE)) {
        for (const MenuItem& item : menu->items()) {
            if (item.flags & MF_SEPARATOR)
                entries.push_back({ 0, QString(), true });
            else
                entries.push_back({ item.id, ToQString(item.text), true });
        }
    }
    return entries;
}

void QtDialogWindow::ChooseSystemCommand(UINT id)
{
    Input([this, id] {
        m_dialog.SystemCommand(id);
        MirrorWindowState();
    });
}

void QtDialogWindow::ShowSystemMenu(const QPoint& globalPosition)
{
    std::vector<SystemMenuEntry> entries = SystemMenuEntries();
    if (entries.empty())
        return;
    QMenu menu(this);
    for (const SystemMenuEntry& entry : entries) {
        if (entry.id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(entry.text);
        action->setEnabled(entry.enabled);
        action->setData(entry.id);
    }
    // A dismissed menu returns nullptr and sends nothing; a chosen entry sends its id.
    if (QAction* chosen = menu.exec(globalPosition))
        ChooseSystemCommand(chosen->data().toUInt());
}
