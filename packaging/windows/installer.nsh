; Additions to CPack's installer script, included among its definitions.

!include FileFunc.nsh

; The licence page: the MIT licence asks nothing of the user, so the page
; tells it and goes on with Next rather than "I Agree".
!define MUI_LICENSEPAGE_TEXT_TOP "Path Selector is free software under this licence."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "You need not accept the licence to use Path Selector: it says what you may do with the program. Click Next to continue."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"

; "Run Path Selector" on the last page. The installer runs elevated, and a
; program it started would too, saving the setting in the administrator's
; registry rather than the user's. Explorer, which runs as the user who is
; logged in, starts it instead.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Run Path Selector"
!define MUI_FINISHPAGE_RUN_FUNCTION RunAsTheUser
Function RunAsTheUser
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\path-selector.exe"'
FunctionEnd

; The uninstall entry as Windows reads it: NoModify and NoRepair as numbers,
; and the size the program takes, in KB.
!macro PATHSEL_WRITE_UNINSTALL_ENTRY KEY
  WriteRegDWORD SHCTX "${KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${KEY}" "EstimatedSize" $0
!macroend
