/*
 * Keeps the current desktop in one pointer; SetCurrent tells the old desktop it stopped being
 * current, then tells the new one.
 */
#include "platform/desktop/Desktop.h"

namespace {
Desktop* g_current = nullptr;
}

Desktop* Desktop::Current()
{
    return g_current;
}

void Desktop::StillBusy()
{
    if (g_current)
        g_current->WhileBusy();
}

void Desktop::SetCurrent(Desktop* desktop)
{
    Desktop* previous = g_current;
    g_current = desktop;
    if (previous)
        previous->CurrentChanged(false);
    if (desktop)
        desktop->CurrentChanged(true);
}
