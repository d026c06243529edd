#pragma once
// A drop-down list or a list box: the widget shows the model's items and its
// one selected item; a user's pick goes back to the model.
#include "platform/qt/QtControlBinding.h"

class QtItemListBinding : public QtControlBinding {
public:
    QtItemListBinding(QtControlHost& host, ItemListModel& model, QWidget* widget);

protected:
    void Refresh(ModelChange change, int row) override;
    void RefreshAll() override;
    // Only for the user's picks: the model reports each one to the dialog.
    void UserPicked(int index);
    virtual void ShowItems() = 0;
    virtual void ShowSelection(int index) = 0;

    ItemListModel& m_list;
};
