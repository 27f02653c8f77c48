#!/usr/bin/env bash
# Builds the Windows installer (left in the build folder), installs it silently
# under Wine, checks what it put where, uses the installed program, and
# uninstalls it: the program's files and Start-menu entry go, the user's
# setting and module folder stay. On the way: the licence page shows the
# project's licence, "Run Path Selector" starts the program through Explorer
# (as the logged-in user, not the elevated installer; Wine has no elevation to
# show it), the uninstall entry's numbers are DWORDs with the installed size,
# the program and every DLL are stripped, the program file has its version
# information and manifest, and every third-party notice is installed.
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
version=${installer##*/path-selector-}
version=${version%-win64.exe}

# The installer's script as CPack wrote it: its licence page shows LICENSE,
# and the last page's Run is our function, through Explorer, not CPack's
# direct start of the program by the elevated installer.
nsi="$build/_CPack_Packages/win64/NSIS/project.nsi"
page=$(sed -n 's/^ *!insertmacro MUI_PAGE_LICENSE "\(.*\)"$/\1/p' "$nsi")
[ -n "$page" ] || fail "the installer has no licence page"
cmp -s <(tr -d '\r' <"$page") "$source/LICENSE" || fail "the licence page shows $page, not LICENSE"
grep -q '^ *!define MUI_FINISHPAGE_RUN ' "$nsi" && fail "the installer starts the program itself"
grep -q "^ *Exec '\"\$WINDIR\\\\explorer.exe\" \"\$INSTDIR\\\\path-selector.exe\"'" "$source/packaging/windows/installer.nsh" ||
    fail "Run Path Selector does not go through Explorer"

prefix=${WINEPREFIX:?}
folder="$prefix/drive_c/Program Files/Path Selector"
menu="$prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Path Selector"
"$wine" "$installer" /S || fail "the installer failed"
for file in path-selector.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll libstdc++-6.dll libgcc_s_seh-1.dll \
    libwinpthread-1.dll platforms/qwindows.dll styles/qwindowsvistastyle.dll help/path-selector.html Uninstall.exe \
    LICENSE.txt THIRD-PARTY.txt licenses/LGPL-3.0.txt licenses/GPL-3.0.txt; do
    [ -f "$folder/$file" ] || fail "not installed: Program Files\\Path Selector\\$file"
done
[ -f "$menu/Path Selector.lnk" ] || fail "no Start-menu entry"
cmp -s <(tr -d '\r' <"$folder/LICENSE.txt") "$source/LICENSE" || fail "LICENSE.txt is not LICENSE"

# The uninstall entry: NoModify and NoRepair are numbers, and EstimatedSize
# is the installed size in KB (within a tenth: blocks and the shortcuts).
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Path Selector'
"$wine" reg query "$uninstall" >/dev/null 2>&1 || fail "not listed among the installed programs"
value() { "$wine" reg query "$uninstall" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *\(REG_[A-Z_]*\) *\(.*\)$/\1 \2/p"; }
for name in NoModify NoRepair; do
    [ "$(value $name)" = "REG_DWORD 0x1" ] || fail "$name is '$(value $name)', not the DWORD 1"
done
estimated=$(value EstimatedSize)
[[ $estimated == "REG_DWORD 0x"* ]] || fail "EstimatedSize is '$estimated', not a DWORD"
estimated=$((${estimated#REG_DWORD }))
installed=$(du -sk --apparent-size "$folder" | cut -f1)
[ "$estimated" -ge $((installed * 9 / 10)) ] && [ "$estimated" -le $((installed * 11 / 10)) ] ||
    fail "EstimatedSize is $estimated KB, the folder holds $installed KB"
echo "installer $(($(stat -c %s "$installer") / 1024)) KB, installed $installed KB (EstimatedSize $estimated KB)"

# The program and every DLL are stripped; the program file tells its version
# and carries its manifest.
mapfile -t binaries < <(find "$folder" \( -name '*.exe' -o -name '*.dll' \) ! -name Uninstall.exe)
"$source/tests/packaging/windows_program_file.py" stripped "${binaries[@]}" || fail "not stripped"
"$source/tests/packaging/windows_program_file.py" resources "$folder/path-selector.exe" "$version" ||
    fail "the program file's version information or manifest"

# Every notice THIRD-PARTY.txt names is installed, and the libraries built
# into Qt's DLLs come with their licences' own words.
for name in $(tr -d '\r' <"$folder/THIRD-PARTY.txt" | grep -o '[A-Za-z0-9_.-]*\.txt' | sort -u); do
    [ -f "$folder/licenses/$name" ] || [ -f "$folder/$name" ] || fail "THIRD-PARTY.txt names $name, not installed"
done
while IFS='|' read -r file words; do
    grep -qF -- "$words" "$folder/licenses/$file" 2>/dev/null || fail "licenses\\$file lacks '$words'"
done <<'NOTICES'
freetype.txt|The FreeType Project LICENSE
harfbuzz-ng.txt|HarfBuzz is licensed under the so-called "Old MIT" license
libpng.txt|PNG Reference Library License
pcre2.txt|PCRE2 LICENCE
doubleconversion.txt|the V8 project authors
md4c.txt|Martin Mit
zlib.txt|Jean-loup Gailly and Mark Adler
xxhash.txt|BSD 2-Clause License
NOTICES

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
