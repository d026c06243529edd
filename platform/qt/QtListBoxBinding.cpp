#include "platform/qt/QtListBoxBinding.h"

#include <QListWidget>
#include <QMouseEvent>
#include <QSignalBlocker>

#include "platform/qt/QtEventFilter.h"
#include "platform/qt/QtText.h"

QtListBoxBinding::QtListBoxBinding(QtControlHost& host, ListBoxModel& model, QListWidget* list)
    : QtItemListBinding(host, model, list), m_widget(list)
{
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setFocusPolicy(Qt::StrongFocus);
    list->setTabKeyNavigation(false);
    list->setUniformItemSizes(true);
    // currentRowChanged fires for our own redraws as well: they block it.
    QObject::connect(list, &QListWidget::currentRowChanged, &m_context, [this](int row) { UserPicked(row); });
    // The platform's list box reports every click on an item, also on the
    // one already selected; a click that moves the selection is reported above.
    m_press = std::make_unique<QtEventFilter>(QEvent::MouseButtonPress, [this](QEvent* event) {
        bool left = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        m_rowAtPress = left ? m_widget->currentRow() : -1;
        return false;
    });
    list->viewport()->installEventFilter(m_press.get());
    QObject::connect(list, &QListWidget::itemPressed, &m_context, [this](QListWidgetItem* item) {
        int row = m_widget->row(item);
        if (row >= 0 && row == m_rowAtPress)
            UserPicked(row);
        m_rowAtPress = -1;
    });
}

QtListBoxBinding::~QtListBoxBinding() = default;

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
