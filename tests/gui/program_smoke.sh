#!/usr/bin/env bash
# The built program under a virtual X display, as a person would use it: it
# starts, shows its notice, which is answered, shows the window, opens its help
# on F1, and ends on Close. Exit 77 (skipped) where there is no virtual display.
# Usage: program_smoke.sh PROGRAM
set -uo pipefail
program=$1
command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && command -v xprop >/dev/null ||
    { echo "xvfb-run, xdotool or xprop missing"; exit 77; }

if [ -z "${SMOKE_INNER:-}" ]; then
    SMOKE_INNER=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.local/share/Corvantheline/Modules/Bibles"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home
unset QT_QPA_PLATFORM

"$program" >"$home/output.log" 2>&1 &
pid=$!
fail() { echo "FAIL: $*"; cat "$home/output.log"; kill "$pid" 2>/dev/null; exit 1; }
source "$(dirname "$0")/../support/within.sh"
gone() { ! xdotool search --onlyvisible --name "$1" >/dev/null; }
ended() { ! kill -0 "$pid" 2>/dev/null; }

# Only a window already shown can take the keyboard.
notice=$(timeout 20 xdotool search --sync --onlyvisible --name '^Path Selector$' | head -n 1) || fail "no start-up notice"
xdotool windowfocus --sync "$notice" key --clearmodifiers Return
main=$(timeout 20 xdotool search --sync --onlyvisible --name '^Corvantheline Drive and Path Selector$' | head -n 1) ||
    fail "no main window"
within 10 gone '^Path Selector$' || fail "the notice is still open"

# Docks group the window under the desktop entry's icon by its class.
desktop=$(ls "$(dirname "$0")"/../../packaging/*.desktop)
wanted=$(sed -n 's/^StartupWMClass=//p' "$desktop")
class=$(xprop -id "$main" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = ".*", "\(.*\)"$/\1/p')
[ -n "$wanted" ] && [ "$class" = "$wanted" ] || fail "WM_CLASS class '$class', the desktop entry's StartupWMClass '$wanted'"

xdotool windowfocus --sync "$main" key F1
help=$(timeout 20 xdotool search --sync --onlyvisible --name '^Path Selector Help$' | head -n 1) ||
    fail "F1 opened no help window"
xdotool windowclose "$help" 2>/dev/null || true
within 10 gone '^Path Selector Help$' || fail "the help window did not close"

# Keyboard order from the drive list: directory list, text box, Update, Close.
xdotool windowfocus --sync "$main" key --delay 50 Tab Tab Tab Tab space
within 10 ended || fail "the program did not end on Close"
wait "$pid"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
[ -e "$home/.config/Corvantheline.ini" ] && fail "Close saved a setting"
echo "1 passed, 0 failed"
exit 0
