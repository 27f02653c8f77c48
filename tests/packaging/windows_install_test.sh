#!/usr/bin/env bash
# Builds the Windows installer (left in the build folder), installs it silently
# under Wine, checks what it put where, uses the installed program, and
# uninstalls it: the program's files and Start-menu entry go, the user's
# setting and module folder stay.
# Usage: windows_install_test.sh BUILD_DIR SOURCE_DIR WINE
set -uo pipefail
# One virtual display for the whole test, the program's session included: Wine
# keeps the desktop of the first program that shows a window (the installer)
# for the programs after it, so they must all see the same display.
command -v xvfb-run >/dev/null || { echo "xvfb-run missing"; exit 77; }
if [ -z "${SMOKE_INNER:-}" ]; then
    SMOKE_INNER=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
build=$1
source=$2
wine=$3
export WINEDEBUG=${WINEDEBUG:--all}
key='HKCU\Software\VB and VBA Program Settings\Corvantheline'
work=$(mktemp -d /tmp/path-selector-setup.XXXXXX)
cleanup() {
    "$wine" reg delete "$key" /f >/dev/null 2>&1
    # The Wine processes of this display end with it, before the next test.
    "${wine%/*}/wineserver" -k 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
source "$(dirname "$0")/../support/within.sh"

(cd "$build" && cpack -G NSIS >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
installer=$(ls "$build"/path-selector-*-win64.exe) || fail "no installer in $build"

prefix=${WINEPREFIX:?}
folder="$prefix/drive_c/Program Files/Path Selector"
menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Path Selector"
"$wine" "$installer" /S || fail "the installer failed"
for file in path-selector.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll libgcc_s_seh-1.dll \
    libwinpthread-1.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll help/path-selector.html Uninstall.exe \
    THIRD-PARTY.txt licenses/LGPL-3.0.txt licenses/GPL-3.0.txt; do
    [ -f "$folder/$file" ] || fail "not installed: Program Files\\Path Selector\\$file"
done
[ -f "$menu/Path Selector.lnk" ] || fail "no Start-menu entry"
"$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Path Selector' >/dev/null 2>&1 ||
    fail "not listed among the installed programs"

# The installed program, away from the build tree: its window, its help
# without Help.chm, and a move.
"$source/tests/gui/program_windows.sh" "$wine" "$folder/path-selector.exe" || fail "the installed program"

mkdir -p "$work/modules/Bibles"
printf 'In the beginning' >"$work/modules/Bibles/kjv.mod"
# Wine runs as an ordinary user (cmake/wine-user/wine), who must reach them.
[ "$(id -u)" -ne 0 ] || ! id -u pathsel-wine >/dev/null 2>&1 || chown -R pathsel-wine: "$work"
modules="Z:${work//\//\\}\\modules\\"
"$wine" reg add "$key\\Module_Path" /v ModulePAth /t REG_SZ /d "$modules" /f >/dev/null || fail "reg add"

"$wine" "$folder/Uninstall.exe" /S || fail "the uninstaller failed"
# It runs on from a copy of itself, then ends. The Wine server stays up for the
# other tests, so waiting for it to end would wait for ever: the folder going
# and the Start-menu entry going are the signs; the entry goes after the folder.
within 60 test ! -e "$folder" || fail "left behind: $(cd "$folder" && find . | tr '\n' ' ')"
within 60 test ! -e "$menu" || fail "the Start-menu entry is still there"
stored=$("$wine" reg query "$key\\Module_Path" /v ModulePAth 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *ModulePAth *REG_SZ *//p')
[ "$stored" = "$modules" ] || fail "uninstalling changed the setting to '$stored'"
[ "$(cat "$work/modules/Bibles/kjv.mod" 2>/dev/null)" = 'In the beginning' ] || fail "uninstalling touched the modules"
echo "1 passed, 0 failed"
