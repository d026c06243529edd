/*
 * Binds a push button to a ButtonModel: a user click becomes the model's click inside a user-input
 * command, and a text change re-fits the font and sets the text.
 */
#include "platform/qt/QtButtonBinding.h"

#include <QPushButton>

#include "platform/qt/QtFitFont.h"
#include "platform/qt/QtText.h"

QtButtonBinding::QtButtonBinding(QtControlHost& host, ButtonModel& model, QPushButton* button, bool isDefault)
    : QtControlBinding(host, model, button), m_button(button), m_base(host.ControlFont())
{
    // Auto-default is off, so focusing a button does not make it the default; only the template's
    // default button is.
    button->setAutoDefault(false);
    button->setDefault(isDefault);
    button->setFocusPolicy(Qt::StrongFocus);
    // clicked comes from the user only; nothing here clicks by code.
    QObject::connect(button, &QPushButton::clicked, &m_context,
                     [this, &model] { UserInput([&model] { model.UserClick(); }); });
}

void QtButtonBinding::Refresh(ModelChange change, int)
{
    if (change == ModelChange::Text)
        RefreshAll();
}

void QtButtonBinding::RefreshAll()
{
    QString text = lumora_qt::ToQString(m_model.text());
    FitFont(m_button, m_base, lumora_qt::WithoutAccessMarks(text), m_button->size() - QSize(8, 2), false);
    m_button->setText(text);
}
