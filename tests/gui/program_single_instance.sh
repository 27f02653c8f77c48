#!/usr/bin/env bash
# The built program started twice for one user under a virtual X display: the
# second start says in one box that the program is already running, and ends
# without a window of its own, having neither read nor written the setting;
# the first runs on and ends on Close. Exit 77 (skipped) where there is no
# virtual display.
# Usage: program_single_instance.sh PROGRAM
set -uo pipefail
program=$1
command -v xvfb-run >/dev/null && command -v xdotool >/dev/null || { echo "xvfb-run or xdotool missing"; exit 77; }

if [ -z "${SMOKE_INNER:-}" ]; then
    SMOKE_INNER=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
modules=$home/.local/share/Corvantheline/Modules
mkdir -p "$modules/Bibles" "$home/.config" "$home/run"
chmod 700 "$home/run"
setting=$home/.config/Corvantheline.ini
printf '[Module_Path]\nModulePAth=%s/\n' "$modules" >"$setting"
cp -p "$setting" "$home/setting.before"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home/run
unset QT_QPA_PLATFORM

"$program" >"$home/first.log" 2>&1 &
first=$!
second=
fail() {
    echo "FAIL: $*"
    echo "--- first:"; cat "$home/first.log"
    [ -n "$second" ] && { echo "--- second:"; cat "$home/second.log"; kill "$second" 2>/dev/null; }
    kill "$first" 2>/dev/null
    exit 1
}
source "$(dirname "$0")/../support/within.sh"
# of PID TITLE: the visible windows of that process with that title.
of() { xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null; }
ended() { ! kill -0 "$1" 2>/dev/null; }
main='^Corvantheline Drive and Path Selector$'

notice=$(timeout 20 xdotool search --sync --all --onlyvisible --pid "$first" --name '^Path Selector$' | head -n 1) ||
    fail "the first start showed no notice"
xdotool windowfocus --sync "$notice" key --clearmodifiers Return
window=$(timeout 20 xdotool search --sync --all --onlyvisible --pid "$first" --name "$main" | head -n 1) ||
    fail "the first start showed no window"

# A read of the setting would move its access time on from long ago.
touch -a -d '2000-01-01 00:00:00' "$setting"
looked=$(stat -c '%X %Y %i' "$setting")

"$program" >"$home/second.log" 2>&1 &
second=$!
box=$(timeout 20 xdotool search --sync --all --onlyvisible --pid "$second" --name '^Path Selector$' | head -n 1) ||
    fail "the second start showed no box"
[ -z "$(of "$second" "$main")" ] || fail "the second start showed a window of its own"
xdotool windowfocus --sync "$box" key --clearmodifiers Return
within 10 ended "$second" || fail "the second start did not end once told"
wait "$second"
status=$?
[ "$status" -eq 0 ] || fail "the second start ended with status $status"
[ -z "$(of "$second" "$main")" ] || fail "the second start showed a window of its own"
# Before the comparison below, which reads it too.
now=$(stat -c '%X %Y %i' "$setting")
[ "$now" = "$looked" ] || fail "the second start read or wrote the setting (accessed, modified, file: $looked, now $now)"
cmp -s "$setting" "$home/setting.before" || fail "the setting changed"

ended "$first" && fail "the first program ended"
[ -n "$(of "$first" "$main")" ] || fail "the first program's window went"
# Keyboard order from the drive list: directory list, text box, Update, Close.
xdotool windowfocus --sync "$window" key --delay 50 Tab Tab Tab Tab space
within 10 ended "$first" || fail "the first program did not end on Close"
wait "$first"
status=$?
[ "$status" -eq 0 ] || fail "the first program ended with status $status"
cmp -s "$setting" "$home/setting.before" || fail "the setting changed"
echo "1 passed, 0 failed"
exit 0
