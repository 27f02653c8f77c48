#!/usr/bin/env bash
# The help page as each platform's users read it: Windows' speaks of drives,
# the registry and the user profile only, Linux's of volumes, the settings file
# and the home folder only, and neither keeps a mark. The page the build put
# beside the program is its platform's; a mark left open stops the build.
# Usage: help_platform_test.sh SOURCE_DIR BUILT_PAGE windows|linux
set -uo pipefail
source=$1
built=$2
platform=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
cases=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
page() { cmake -DPLATFORM="$1" -DINPUT="$2" -DOUTPUT="$3" -P "$source/help/ForPlatform.cmake"; }

for os in windows linux; do
    page $os "$source/help/path-selector.html" "$work/$os.html" 2>"$work/err" || fail "$os: $(cat "$work/err")"
done
# Platform, words that must not appear (extended regular expression), words
# that must.
while IFS='@' read -r os unwanted wanted; do
    cases=$((cases + 1))
    found=$(grep -noiE -- "$unwanted" "$work/$os.html" | head -n3 | tr '\n' ' ')
    [ -z "$found" ] || fail "$os page says: $found"
    grep -qF -- "$wanted" "$work/$os.html" || fail "$os page lacks '$wanted'"
done <<'CASES'
windows@Linux|volume|mount|/usr|/etc|~/\.config|XDG_|home folder|settings file|file manager|<!--@HKEY_CURRENT_USER\Software\VB and VBA Program Settings\Corvantheline\Module_Path
windows@Linux@the Windows folder and Program Files
windows@Linux@copy what is left with File Explorer
linux@Windows|HKEY_|Program Files|user profile|File Explorer|<!--@~/.config/Corvantheline.ini
linux@Windows@The list shows the volumes that were
CASES

# What both share stays in both.
for os in windows linux; do
    cases=$((cases + 1))
    grep -qF 'Moving the modules' "$work/$os.html" && grep -qF 'To try that drive again' "$work/$os.html" ||
        fail "$os page lost text both platforms share"
done

cases=$((cases + 1))
cmp -s "$built" "$work/$platform.html" || fail "$built is not the $platform page"

# A mark left open, or closed without being opened, is an error, not a page
# with half of it gone.
for broken in '<p><!--linux-->Mounted' '<p>Mounted<!--/linux-->' '<!--linux--><!--windows-->x<!--/windows--><!--/linux-->'; do
    cases=$((cases + 1))
    printf '%s\n' "$broken" >"$work/broken.html"
    if page windows "$work/broken.html" "$work/out.html" 2>/dev/null; then
        fail "a broken mark was accepted: $broken"
    fi
done

[ "$failures" -eq 0 ] || exit 1
echo "$cases passed, 0 failed"
