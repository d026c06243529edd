#pragma once
// A push button; a click (or Space) is the user's click on the model.
#include <QFont>

#include "platform/qt/QtControlBinding.h"

class QPushButton;

class QtButtonBinding final : public QtControlBinding {
public:
    QtButtonBinding(QtControlHost& host, ButtonModel& model, QPushButton* button, bool isDefault);

protected:
    void Refresh(ModelChange change, int row) override;
    void RefreshAll() override;

private:
    QPushButton* m_button;
    QFont m_base;
};
