#include "platform/qt/QtStaticBinding.h"

#include "platform/qt/QtStaticText.h"
#include "platform/qt/QtText.h"

QtStaticBinding::QtStaticBinding(QtControlHost& host, ControlModel& model, QtStaticText* text)
    : QtControlBinding(host, model, text), m_static(text), m_base(host.ControlFont())
{
}

void QtStaticBinding::Refresh(ModelChange change, int)
{
    if (change == ModelChange::Text)
        RefreshAll();
}

void QtStaticBinding::RefreshAll()
{
    // The access key works through the window; the text shows without its mark.
    QString text = lumora_qt::WithoutAccessMarks(lumora_qt::DisplayText(m_model.text()));
    // Fitting is costly; statics whose text stays are often set again.
    if (text == m_static->text() && m_drawn)
        return;
    m_drawn = true;
    m_static->setText(text);
    m_static->FitTo(m_base);
}
