#include <QApplication>

#include "app/PackingApp.h"
#include "platform/qt/QtDesktop.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"

CPackingApp theApp;

int main(int argc, char** argv)
{
    // The program speaks Japanese whatever the user's language: the stock
    // pickers' dates too. Only the time category, so numbers read as before.
    if (qEnvironmentVariableIsEmpty("LC_ALL"))
        qputenv("LC_TIME", "ja_JP.UTF-8");
    QApplication application(argc, argv);
    QtDesktop desktop(IDR_MAINFRAME);
    Desktop::SetCurrent(&desktop);
    AfxSetResources(&ProgramResources());
    int status = AfxWinMain(argc, argv);
    Desktop::SetCurrent(nullptr);
    return status;
}
