; The Windows installer: vantrel-bootloader.exe, its console face vantrel-bootloader.com,
; vantrel-station.exe and the README in "$PROGRAMFILES64\Vantrel Bootloader", for every user of
; the machine; the shared firmware folder in Public Documents; a Start menu entry for the window,
; started in that folder; an uninstaller that Apps & features lists.
; /S installs, and the uninstaller's /S removes, without a question. Either ends with a non-zero
; status, and says why, when it cannot do all of it.
;
; makensis -DVERSION=1.0.0.20 -DPROGRAMS=<build dir> -DREADME=<README.md> -DOUTFILE=<setup.exe>
;          -DPRODUCT=... -DCOMPANY=... -DCOPYRIGHT=... installer.nsi
; (tools/windows/CMakeLists.txt gives them, from the values of the programs' version block.)
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!include FileFunc.nsh
!include LogicLib.nsh
!include MUI2.nsh
!include TextFunc.nsh
!include WordFunc.nsh
!include x64.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; Public Documents, as $DOCUMENTS is in the all-users context that both .onInit functions set:
; every local user may add files there, and every operator of the machine loads the same ones.
!define FIRMWARE "$DOCUMENTS\Vantrel Firmware"
; Exit status of an installation or removal that stopped short.
!define FAILED 2

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; Installed before: the same folder again.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

; The installer's own version block (Properties, Details).
VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=1033 "OriginalFilename" "vantrel-bootloader-${VERSION}-setup.exe"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "${PRODUCT} is installed.$\r$\n$\r$\nFirmware goes in ${FIRMWARE}: \
    put the Revision02 and Revision03 folders and the .AXF files there. Any user of this \
    computer can add them there, without administrator rights; the Start menu entry loads \
    from that folder."
!insertmacro MUI_PAGE_FINISH
!define MUI_UNCONFIRMPAGE_TEXT_TOP "The firmware in ${FIRMWARE} stays where it is: it is the \
    operators'."
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The machine's 64-bit registry view and the all-users folders, in both directions.
Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
    ; The folder as the uninstaller's copy is given it ends with a backslash, which the texts
    ; would show and the comparison with $EXEDIR would miss.
    StrCpy $0 "$INSTDIR" "" -1
    StrLen $1 "$INSTDIR"
    ${If} $0 == "\"
    ${AndIf} $1 > 3
        StrCpy $INSTDIR "$INSTDIR" -1
    ${EndIf}
FunctionEnd

; Fail "text" (un.Fail in the uninstaller): stops the installation or removal with the text and
; status ${FAILED}. The text goes to a box; without one (/S) to standard error, when the
; installer was given one (a file or pipe), in UTF-8: a program of the GUI subsystem has no
; console of its own to write to.
!macro FAIL_FUNCTION PREFIX
    Function ${PREFIX}Fail
        Exch $0
        DetailPrint "$0"
        ${If} ${Silent}
            System::Call 'kernel32::GetStdHandle(i -12) p .r1'
            ${If} $1 P<> 0
            ${AndIf} $1 P<> -1
                StrCpy $2 "$0$\r$\n"
                System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w r2, i -1, p 0, i 0, \
                    p 0, p 0) i .r3'
                System::Alloc $3
                Pop $4
                System::Call 'kernel32::WideCharToMultiByte(i 65001, i 0, w r2, i -1, p r4, \
                    i r3, p 0, p 0)'
                IntOp $3 $3 - 1
                System::Call 'kernel32::WriteFile(p r1, p r4, i r3, *i .r5, p 0)'
                System::Free $4
            ${EndIf}
        ${Else}
            MessageBox MB_ICONSTOP "$0"
        ${EndIf}
        SetErrorLevel ${FAILED}
        Abort
    FunctionEnd
!macroend
!insertmacro FAIL_FUNCTION ""
!insertmacro FAIL_FUNCTION "un."

; Runs icacls from System32 with ARGUMENTS; a status other than 0 fails the installation with
; its output on one line, and takes the folder away again when it is empty.
!macro ICACLS ARGUMENTS
    nsExec::ExecToStack /OEM '"$SYSDIR\icacls.exe" ${ARGUMENTS}'
    Pop $0
    Pop $1
    ${If} $0 != 0
        ${TrimNewLines} "$1" $1
        ${WordReplace} "$1" "$\r$\n" " " "+" $1
        RMDir "$INSTDIR"
        Push "Cannot give $INSTDIR the access rights of Program Files (icacls ended with $0): $1"
        Call Fail
    ${EndIf}
!macroend

