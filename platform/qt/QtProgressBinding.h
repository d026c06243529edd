/*
 * Ties a ProgressModel to a QProgressBar, which is given the model's range and position whenever
 * the position changes.
 */
#pragma once
// A progress bar; it takes no input.
#include "platform/qt/QtControlBinding.h"

class QProgressBar;

class QtProgressBinding final : public QtControlBinding {
public:
    QtProgressBinding(QtControlHost& host, ProgressModel& model, QProgressBar* bar);

protected:
    void Refresh(ModelChange change, int row) override;
    void RefreshAll() override;

private:
    QProgressBar* m_bar;
    ProgressModel& m_progress;
};
