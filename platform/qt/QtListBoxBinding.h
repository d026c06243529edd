#pragma once
// A list box of single selection. Every click on an item is reported, also
// on the selected one, and every change of the selection from the keyboard.
#include <memory>

#include "platform/qt/QtItemListBinding.h"

class QListWidget;
class QtEventFilter;

class QtListBoxBinding final : public QtItemListBinding {
public:
    QtListBoxBinding(QtControlHost& host, ListBoxModel& model, QListWidget* list);
    ~QtListBoxBinding() override;

protected:
    void ShowItems() override;
    void ShowSelection(int index) override;

private:
    QListWidget* m_widget;
    std::unique_ptr<QtEventFilter> m_press;
    int m_rowAtPress = -1;
};
