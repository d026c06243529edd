#pragma once
// One binding per control: it builds the widget, redraws it when the model
// changes and turns the user's input into the model's user calls.
//
// Redrawing never counts as input. Where a widget signals programmatic
// changes too, a binding listens to the signal that only the user raises, or
// blocks the widget's own signals while it redraws, or leaves out what the
// model already holds (a redraw only ever shows what the model holds).
#include <QObject>
#include <QWidget>

#include "platform/controls/ControlModel.h"
#include "platform/qt/QtControlHost.h"

class QtControlBinding : public ControlObserver {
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

protected:
    virtual void Refresh(ModelChange change, int row) = 0;
    virtual void RefreshAll() = 0;
    // After a user's input reached the model: the window may have to close.
    void InputDone();

    QtControlHost& m_host;
    ControlModel& m_model;
    QWidget* m_widget;
    // The receiver of the widget's signals: it goes with the binding, so no
    // signal reaches a binding that is gone while its widget still lives.
    QObject m_context;

private:
    bool m_started = false;
};
