#include "platform/desktop/Desktop.h"

namespace {
Desktop* g_current = nullptr;
}

Desktop* Desktop::Current()
{
    return g_current;
}

void Desktop::SetCurrent(Desktop* desktop)
{
    g_current = desktop;
}
