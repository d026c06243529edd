/*
 * The About dialog binds its three buttons through a table. Two of them open documents with the
 * shell, found by FindProgramDocument, and OK closes the dialog.
 */
#include "dialogs/AboutDlg.h"

#include "dialogs/Documents.h"
#include "resources/ResourceIds.h"

namespace {
const EventEntry<CAboutDlg> kAboutEventTable[] = {
    OnClicked(IDC_OPEN_MANUAL, &CAboutDlg::OnOpenManual),
    OnClicked(IDC_OPEN_DONATION_NOTE, &CAboutDlg::OnOpenDonationNote),
    OnClicked(IDOK, &CAboutDlg::OnOkButton),
};
} // namespace

CAboutDlg::CAboutDlg(CDialog* parent) : CDialog(IDD_ABOUTBOX, parent) {}

bool CAboutDlg::DispatchEvent(Event& event)
{
    return DispatchFromTable<CAboutDlg>(*this, kAboutEventTable, event);
}

void CAboutDlg::OnOpenManual()
{
    ShellExecuteA(nullptr, "open", FindProgramDocument("Help/index.htm"), nullptr, nullptr, SW_SHOW);
}

void CAboutDlg::OnOpenDonationNote()
{
    // When neither place has the document, the bare name goes to ShellExecute.
    ShellExecuteA(nullptr, "open", FindProgramDocument("寄付について.txt"), nullptr, nullptr, SW_SHOW);
}

void CAboutDlg::OnOkButton()
{
    OnOK();
}
