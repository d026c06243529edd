/*
 * Declares the application object whose start-up runs the packing dialog.
 */
#pragma once
#include "platform/framework/WinApp.h"

class CPackingApp : public CWinApp {
public:
    CPackingApp() = default;
    ~CPackingApp() override = default;
    BOOL InitInstance() override;
};
