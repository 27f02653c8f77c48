#!/usr/bin/env bash
# The program's command-line options, run as a person would from a terminal
# with no display: --help and --version answer on standard output and exit 0
# without opening a window or writing a setting; anything else is refused.
# Usage: program_options.sh PROGRAM VERSION
set -uo pipefail
program=$1
version=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

expect() { # expect NAME STATUS STDOUT-PATTERN STDERR-PATTERN ARGS...
    local name=$1 status=$2 out=$3 err=$4
    shift 4
    timeout 20 "$program" "$@" >"$home/out" 2>"$home/err"
    local got=$?
    [ "$got" -eq "$status" ] || fail "$name: exit $got, expected $status; stderr: $(cat "$home/err")"
    if [ -z "$out" ]; then
        [ ! -s "$home/out" ] || fail "$name: printed on standard output: $(cat "$home/out")"
    else
        grep -qE -- "$out" "$home/out" || fail "$name: standard output was: $(cat "$home/out")"
    fi
    [ -z "$err" ] || grep -qE -- "$err" "$home/err" || fail "$name: standard error was: $(cat "$home/err")"
}

expect "--version" 0 "^path-selector ${version//./\\.}$" "" --version
expect "-v" 0 "^path-selector ${version//./\\.}$" "" -v
expect "--help" 0 "--version" "" --help
expect "-h" 0 "^Usage: .*path-selector" "" -h
expect "unknown option" 2 "" "Unknown option 'frobnicate'" --frobnicate
expect "stray argument" 2 "" "unexpected argument 'somewhere'" somewhere
[ -e "$home/.config/Corvantheline.ini" ] && fail "an option wrote the setting"

[ "$failures" -eq 0 ] || exit 1
echo "6 passed, 0 failed"
