#include "platform/qt/QtEditBinding.h"

#include <QLineEdit>

#include "platform/qt/QtText.h"

QtEditBinding::QtEditBinding(QtControlHost& host, ControlModel& model, QLineEdit* edit)
    : QtControlBinding(host, model, edit), m_edit(edit)
{
    edit->setFocusPolicy(Qt::StrongFocus);
    edit->setFrame(true);
    // textEdited comes from the user only, never from setText, so a text set
    // by code is not handed back as the user's.
    QObject::connect(edit, &QLineEdit::textEdited, &m_context, [this](const QString& text) {
        CString bytes = lumora_qt::FromQString(text);
        UserInput([this, &bytes] {
            if (auto* rich = dynamic_cast<RichEditModel*>(&m_model))
                rich->UserSetText(bytes);
            else if (auto* plain = dynamic_cast<EditModel*>(&m_model))
                plain->UserSetText(bytes);
        });
    });
}

void QtEditBinding::Refresh(ModelChange change, int)
{
    if (change == ModelChange::Text)
        RefreshText();
    else if (change == ModelChange::Background)
        RefreshBackground();
}

void QtEditBinding::RefreshAll()
{
    RefreshText();
    RefreshBackground();
}

void QtEditBinding::RefreshText()
{
    QString text = lumora_qt::ToQString(m_model.text());
    // An equal text is left alone, so the caret and selection stay.
    if (text == m_edit->text())
        return;
    int caret = m_edit->cursorPosition();
    m_edit->setText(text);
    m_edit->setCursorPosition(static_cast<int>(qMin<qsizetype>(caret, text.size())));
}

void QtEditBinding::RefreshBackground()
{
    auto* rich = dynamic_cast<RichEditModel*>(&m_model);
    if (!rich)
        return;
    QPalette palette = m_edit->parentWidget() ? m_edit->parentWidget()->palette() : m_edit->palette();
    if (!rich->uses_system_colour())
        palette.setColor(QPalette::Base, lumora_qt::ToQColor(rich->background()));
    m_edit->setPalette(palette);
}
