; Tachyra's installer for 64-bit Windows, made by tools/package-windows.sh:
;   makensis -DVERSION=1.0.1 -DSTAGE=/path/to/folder -DOUTFILE=/path/to/setup.exe tachyra.nsi
; STAGE is the program folder to install: tachyra-cli.exe, tachyra-verify.exe,
; tachyra.exe where it was built, and x264\ with x264.exe, the test clip and
; Readme.txt. "/S" installs and uninstalls silently.
;
; The uninstaller removes the files it installed and nothing else: the
; user's results (x264\Result.txt and the report files beside the programs)
; stay where they are, with the folders that hold them, and it says so.

Unicode true
Target amd64-unicode
; Each file on its own, so that the clip can be stored as it is.
SetCompressor lzma

!ifndef VERSION
  !error "VERSION is not defined (-DVERSION=...)"
!endif
!ifndef STAGE
  !error "STAGE is not defined (-DSTAGE=...)"
!endif
!ifndef OUTFILE
  !define OUTFILE "tachyra-${VERSION}-setup.exe"
!endif

!include "MUI2.nsh"
!include "x64.nsh"

!define PRODUCT "Tachyra"
!define PUBLISHER "The Tachyra project"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tachyra"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
; The benchmark runs its encoder at real-time priority, which takes the
; administrator's rights: the programs' manifest asks for them, and so does this.
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "${PRODUCT}" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}/tachyra-cli.exe"
  File "${STAGE}/tachyra-verify.exe"
!if /FileExists "${STAGE}/tachyra.exe"
  File "${STAGE}/tachyra.exe"
!endif
  SetOutPath "$INSTDIR\x264"
  File "${STAGE}/x264/x264.exe"
  File "${STAGE}/x264/Readme.txt"
  ; Already compressed: packing it again only takes time.
  SetCompress off
  File "${STAGE}/x264/SVT_1080p50.mkv"
  SetCompress auto

  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The Start menu entry starts the program in its own folder, where it
  ; finds x264\ (the shortcut's working folder is the output path).
  SetOutPath "$INSTDIR"
  SetShellVarContext all
!if /FileExists "${STAGE}/tachyra.exe"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\tachyra.exe" "" "$INSTDIR\tachyra.exe" 0
!else
  ; Without the desktop program: the headless one in a console that stays open.
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$SYSDIR\cmd.exe" '/K ""$INSTDIR\tachyra-cli.exe""' "$SYSDIR\cmd.exe" 0
!endif

  ; The entry in Windows' list of installed programs.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
!if /FileExists "${STAGE}/tachyra.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\tachyra.exe"'
!endif
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as the list shows it.
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" 50000
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\tachyra.exe"
  Delete "$INSTDIR\tachyra-cli.exe"
  Delete "$INSTDIR\tachyra-verify.exe"
  Delete "$INSTDIR\x264\x264.exe"
  Delete "$INSTDIR\x264\SVT_1080p50.mkv"
  Delete "$INSTDIR\x264\Readme.txt"
  ; The downloaded table is the server's, not the user's: it comes again;
  ; so do the program's lock and its memo of the clip's check.
  Delete "$INSTDIR\x264\Results.txt"
  Delete "$INSTDIR\x264\Results.update"
  Delete "$INSTDIR\x264\Run.lock"
  Delete "$INSTDIR\x264\SVT_1080p50.mkv.checked"
  Delete "$INSTDIR\uninstall.exe"
  SetShellVarContext all
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  ; The folders go only when nothing of the user's is left in them.
  RMDir "$INSTDIR\x264"
  RMDir "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\*.*"
    DetailPrint "Your results (x264\Result.txt and the report files) are kept in $INSTDIR."
    MessageBox MB_OK|MB_ICONINFORMATION "${PRODUCT} has been removed. Your results (x264\Result.txt and the report files) are kept in $INSTDIR." /SD IDOK
  ${EndIf}
  ; Where the program folder could not be written to, the programs ran in
  ; the user's own folder: its copies of the installed files go, the
  ; results stay.
  SetShellVarContext current
  StrCpy $0 "$LOCALAPPDATA\${PRODUCT}"
  ${If} ${FileExists} "$0\x264\*.*"
    Delete "$0\x264\x264.exe"
    Delete "$0\x264\SVT_1080p50.mkv"
    Delete "$0\x264\SVT_1080p50.mkv.checked"
    Delete "$0\x264\Readme.txt"
    Delete "$0\x264\Results.txt"
    Delete "$0\x264\Results.update"
    Delete "$0\x264\Run.lock"
    RMDir "$0\x264"
    RMDir "$0"
    ${If} ${FileExists} "$0\*.*"
      DetailPrint "Your results of runs without the administrator's rights are kept in $0."
    ${EndIf}
  ${EndIf}
SectionEnd
