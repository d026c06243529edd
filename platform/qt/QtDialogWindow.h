#pragma once
// The window of one created dialog: a widget per control of its template,
// each drawing its control model and handing the user's input to it.
#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/framework/Dialog.h"
#include "platform/qt/QtControlHost.h"

class QMenu;
class QtControlBinding;

struct SystemMenuEntry {
    UINT id = 0;        // 0 for a separator
    QString text;       // with "&" before the access key
    bool enabled = true;
};

class QtDialogWindow : public QDialog, public QtControlHost {
    Q_OBJECT
public:
    // The dialog must be created (CDialog::Create) and outlive the window.
    // programIcon: what icon controls show when the dialog has no icon.
    // screenArea: where the window must fit with its frame, in Qt's layout
    // units; empty for the available area of the screen it opens on.
    // pixelRatio: device pixels per layout unit there; 0 for the screen's.
    explicit QtDialogWindow(CDialog& dialog, QWidget* parent = nullptr, HICON programIcon = nullptr,
                            const QRect& screenArea = QRect(), qreal pixelRatio = 0);
    ~QtDialogWindow() override;

    CDialog& dialog() const { return m_dialog; }
    // The widget of a control, or nullptr.
    QWidget* widget_for(int id) const;
    // The control id of a widget or of one of its parts, or -1.
    int control_id_of(const QWidget* widget) const;

    // Pixels per dialog unit.
    double unit_x() const { return m_unitX; }
    double unit_y() const { return m_unitY; }
    QRect ToPixels(int x, int y, int cx, int cy) const override;

    // Shows the window and runs it modally until the dialog ends; returns the
    // dialog's result. Returns at once when the dialog has already ended.
    int Run();

    // To be called after each input handed to the dialog: closes the window
    // once the dialog has ended.
    void AfterInput() override;

    QWidget* ControlParent() override { return this; }
    double ColumnScale() const override { return m_unitX / kColumnUnitX; }
    QFont ControlFont() const override { return font(); }
    HICON ControlIcon() const override;

    // What the system menu offers now, and choosing one of its commands.
    std::vector<SystemMenuEntry> SystemMenuEntries() const;
    void ChooseSystemCommand(UINT id);
    void ShowSystemMenu(const QPoint& globalPosition);

    // The dialog font: the template's face first, then faces with the same
    // metrics, then any face with Japanese glyphs.
    static QFont DialogFont(const CString& face, double points);
    // Pixels per dialog unit of a font, measured as the platform measures
    // its dialog fonts: a quarter of the average Latin letter's width, an
    // eighth of the line's height.
    static QSizeF UnitsOfFont(const QFont& font);
    // The smallest font size the window shrinks to on a small screen, as it
    // looks on a screen of one device pixel per layout unit.
    static constexpr double kSmallestPoints = 7.0;
    // That size in layout units where each holds pixelRatio device pixels:
    // a scaled screen draws a smaller size just as readably.
    static double SmallestPoints(qreal pixelRatio);
    // The dialog unit, in pixels, of the font that list column widths are
    // given for: columns widen and narrow with the font, so a column made
    // for a date shows a whole date at every size.
    static constexpr double kColumnUnitX = 1.75;
    // Room kept for the window manager's frame around the client area.
    static constexpr int kFrameWidth = 12;
    static constexpr int kFrameHeight = 40;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

public slots:
    void reject() override;
    void accept() override;

private:
    void Build(const QRect& screenArea, qreal pixelRatio);
    void ChooseFont(const DialogTemplate& t, const QRect& screenArea, qreal pixelRatio);
    void AddLabelAccessKeys(const DialogTemplate& t);
    void OnFocusChanged(QWidget* old, QWidget* now);
    bool HandleKey(QKeyEvent* event);
    void MirrorWindowState();
    // Moves the window, frame and all, onto the screen's available area,
    // centred, when the window manager left part of it off the screen.
    void KeepOnScreen();
    void ReportWindowState();
    // Hands an input to the dialog as one command, then AfterInput.
    void Input(const std::function<void()>& input);
    // While a long command paints: asks again for retry later; true if so.
    bool PutOffWhileBusy(void (QtDialogWindow::*retry)());
    void CloseAgain();
    static constexpr int kRetryMs = 100;

    CDialog& m_dialog;
    HICON m_programIcon;
    double m_unitX = 1.75;
    double m_unitY = 1.75;
    std::vector<std::unique_ptr<QtControlBinding>> m_bindings;
    std::map<int, QWidget*> m_widgets;
    std::vector<QWidget*> m_templateWidgets;  // by template index; nullptr for none
    bool m_finishing = false;
    bool m_placed = false;
};
