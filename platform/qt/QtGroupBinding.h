#pragma once
// A group box: a frame with the model's text as its title, drawn behind the
// controls it frames and letting their clicks through.
#include <QFont>

#include "platform/qt/QtControlBinding.h"

class QGroupBox;

class QtGroupBinding final : public QtControlBinding {
public:
    QtGroupBinding(QtControlHost& host, ControlModel& model, QGroupBox* box);

protected:
    void Refresh(ModelChange change, int row) override;
    void RefreshAll() override;

private:
    QGroupBox* m_box;
    QFont m_base;
};
