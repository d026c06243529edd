#pragma once
// The About dialog: title, version and the two documents.
#include "platform/framework/WinApp.h"

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(CDialog* parent = nullptr);
    void OnOpenManual();
    void OnOpenDonationNote();
    void OnOkButton();

protected:
    bool DispatchEvent(Event& event) override;
};
