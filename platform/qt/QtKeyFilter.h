#pragma once
// Hands a widget's key presses to a function first; the function returns
// whether it took the key.
#include <QObject>

#include <functional>

class QKeyEvent;

class QtKeyFilter final : public QObject {
public:
    explicit QtKeyFilter(std::function<bool(QKeyEvent*)> handler);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool(QKeyEvent*)> m_handler;
};
