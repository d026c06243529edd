/*
 * Routes model changes to the subclass's ShowItems and ShowSelection, and the user's picks back to
 * the model.
 */
#include "platform/qt/QtItemListBinding.h"

QtItemListBinding::QtItemListBinding(QtControlHost& host, ItemListModel& model, QWidget* widget)
    : QtControlBinding(host, model, widget), m_list(model)
{
}

void QtItemListBinding::Refresh(ModelChange change, int)
{
    // New items are followed by the selection, as the widget's rows were rebuilt.
    if (change == ModelChange::Items)
        RefreshAll();
    else if (change == ModelChange::Selection)
        ShowSelection(m_list.GetCurSel());
}

void QtItemListBinding::RefreshAll()
{
    ShowItems();
    ShowSelection(m_list.GetCurSel());
}

void QtItemListBinding::UserPicked(int index)
{
    // A negative index means no current row and is not a pick.
    if (index < 0)
        return;
    UserInput([this, index] { m_list.UserSelect(index); });
}
