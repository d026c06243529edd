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

// Sets the largest font (down to 70% of the widget's own) with which the text
// fits the box in at most as many lines as the box is high.
void FitFont(QWidget* widget, const QFont& base, const QString& text, QSize box, bool wrap);
