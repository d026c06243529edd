#pragma once
// A static text: the model's text, its font shrunk to fit the box.
#include <QFont>

#include "platform/qt/QtControlBinding.h"

class QtStaticText;

class QtStaticBinding final : public QtControlBinding {
public:
    QtStaticBinding(QtControlHost& host, ControlModel& model, QtStaticText* text);

protected:
    void Refresh(ModelChange change, int row) override;
    void RefreshAll() override;

private:
    QtStaticText* m_static;
    QFont m_base;
    bool m_drawn = false;
};
