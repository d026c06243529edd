#pragma once
// A list box of single selection. Only a change of the selected row is
// reported; clicking the selected row again is not.
#include "platform/qt/QtItemListBinding.h"

class QListWidget;

class QtListBoxBinding final : public QtItemListBinding {
public:
    QtListBoxBinding(QtControlHost& host, ListBoxModel& model, QListWidget* list);

protected:
    void ShowItems() override;
    void ShowSelection(int index) override;

private:
    QListWidget* m_widget;
};
