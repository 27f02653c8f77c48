#!/usr/bin/env bash
# The Windows program under Wine on a virtual X display, with Qt's windows
# platform, as a person would use it: it starts, shows its notice, which is
# answered, shows the window and its help on F1 and on Help, takes a folder
# typed on a drive-letter path, saves it in the registry on Update and, both
# questions answered Yes, moves the modules there with nothing lost; Close
# ends it. Exit 77 (skipped) where there is no virtual display.
# Usage: program_windows.sh WINE PROGRAM.exe
# With PATHSEL_SHOTS set to a folder, screenshots of the first message box and
# of the window are saved there.
set -uo pipefail
wine=$1
program=$2
command -v xvfb-run >/dev/null && command -v xdotool >/dev/null || { echo "xvfb-run or xdotool missing"; exit 77; }

if [ -z "${SMOKE_INNER:-}" ]; then
    SMOKE_INNER=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
unset QT_QPA_PLATFORM
export WINEDEBUG=${WINEDEBUG:--all}

key='HKCU\Software\VB and VBA Program Settings\Corvantheline'
work=$(mktemp -d /tmp/path-selector-wine.XXXXXX)
cleanup() {
    "$wine" reg delete "$key" /f >/dev/null 2>&1
    # The Wine processes of this display end with it, before the next test.
    "${wine%/*}/wineserver" -k 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# Z: is the Linux root in Wine.
windows() { printf 'Z:%s' "${1//\//\\}"; }

mkdir -p "$work/old/Bibles" "$work/old/Maps/World" "$work/new"
printf 'In the beginning' >"$work/old/Bibles/kjv.mod"
printf 'Jerusalem' >"$work/old/Maps/World/city.map"
printf 'notes' >"$work/old/tlnotes.txt"
# Wine runs as an ordinary user (cmake/wine-user/wine makes it on its first
# call), who must be able to move the modules.
"$wine" --version >/dev/null
[ "$(id -u)" -ne 0 ] || ! id -u pathsel-wine >/dev/null 2>&1 || chown -R pathsel-wine: "$work"
"$wine" reg add "$key\\Module_Path" /v ModulePAth /t REG_SZ /d "$(windows "$work/old")\\" /f >/dev/null ||
    { echo "FAIL: the setting could not be prepared"; exit 1; }

"$wine" "$program" >"$work/output.log" 2>&1 &
pid=$!
fail() {
    echo "FAIL: $*"
    cat "$work/output.log"
    kill "$pid" 2>/dev/null
    exit 1
}
source "$(dirname "$0")/../support/within.sh"
shown() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
appears() { [ -n "$(shown "$1")" ]; }
gone() { [ -z "$(shown "$1")" ]; }
ended() { ! kill -0 "$pid" 2>/dev/null; }
# press TITLE KEY...: gives the window named TITLE the keyboard and presses KEY...
press() {
    local title=$1 window
    shift
    window=$(shown "$title")
    [ -n "$window" ] || fail "no window $title for $*"
    xdotool windowfocus --sync "$window" 2>/dev/null
    sleep 0.3
    xdotool key --clearmodifiers --delay 80 "$@"
}
# answer TITLE TEXT KEY...: waits for the message box titled TITLE (a pattern), expected to say TEXT, and
# answers it with KEY...
answer() {
    local title=$1 text=$2
    shift 2
    within 30 appears "^$title\$" || fail "no message box $title (expected: $text)"
    [ -n "${PATHSEL_SHOTS:-}" ] && [ ! -e "$PATHSEL_SHOTS/message-box.png" ] && {
        sleep 1
        import -window root "$PATHSEL_SHOTS/message-box.png"
    }
    press "^$title\$" "$@"
    within 15 gone "^$title\$" || fail "the message box $title did not close"
}

answer 'Path Selector' 'start-up notice' Return
main='^Corvantheline Drive and Path Selector$'
within 30 appears "$main" || fail "no main window"
[ -n "${PATHSEL_SHOTS:-}" ] && { sleep 1; import -window root "$PATHSEL_SHOTS/window.png"; }

# Without Help.chm (it is compiled on Windows only) the HTML topic answers.
press "$main" F1
within 20 appears '^Path Selector Help$' || fail "F1 opened no help"
[ -n "${PATHSEL_SHOTS:-}" ] && { sleep 1; import -window root "$PATHSEL_SHOTS/help.png"; }
press '^Path Selector Help$' alt+F4
within 10 gone '^Path Selector Help$' || fail "the help did not close"
# The Help button is the last in keyboard order, before the drive list.
press "$main" shift+Tab space
within 20 appears '^Path Selector Help$' || fail "the Help button opened no help"
press '^Path Selector Help$' alt+F4
within 10 gone '^Path Selector Help$' || fail "the help did not close"

# The Help button, just pressed, keeps the keyboard. Keyboard order from there:
# drive list, directory list, text box, Update, Close.
target="$(windows "$work/new")\\"
press "$main" Tab Tab Tab ctrl+a
xdotool type --delay 30 "$target"
xdotool key --delay 80 Tab space
answer 'Copy Files\?' 'move the files now?' Return
answer 'CONFIRM MOVE FILES' 'are you sure?' y
answer 'Folder Copy' 'Copy Complete!' Return

stored=$("$wine" reg query "$key\\Module_Path" /v ModulePAth 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *ModulePAth *REG_SZ *//p')
[ "$stored" = "$target" ] || fail "the registry holds '$stored', not '$target'"
for file in Bibles/kjv.mod:'In the beginning' Maps/World/city.map:Jerusalem tlnotes.txt:notes; do
    name=${file%%:*}
    [ "$(cat "$work/new/$name" 2>/dev/null)" = "${file#*:}" ] || fail "$name did not arrive whole"
    [ ! -e "$work/old/$name" ] || fail "$name is still in the old folder"
done

press "$main" Tab space
within 20 ended || fail "the program did not end on Close"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "1 passed, 0 failed"
exit 0
