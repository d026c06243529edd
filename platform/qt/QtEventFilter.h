#pragma once
// Hands a widget's events of one type to a function before the widget sees
// them; the function returns whether it took the event.
#include <QEvent>
#include <QObject>

#include <functional>

class QtEventFilter final : public QObject {
public:
    QtEventFilter(QEvent::Type type, std::function<bool(QEvent*)> handler);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QEvent::Type m_type;
    std::function<bool(QEvent*)> m_handler;
};
