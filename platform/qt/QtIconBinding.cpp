/*
 * Shows the host's control icon in a label that ignores focus and the mouse; only RefreshAll sets
 * it, and no single model change redraws it.
 */
#include "platform/qt/QtIconBinding.h"

#include <QLabel>

#include "platform/qt/QtText.h"

QtIconBinding::QtIconBinding(QtControlHost& host, ControlModel& model, QLabel* label)
    : QtControlBinding(host, model, label), m_label(label)
{
    label->setFocusPolicy(Qt::NoFocus);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QtIconBinding::Refresh(ModelChange, int) {}

void QtIconBinding::RefreshAll()
{
    QImage image = lumora_qt::ToQImage(m_host.ControlIcon());
    // A null image clears the label.
    m_label->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
}
