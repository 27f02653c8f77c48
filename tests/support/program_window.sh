# The real program's window driven with xdotool under a virtual display.
# Sourced by the whole-program move tests, which set `program` (the binary),
# `root` (their scratch folder) and define `fail MESSAGE`; `pid` and `main` are
# the running program and its main window.

shown() { xdotool search --onlyvisible --name "$1" >/dev/null; }
gone() { ! shown "$1"; }
ended() { ! kill -0 "$pid" 2>/dev/null; }
focused() { # focused TITLE [SECONDS]: waits for the box and gives it the keyboard
    local window
    window=$(timeout "${2:-20}" xdotool search --sync --onlyvisible --name "$1" | head -n 1) || return 1
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
}

# start HOME STORED: the program with its setting naming STORED, the notice
# answered, the main window up.
start() {
    home=$1
    mkdir -p "$home/.config"
    printf '[Module_Path]\nModulePAth=%s\n' "$2" >"$home/.config/Corvantheline.ini"
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$root/run \
        "$program" >"$root/output.log" 2>&1 &
    pid=$!
    focused '^Path Selector$' || { fail "no start-up notice"; return 1; }
    xdotool key --clearmodifiers Return
    main=$(timeout 20 xdotool search --sync --onlyvisible --name '^Corvantheline Drive and Path Selector$' |
        head -n 1) || { fail "no main window"; return 1; }
    within 10 gone '^Path Selector$' || { fail "the notice is still open"; return 1; }
}
