#include "platform/qt/QtProgressBinding.h"

#include <QProgressBar>

QtProgressBinding::QtProgressBinding(QtControlHost& host, ProgressModel& model, QProgressBar* bar)
    : QtControlBinding(host, model, bar), m_bar(bar), m_progress(model)
{
    bar->setTextVisible(false);
    bar->setFocusPolicy(Qt::NoFocus);
}

void QtProgressBinding::Refresh(ModelChange change, int)
{
    if (change == ModelChange::Position)
        RefreshAll();
}

void QtProgressBinding::RefreshAll()
{
    int lower = qMin(m_progress.lower(), m_progress.upper());
    int upper = qMax(m_progress.lower(), m_progress.upper());
    // Qt draws an equal range as a busy bar; an empty range is an empty bar.
    if (lower == upper)
        m_bar->setRange(lower, upper + 1);
    else
        m_bar->setRange(lower, upper);
    m_bar->setValue(m_progress.position());
}
