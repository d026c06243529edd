/*
 * Keeps a group box's title in step with the model's text; the box takes neither focus nor mouse
 * input.
 */
#include "platform/qt/QtGroupBinding.h"

#include <QGroupBox>

#include "platform/qt/QtFitFont.h"
#include "platform/qt/QtText.h"

QtGroupBinding::QtGroupBinding(QtControlHost& host, ControlModel& model, QGroupBox* box)
    : QtControlBinding(host, model, box), m_box(box), m_base(host.ControlFont())
{
    box->setFocusPolicy(Qt::NoFocus);
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QtGroupBinding::Refresh(ModelChange change, int)
{
    // Only a text change alters the title; other changes leave the box as it is.
    if (change == ModelChange::Text)
        RefreshAll();
}

void QtGroupBinding::RefreshAll()
{
    QString text = lumora_qt::DisplayText(m_model.text());
    // The title gets one line of height and the box's width less 16 pixels to fit in.
    FitFont(m_box, m_base, text, QSize(m_box->width() - 16, m_box->fontMetrics().lineSpacing()), false);
    m_box->setTitle(text);
}
