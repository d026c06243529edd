/*
 * Lets the handler take events of the stored type; any other type passes straight through.
 */
#include "platform/qt/QtEventFilter.h"

QtEventFilter::QtEventFilter(QEvent::Type type, std::function<bool(QEvent*)> handler)
    : m_type(type), m_handler(std::move(handler))
{
}

bool QtEventFilter::eventFilter(QObject*, QEvent* event)
{
    // The handler is called only for a matching type, and its return decides whether the event
    // stops here.
    return event->type() == m_type && m_handler(event);
}
