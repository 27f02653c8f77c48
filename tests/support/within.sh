# Sourced by the whole-program test scripts.
# within SECONDS COMMAND...: polls until COMMAND succeeds; fails when time is up.
within() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.05
    done
}
