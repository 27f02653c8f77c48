#!/usr/bin/env bash
# The program's command-line options, run as a person would from a terminal
# with no display: --help and --version answer on standard output and exit 0
# without opening a window or writing a setting; anything else is refused.
# Without a display to open the program says so in one line and ends with 1.
# With EMULATOR (Wine), the Windows program: the same answers, its --help-all
# without X11's options, and no display cases (Windows always has one).
# Usage: program_options.sh PROGRAM VERSION [EMULATOR]
set -uo pipefail
program=$1
version=$2
emulator=${3:-}
run=("$program")
[ -z "$emulator" ] || run=("$emulator" "$program")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
failures=0
cases=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

expect() { # expect NAME STATUS STDOUT-PATTERN STDERR-PATTERN ARGS...
    local name=$1 status=$2 out=$3 err=$4
    shift 4
    cases=$((cases + 1))
    timeout 60 "${run[@]}" "$@" >"$home/out.raw" 2>"$home/err.raw"
    local got=$?
    # Windows ends lines with CR LF.
    tr -d '\r' <"$home/out.raw" >"$home/out"
    tr -d '\r' <"$home/err.raw" >"$home/err"
    [ "$got" -eq "$status" ] || fail "$name: exit $got, expected $status; stderr: $(cat "$home/err")"
    if [ -z "$out" ]; then
        [ ! -s "$home/out" ] || fail "$name: printed on standard output: $(cat "$home/out")"
    else
        grep -qE -- "$out" "$home/out" || fail "$name: standard output was: $(cat "$home/out")"
    fi
    [ -z "$err" ] || grep -qE -- "$err" "$home/err" || fail "$name: standard error was: $(cat "$home/err")"
}

v=${version//./\\.}
refused="^Try 'path-selector --help'\.$"
# Name, exit status, standard output, standard error (extended regular
# expressions; an empty output must stay empty), arguments.
expect "--version" 0 "^path-selector $v$" "" --version
expect "-v" 0 "^path-selector $v$" "" -v
expect "--help" 0 "--version" "" --help
expect "-h names the program, not its path" 0 "^Usage: path-selector \[options\]$" "" -h
expect "--help-all lists Qt's options" 0 "--qwindowgeometry <geometry>" "" --help-all
expect "Qt's window options pass through" 0 "^path-selector $v$" "" \
    -geometry +10+10 -name selector -title Selector -qwindowtitle Selector --platform offscreen -reverse --version
expect "unknown option" 2 "" "^path-selector: unknown option '--frobnicate'$" --frobnicate
expect "unknown option after one dash" 2 "" "^path-selector: unknown option '-frobnicate'$" -frobnicate=1
expect "unknown option's help line" 2 "" "$refused" --frobnicate
expect "stray argument" 2 "" "^path-selector: unexpected argument 'somewhere'$" somewhere
expect "stray argument's help line" 2 "" "$refused" somewhere
expect "missing value" 2 "" "^path-selector: missing value after '-platform'$" -platform
expect "value for a flag" 2 "" "^path-selector: unexpected value after '--version'$" --version=2

if [ -n "$emulator" ]; then
    expect "--help-all names Windows' platform" 0 "--platform <name\[:options\]> +The platform plugin: windows," "" --help-all
    grep -qE -- "--(display|nograb|sync) " "$home/out" && fail "--help-all lists X11's options on Windows"
    grep -q -- "qwindowgeometry" <("${run[@]}" --help) && fail "--help lists Qt's options, which --help-all is for"
    [ "$failures" -eq 0 ] || exit 1
    echo "$cases passed, 0 failed"
    exit 0
fi
expect "--help-all names X11's options" 0 "--display <display> +The X display to open\.$" "" --help-all

# No display at all, one named for a platform that needs it, and one that
# nobody serves: one line each, and status 1.
free=99
while [ -e "/tmp/.X11-unix/X$free" ] || [ -e "/tmp/.X$free-lock" ]; do free=$((free + 1)); done
nobody="^path-selector: cannot open the display: neither DISPLAY nor WAYLAND_DISPLAY is set$"
oneLine() { [ "$(wc -l <"$home/err")" -eq 1 ] || fail "$1: more than one line on standard error: $(cat "$home/err")"; }
expect "no display" 1 "" "$nobody"
oneLine "no display"
expect "no display for xcb" 1 "" "$nobody" -platform xcb
oneLine "no display for xcb"
DISPLAY=:$free expect "a display nobody serves" 1 "" "^path-selector: cannot open the display :$free$"
oneLine "a display nobody serves"
expect "a display named on the command line" 1 "" "^path-selector: cannot open the display :$free$" -display ":$free"
oneLine "a display named on the command line"
[ -e "$home/.config/Corvantheline.ini" ] && fail "an option wrote the setting"
grep -q -- "qwindowgeometry" <("$program" --help) && fail "--help lists Qt's options, which --help-all is for"

[ "$failures" -eq 0 ] || exit 1
echo "$cases passed, 0 failed"
