#include "platform/qt/QtListBoxBinding.h"

#include <QListWidget>
#include <QSignalBlocker>

#include "platform/qt/QtText.h"

QtListBoxBinding::QtListBoxBinding(QtControlHost& host, ListBoxModel& model, QListWidget* list)
    : QtItemListBinding(host, model, list), m_widget(list)
{
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setFocusPolicy(Qt::StrongFocus);
    list->setUniformItemSizes(true);
    // currentRowChanged fires for our own redraws as well: they block it.
    QObject::connect(list, &QListWidget::currentRowChanged, &m_context, [this](int row) { UserPicked(row); });
}

// The redraws block only the list widget's own signals: the view repaints
// from its selection model, which stays unblocked.

void QtListBoxBinding::ShowItems()
{
    QSignalBlocker block(m_widget);
    m_widget->clear();
    for (int i = 0; i < m_list.GetCount(); ++i)
        m_widget->addItem(lumora_qt::ToQString(m_list.item(i)));
}

void QtListBoxBinding::ShowSelection(int index)
{
    QSignalBlocker block(m_widget);
    if (index >= 0) {
        m_widget->setCurrentRow(index);
    } else {
        m_widget->clearSelection();
        m_widget->setCurrentRow(-1);
    }
}
