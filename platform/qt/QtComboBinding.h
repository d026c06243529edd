#pragma once
// A drop-down list. A pick of the item already shown is reported too.
#include "platform/qt/QtItemListBinding.h"

class QComboBox;

class QtComboBinding final : public QtItemListBinding {
public:
    QtComboBinding(QtControlHost& host, ComboBoxModel& model, QComboBox* combo);

protected:
    void ShowItems() override;
    void ShowSelection(int index) override;

private:
    QComboBox* m_combo;
};
