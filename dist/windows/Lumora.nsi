; The Windows installer of Lumora, for one user and without administrator
; rights: the program goes under the user's own programs folder, its entry in
; 「プログラムと機能」 under HKCU. Built by dist/windows/CMakeLists.txt, which
; passes these on the makensis command line:
;   VERSION       1.0            VERSION_QUAD  1.0.0.0
;   STAGE         the folder holding exactly the files to install
;   OUTFILE       the installer to write
;   ICON          (optional) the program's .ico
; The program is 64-bit only, and so is the installer.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh

!define PRODUCT "Lumora"
!define PUBLISHER "The Lumora developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; A second installation goes where the first one went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1041 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1041 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1041 "FileDescription" "${PRODUCT} セットアップ"
VIAddVersionKey /LANG=1041 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1041 "LegalCopyright" "GPL-3.0-or-later"

!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\lumora.exe"
; The GPL grants rights and asks for no consent: the page only shows it.
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "Lumora は GNU 一般公衆利用許諾書 (GPL) のもとで自由に使い、配ることができます。使うために同意は要りません。"

!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Japanese"

Section "Lumora"
  SetOutPath "$INSTDIR\Help"
  File "${STAGE}\Help\index.htm"
  SetOutPath "$INSTDIR"
  File "${STAGE}\lumora.exe"
  File "${STAGE}\lumora-drive.exe"
  File "${STAGE}\寄付について.txt"
  File "${STAGE}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The About dialog opens its documents relative to the current folder, so
  ; the shortcut (and the finish page) start the program in its own folder,
  ; which is the output path at this point.
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\lumora.exe" "" "$INSTDIR\lumora.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\lumora.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; A running program cannot be removed. Found out halfway, that would leave
; the entry gone and the program there: so both are looked at first, by
; opening them for writing, which the system refuses while they run.
!macro ProgramClosed PROGRAM NAME
  !define ID ${__LINE__}
  retry_${ID}:
  IfFileExists "$INSTDIR\${PROGRAM}" 0 closed_${ID}
  ClearErrors
  FileOpen $0 "$INSTDIR\${PROGRAM}" a
  IfErrors 0 open_${ID}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${NAME} が実行中のため、アンインストールできません。$\r$\n${NAME} を終了してから「再試行」を押してください。" /SD IDCANCEL IDRETRY retry_${ID}
  SetErrorLevel 2
  Abort
  open_${ID}:
  FileClose $0
  closed_${ID}:
  !undef ID
!macroend

; Only what the installer put there goes: the folder may have been one the
; user already kept other files in. The settings under
; HKCU\SOFTWARE\Dravik\Zelvano stay for a later installation.
Section "Uninstall"
  !insertmacro ProgramClosed "lumora.exe" "Lumora"
  !insertmacro ProgramClosed "lumora-drive.exe" "lumora-drive"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\lumora.exe"
  Delete "$INSTDIR\lumora-drive.exe"
  Delete "$INSTDIR\寄付について.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\Help\index.htm"
  RMDir "$INSTDIR\Help"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
