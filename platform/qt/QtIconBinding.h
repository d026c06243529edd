#pragma once
// An icon control: the icon the host names, drawn once.
#include "platform/qt/QtControlBinding.h"

class QLabel;

class QtIconBinding final : public QtControlBinding {
public:
    QtIconBinding(QtControlHost& host, ControlModel& model, QLabel* label);

protected:
    void Refresh(ModelChange change, int row) override;
    void RefreshAll() override;

private:
    QLabel* m_label;
};
