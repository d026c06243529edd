#include <QApplication>

#include "app/PackingApp.h"
#include "platform/qt/QtDesktop.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"

CPackingApp theApp;

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QtDesktop desktop(IDR_MAINFRAME);
    Desktop::SetCurrent(&desktop);
    AfxSetResources(&ProgramResources());
    int status = AfxWinMain(argc, argv);
    Desktop::SetCurrent(nullptr);
    return status;
}
