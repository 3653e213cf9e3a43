; Installateur de KALDRA Lumessa Pro pour Windows (NSIS, Unicode).
; Par utilisateur, sans droits d'administrateur : programme sous
; %LOCALAPPDATA%\Programs\KALDRA Lumessa Pro, raccourcis du menu Démarrer et du
; Bureau. La désinstallation retire le programme et ses raccourcis, jamais les
; données du salon (%LOCALAPPDATA%\KALDRA, Documents\KALDRA Lumessa Pro).
; makensis -DVERSION=1.0.1 -DSOURCE=<dossier du .exe> -DSORTIE=<installateur.exe> installateur-windows.nsi
Target amd64-unicode ; installateur 64 bits, comme le programme
!include "MUI2.nsh"

!define PRODUIT "KALDRA Lumessa Pro"
!define PROGRAMME "kaldra-lumessa.exe"
!define CLE_DESINSTALLATION "Software\Microsoft\Windows\CurrentVersion\Uninstall\com.kaldra.lumessa"

Name "${PRODUIT}"
OutFile "${SORTIE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUIT}"
InstallDirRegKey HKCU "${CLE_DESINSTALLATION}" "InstallLocation"
SetCompressor /SOLID lzma
BrandingText "${PRODUIT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1036 "ProductName" "${PRODUIT}"
VIAddVersionKey /LANG=1036 "FileDescription" "Installation de ${PRODUIT}"
VIAddVersionKey /LANG=1036 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1036 "CompanyName" "KALDRA"
VIAddVersionKey /LANG=1036 "LegalCopyright" "© KALDRA"

!define MUI_ICON "${SOURCE}\kaldra-lumessa.ico"
!define MUI_UNICON "${SOURCE}\kaldra-lumessa.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAMME}"
!define MUI_FINISHPAGE_RUN_TEXT "Ouvrir ${PRODUIT}"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "French"

Section "Installation"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${SOURCE}\${PROGRAMME}"
  File "${SOURCE}\kaldra-lumessa.ico"
  WriteUninstaller "$INSTDIR\desinstaller.exe"

  CreateShortcut "$SMPROGRAMS\${PRODUIT}.lnk" "$INSTDIR\${PROGRAMME}" "" "$INSTDIR\kaldra-lumessa.ico" 0
  CreateShortcut "$DESKTOP\${PRODUIT}.lnk" "$INSTDIR\${PROGRAMME}" "" "$INSTDIR\kaldra-lumessa.ico" 0

  ; « Applications et fonctionnalités » de l'utilisateur.
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "DisplayName" "${PRODUIT}"
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "Publisher" "KALDRA"
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "DisplayIcon" "$INSTDIR\kaldra-lumessa.ico"
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "UninstallString" '"$INSTDIR\desinstaller.exe"'
  WriteRegStr HKCU "${CLE_DESINSTALLATION}" "QuietUninstallString" '"$INSTDIR\desinstaller.exe" /S'
  WriteRegDWORD HKCU "${CLE_DESINSTALLATION}" "NoModify" 1
  WriteRegDWORD HKCU "${CLE_DESINSTALLATION}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${PRODUIT}.lnk"
  Delete "$DESKTOP\${PRODUIT}.lnk"
  Delete "$INSTDIR\${PROGRAMME}"
  Delete "$INSTDIR\kaldra-lumessa.ico"
  Delete "$INSTDIR\desinstaller.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${CLE_DESINSTALLATION}"
  ; Les données du salon restent : %LOCALAPPDATA%\KALDRA (profil de la fenêtre,
  ; état du partage) et les documents enregistrés.
SectionEnd
