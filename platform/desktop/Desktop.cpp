#include "platform/desktop/Desktop.h"

#include "platform/fileop/ShellFileOperation.h"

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
    g_current = desktop;
    SetFileOperationUi(desktop ? desktop->file_operation_ui() : nullptr);
}
