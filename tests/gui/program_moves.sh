#!/usr/bin/env bash
# Moves through the real program under a virtual X display, answered as a
# person would: a move it cannot make is told in one MOVE ERROR box without
# the confirmation (an old folder that is the home folder, a file typed as
# the new folder), and a notes file saved while the confirmation is open
# stops the move, with nothing moved. Exit 77 (skipped) where there is no
# virtual display.
# Usage: program_moves.sh PROGRAM
set -uo pipefail
program=$1
command -v xvfb-run >/dev/null && command -v xdotool >/dev/null || { echo "xvfb-run or xdotool missing"; exit 77; }

if [ -z "${SMOKE_INNER:-}" ]; then
    SMOKE_INNER=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

source "$(dirname "$0")/../support/within.sh"
source "$(dirname "$0")/../support/program_window.sh"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
unset QT_QPA_PLATFORM
failures=0
cases=0
pid=
failed=
fail() {
    echo "FAIL: $case: $*"
    cat "$root/output.log" 2>/dev/null
    [ "$failed" = "$case" ] || failures=$((failures + 1))
    failed=$case
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    pid=
}

# update NEW: types NEW in the text box, clicks Update and answers Yes to
# "Copy Files?".
update() {
    xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
    # From the drive list: the directory list, then the text box.
    xdotool key --delay 50 Tab Tab ctrl+a
    xdotool type --delay 5 "$1"
    xdotool key --delay 50 Tab space
    focused '^Copy Files\?$' || { fail "no Copy Files? question"; return 1; }
    xdotool key --clearmodifiers Return
}

# close: answers the last box and closes the program.
close() {
    xdotool key --clearmodifiers Return
    within 10 gone '^MOVE ERROR$' || fail "the MOVE ERROR box stayed"
    xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
    # The keyboard is back on Update; Close comes next.
    xdotool key --delay 50 Tab space
    within 10 ended || fail "the program did not end on Close"
    pid=
}

# A refusal the look finds: one MOVE ERROR box, never the confirmation.
told() {
    within 20 shown '^(MOVE ERROR|CONFIRM MOVE FILES)$' || { fail "no box after Copy Files?"; return 1; }
    shown '^CONFIRM MOVE FILES$' && { fail "a move that cannot be made was asked"; return 1; }
    focused '^MOVE ERROR$' || { fail "no MOVE ERROR box"; return 1; }
}

case="an old folder that is the home folder"
cases=$((cases + 1))
home=$root/home1
mkdir -p "$home/Documents" "$home/.ssh"
echo "a letter" >"$home/Documents/letter.txt"
if start "$home" "$home/"; then
    update "$root/elsewhere/" && told && close
    [ "$(cat "$home/Documents/letter.txt" 2>/dev/null)" = "a letter" ] || fail "the home folder's files moved"
    [ -d "$home/.ssh" ] && [ -e "$home/.config/Corvantheline.ini" ] || fail "the home folder's folders moved"
    [ -e "$root/elsewhere/Documents" ] && fail "something was moved"
fi

case="a file typed as the new folder"
cases=$((cases + 1))
home=$root/home2
mkdir -p "$home/old/Bibles"
echo "In the beginning" >"$home/old/Bibles/kjv.mod"
echo "my notes" >"$home/old/tlnotes.txt"
echo "not a folder" >"$home/afile"
if start "$home" "$home/old/"; then
    update "$home/afile" && told && close
    [ "$(cat "$home/old/Bibles/kjv.mod")" = "In the beginning" ] || fail "the modules moved"
    [ "$(cat "$home/afile")" = "not a folder" ] || fail "the file was changed"
fi

case="notes saved while the confirmation is open"
cases=$((cases + 1))
home=$root/home3
mkdir -p "$home/old/Bibles"
echo "In the beginning" >"$home/old/Bibles/kjv.mod"
if start "$home" "$home/old/"; then
    if update "$home/new/" && focused '^CONFIRM MOVE FILES$'; then
        echo "saved by the companion" >"$home/old/tlnotes.txt"
        xdotool key --clearmodifiers y # Yes; No is the default
        if focused '^MOVE ERROR$'; then
            close
        else
            fail "no MOVE ERROR after Yes"
        fi
    else
        fail "no confirmation for a move that can be made"
    fi
    [ "$(cat "$home/old/Bibles/kjv.mod")" = "In the beginning" ] || fail "the modules moved"
    [ "$(cat "$home/old/tlnotes.txt")" = "saved by the companion" ] || fail "the notes moved"
    [ -e "$home/new/Bibles" ] && fail "something was copied"
fi

echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
