#pragma once
// One binding per control: it builds the widget, redraws it when the model
// changes and turns the user's input into the model's user calls.
#include <QWidget>

#include <memory>

#include "platform/framework/Resources.h"

class QtDialogWindow;

class QtControlBinding : public ControlObserver {
public:
    QtControlBinding(QtDialogWindow& window, ControlModel& model, QWidget* widget);
    ~QtControlBinding() override;
    QtControlBinding(const QtControlBinding&) = delete;
    QtControlBinding& operator=(const QtControlBinding&) = delete;

    // Starts observing the model and draws it.
    void Start();
    QWidget* widget() const { return m_widget; }
    ControlModel& model() const { return m_model; }

    void ModelChanged(ControlModel& model, ModelChange change, int row) override;

protected:
    virtual void Refresh(ModelChange change, int row) = 0;
    virtual void RefreshAll() = 0;
    // After an input reached the model: the window may have to close.
    void InputDone();

    QtDialogWindow& m_window;
    ControlModel& m_model;
    QWidget* m_widget;
    // The receiver of the widget's signals: it goes with the binding, so no
    // signal reaches a binding that is gone while its widget still lives.
    QObject m_context;

private:
    bool m_started = false;
};

// The binding and widget for one template control, the widget parented to the window.
std::unique_ptr<QtControlBinding> MakeBinding(QtDialogWindow& window, ControlModel& model, const ControlTemplate& t);

// A static text drawn with the tight line spacing of the fonts the templates
// were made for; CJK fonts here have much taller lines, which would cut off
// the second line of a two-line static.
class QtStaticText : public QWidget {
    Q_OBJECT
public:
    explicit QtStaticText(QWidget* parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString& text);
    // Shrinks the font (down to 70% of base) until the text fits the box.
    void FitTo(const QFont& base);
    // Lines the text takes with a font at a width.
    static int LinesFor(const QFont& font, const QString& text, int width);
    // Pixels that n lines take with a font.
    static int HeightOf(const QFont& font, int lines);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

// Sets the largest font (down to 70% of the widget's own) with which the text
// fits the box in at most as many lines as the box is high.
void FitFont(QWidget* widget, const QFont& base, const QString& text, QSize box, bool wrap);
