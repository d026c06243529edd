#include "platform/qt/QtControlBinding.h"

QtControlBinding::QtControlBinding(QtControlHost& host, ControlModel& model, QWidget* widget)
    : m_host(host), m_model(model), m_widget(widget)
{
}

QtControlBinding::~QtControlBinding()
{
    if (m_started)
        m_model.remove_observer(this);
}

void QtControlBinding::Start()
{
    if (m_started)
        return;
    m_started = true;
    m_model.add_observer(this);
    RefreshAll();
    m_widget->setEnabled(m_model.enabled());
}

void QtControlBinding::ModelChanged(ControlModel&, ModelChange change, int row)
{
    if (change == ModelChange::Enabled)
        m_widget->setEnabled(m_model.enabled());
    else
        Refresh(change, row);
}

void QtControlBinding::InputDone()
{
    m_host.AfterInput();
}
