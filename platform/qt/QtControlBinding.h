#pragma once
// One binding per control: it builds the widget, redraws it when the model
// changes and turns the user's input into the model's user calls.
//
// Redrawing never counts as input. Where a widget signals programmatic
// changes too, a binding listens to the signal that only the user raises, or
// blocks the widget's own signals while it redraws, or leaves out what the
// model already holds (a redraw only ever shows what the model holds).
//
// While a user's command runs, a change of the control itself is redrawn
// once the command has returned (see QtRedrawQueue); changes of single rows
// reach Refresh at once, for the list's own adapter does the waiting.
#include <QObject>
#include <QWidget>

#include <functional>

#include "platform/controls/ControlModel.h"
#include "platform/qt/QtControlHost.h"
#include "platform/qt/QtRedrawQueue.h"

class QtControlBinding : public ControlObserver, private QtDeferredRedraw {
public:
    QtControlBinding(QtControlHost& host, ControlModel& model, QWidget* widget);
    ~QtControlBinding() override;
    QtControlBinding(const QtControlBinding&) = delete;
    QtControlBinding& operator=(const QtControlBinding&) = delete;

    // Starts observing the model and draws it.
    void Start();
    QWidget* widget() const { return m_widget; }
    ControlModel& model() const { return m_model; }

    void ModelChanged(ControlModel& model, ModelChange change, int row) override;
    // Draws the changes put off while a command ran.
    void RedrawNow() override;

protected:
    virtual void Refresh(ModelChange change, int row) = 0;
    virtual void RefreshAll() = 0;
    // After a user's input reached the model: the window may have to close.
    void InputDone();
    // Hands a user's input to the model as one command, then InputDone.
    void UserInput(const std::function<void()>& input);

    QtControlHost& m_host;
    ControlModel& m_model;
    QWidget* m_widget;
    // The receiver of the widget's signals: it goes with the binding, so no
    // signal reaches a binding that is gone while its widget still lives.
    QObject m_context;

private:
    void Apply(ModelChange change, int row);

    bool m_started = false;
    unsigned m_pending = 0;  // a bit per ModelChange put off
};
