#include "platform/qt/QtRedrawQueue.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <vector>

namespace {
std::vector<QtDeferredRedraw*> g_queue;
int g_commands = 0;
bool g_posted = false;
bool g_painting = false;
} // namespace

QtRedrawQueue::Command::Command()
{
    ++g_commands;
}

QtRedrawQueue::Command::~Command()
{
    if (--g_commands == 0)
        Flush();
}

bool QtRedrawQueue::deferring()
{
    return g_commands > 0;
}

void QtRedrawQueue::Defer(QtDeferredRedraw* redraw)
{
    if (redraw->m_queued)
        return;
    redraw->m_queued = true;
    g_queue.push_back(redraw);
    if (g_posted || !QCoreApplication::instance())
        return;
    g_posted = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            g_posted = false;
            Flush();
        },
        Qt::QueuedConnection);
}

void QtRedrawQueue::Forget(QtDeferredRedraw* redraw)
{
    if (!redraw->m_queued)
        return;
    redraw->m_queued = false;
    g_queue.erase(std::remove(g_queue.begin(), g_queue.end(), redraw), g_queue.end());
}

void QtRedrawQueue::Flush()
{
    // A redraw may forget another (a window closing), so the queue is read
    // afresh for each one.
    while (!g_queue.empty()) {
        QtDeferredRedraw* redraw = g_queue.front();
        g_queue.erase(g_queue.begin());
        redraw->m_queued = false;
        redraw->RedrawNow();
    }
}

void QtRedrawQueue::PaintWhileBusy()
{
    if (g_painting)
        return;
    g_painting = true;
    Flush();
    // Socket notifiers could start work of the program's own in the middle of
    // the command; paints, exposures and timers are safe.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
    g_painting = false;
}

bool QtRedrawQueue::painting_while_busy()
{
    return g_painting;
}
