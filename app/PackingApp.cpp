#include "app/PackingApp.h"

#include "dialogs/PackingDlg.h"

BOOL CPackingApp::InitInstance()
{
    InitCommonControls();
    AfxInitRichEdit();
    CWinApp::InitInstance();
    AfxEnableControlContainer();

    CPackingDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    // The dialog was the whole program: no message loop of our own follows.
    return FALSE;
}
