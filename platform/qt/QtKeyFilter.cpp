/*
 * Passes each key press to the handler, whose true swallows it; other events always pass through.
 */
#include "platform/qt/QtKeyFilter.h"

#include <QKeyEvent>

QtKeyFilter::QtKeyFilter(std::function<bool(QKeyEvent*)> handler) : m_handler(std::move(handler)) {}

bool QtKeyFilter::eventFilter(QObject*, QEvent* event)
{
    return event->type() == QEvent::KeyPress && m_handler(static_cast<QKeyEvent*>(event));
}
