#pragma once
// An edit or a rich edit: one line of text; a rich edit also has a background
// colour.
#include "platform/qt/QtControlBinding.h"

class QLineEdit;

class QtEditBinding final : public QtControlBinding {
public:
    QtEditBinding(QtControlHost& host, ControlModel& model, QLineEdit* edit);

protected:
    void Refresh(ModelChange change, int row) override;
    void RefreshAll() override;

private:
    void RefreshText();
    void RefreshBackground();

    QLineEdit* m_edit;
};