; Puts the file SOURCE in $INSTDIR as NAME, new: a file of that name already there (from an
; earlier installation, or put there by anyone when the folder was chosen with /D=) is deleted
; first, so that the new one takes its owner and rights from the folder. A file that cannot be
; replaced, a program of it running, stops the installation; with a window the operator may
; close the program and retry.
!macro PUT_FILE SOURCE NAME
    ${Do}
        ; (${Errors} clears the flag that it tests.)
        ClearErrors
        Delete "$INSTDIR\${NAME}"
        ${IfNot} ${Errors}
            File "${SOURCE}"
            ${IfNot} ${Errors}
                ${Break}
            ${EndIf}
        ${EndIf}
        ${If} ${Silent}
            Push "$INSTDIR\${NAME} cannot be replaced: it is in use. Close ${PRODUCT} and its \
                station, then run the installer again."
            Call Fail
        ${ElseIf} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$INSTDIR\${NAME} \
            cannot be replaced: it is in use. Close ${PRODUCT} and its station, then Retry." \
            IDRETRY`
            ${Continue}
        ${EndIf}
        ; Cancelled: the box has said why.
        DetailPrint "$INSTDIR\${NAME} cannot be replaced: it is in use."
        SetErrorLevel ${FAILED}
        Abort
    ${Loop}
!macroend

Section "Install"
    ClearErrors
    CreateDirectory "$INSTDIR"
    ${If} ${Errors}
        Push "Cannot make the folder $INSTDIR."
        Call Fail
    ${EndIf}
    ; The rights of Program Files wherever the folder is: administrators and the system change
    ; it, users read and run it, and nothing comes from the folder above (on a data volume,
    ; "Authenticated Users: Modify" would let anyone replace the program that every user's Start
    ; menu runs). The owner too, as the owner may always change the rights: a folder that
    ; someone made before the installation is taken over, or refused. The same inside Program
    ; Files, where it changes nothing that matters.
    !insertmacro ICACLS '"$INSTDIR" /inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F \
        *S-1-5-18:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX'
    !insertmacro ICACLS '"$INSTDIR" /setowner *S-1-5-32-544'

    SetOutPath "$INSTDIR"
    ClearErrors
    Delete "$INSTDIR\uninstall.exe"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    ${If} ${Errors}
        Push "$INSTDIR\uninstall.exe cannot be replaced: it is in use."
        Call Fail
    ${EndIf}
    !insertmacro PUT_FILE "${PROGRAMS}/vantrel-bootloader.exe" vantrel-bootloader.exe
    !insertmacro PUT_FILE "${PROGRAMS}/vantrel-bootloader.com" vantrel-bootloader.com
    !insertmacro PUT_FILE "${PROGRAMS}/vantrel-station.exe" vantrel-station.exe
    !insertmacro PUT_FILE "${README}" README.md

    ; The firmware folder, with the rights of Public Documents. The window starts there from the
    ; Start menu: a shortcut's working folder is the output folder when it is made.
    CreateDirectory "${FIRMWARE}"
    ${IfNot} ${FileExists} "${FIRMWARE}\*.*"
        Push "Cannot make the firmware folder ${FIRMWARE}."
        Call Fail
    ${EndIf}
    SetOutPath "${FIRMWARE}"
    ClearErrors
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\vantrel-bootloader.exe" "" \
        "$INSTDIR\vantrel-bootloader.exe" 0 SW_SHOWNORMAL "" "${PRODUCT}"
    ${If} ${Errors}
        Push "Cannot make the Start menu entry $SMPROGRAMS\${PRODUCT}.lnk."
        Call Fail
    ${EndIf}

    ; Apps & features, once everything is in place: a failed first installation is not listed,
    ; a failed reinstallation keeps the entry of the one before.
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vantrel-bootloader.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Deletes $INSTDIR\NAME; when it is still there, adds " NAME" to $1.
!macro REMOVE_FILE NAME
    Delete "$INSTDIR\${NAME}"
    ${If} ${FileExists} "$INSTDIR\${NAME}"
        StrCpy $1 "$1 ${NAME}"
    ${EndIf}
!macroend

; Removes what the installer put there and nothing else: the firmware folder and whatever an
; operator copied into the installation folder stay, and so does the folder then. While a file
; of the program is left (a program of it running), the Start menu entry, the Apps & features
; entry and the uninstaller stay too, so that it can be removed again, and the removal fails.
Section "Uninstall"
    StrCpy $1 ""
    !insertmacro REMOVE_FILE vantrel-bootloader.exe
    !insertmacro REMOVE_FILE vantrel-bootloader.com
    !insertmacro REMOVE_FILE vantrel-station.exe
    !insertmacro REMOVE_FILE README.md
    ${If} $1 != ""
        Push "Cannot remove from $INSTDIR:$1 (in use). Close ${PRODUCT} and its station, then \
            uninstall again."
        Call un.Fail
    ${EndIf}
    ; The uninstaller itself: run in place (_?=) it cannot go, and the caller removes it; run
    ; from its copy in the temporary folder, the original has started the copy and ends, but may
    ; not have ended yet.
    ${If} "$EXEDIR" != "$INSTDIR"
        ${For} $0 1 50
            Delete "$INSTDIR\uninstall.exe"
            ${IfNot} ${FileExists} "$INSTDIR\uninstall.exe"
                ${Break}
            ${EndIf}
            Sleep 100
        ${Next}
        ${If} ${FileExists} "$INSTDIR\uninstall.exe"
            Push "Cannot remove $INSTDIR\uninstall.exe."
            Call un.Fail
        ${EndIf}
    ${EndIf}
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    RMDir "$INSTDIR"
    DetailPrint "The firmware in ${FIRMWARE} stays where it is: it is the operators'."
SectionEnd
