/*
 * Answers a move's or copy's replace question and error with plain message boxes, owned by
 * whatever window m_owner returns when each box opens.
 */
#include "platform/win32/desktop/Win32FileOperationUi.h"

#include "platform/win32/desktop/Win32Controls.h"

#include <optional>

#include "platform/framework/WinApp.h"
#include "platform/win32/WideText.h"
#include "platform/win32/desktop/Win32FileJob.h"

namespace {
std::wstring Wide(std::string_view text)
{
    std::optional<std::wstring> wide = WideFromUtf8(text);
    return wide ? std::move(*wide) : std::wstring();
}
} // namespace

// Only Yes answers true; No, or a box that fails, answers false.
bool Win32FileOperationUi::ConfirmReplace(const std::string&, const std::string& existingTarget)
{
    const std::wstring text = Wide(ReplaceQuestion(existingTarget));
    const std::wstring caption = Wide(kReplaceCaption);
    return ::MessageBoxW(static_cast<HWND>(m_owner()), text.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) ==
           IDYES;
}

// The caption is the program's name, as in the job window's error box.
void Win32FileOperationUi::ReportError(const std::string& text)
{
    const std::wstring wide = Wide(text);
    const std::wstring caption = Wide(AfxGetAppName().view());
    ::MessageBoxW(static_cast<HWND>(m_owner()), wide.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}
