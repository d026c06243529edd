#include "platform/qt/QtComboBinding.h"

#include <QComboBox>

#include "platform/qt/QtText.h"

QtComboBinding::QtComboBinding(QtControlHost& host, ComboBoxModel& model, QComboBox* combo)
    : QtItemListBinding(host, model, combo), m_combo(combo)
{
    combo->setEditable(false);
    combo->setFocusPolicy(Qt::StrongFocus);
    // activated comes from the user only, also for a pick of the item shown;
    // the redraws below change the current index without it.
    QObject::connect(combo, &QComboBox::activated, &m_context, [this](int index) { UserPicked(index); });
}

void QtComboBinding::ShowItems()
{
    m_combo->clear();
    for (int i = 0; i < m_list.GetCount(); ++i)
        m_combo->addItem(lumora_qt::ToQString(m_list.item(i)));
}

void QtComboBinding::ShowSelection(int index)
{
    if (m_combo->currentIndex() != index)
        m_combo->setCurrentIndex(index);
}
