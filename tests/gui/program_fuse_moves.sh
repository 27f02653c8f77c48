#!/usr/bin/env bash
# Moves through the real program under a virtual X display, onto a USB stick's
# exFAT or FAT32 (an image mounted through exfat-fuse or fusefat), an external
# disk's NTFS (ntfs-3g) or a network folder (sshfs, from an sshd of the test's
# own on 127.0.0.1), and back off it, while the
# kernel's caches are dropped over and over, as memory pressure does during a
# large copy: each move ends with "Copy Complete!", every file whole in the
# new folder and none left in the old. Needs root, FUSE and a loop device;
# exit 77 (skipped), saying why, where any of them is missing.
# Usage: program_fuse_moves.sh PROGRAM [exfat|fat32|ntfs|sshfs]
set -uo pipefail
program=$1
kind=${2:-exfat}
skip() {
    echo "skipped: $*"
    exit 77
}
command -v xvfb-run >/dev/null && command -v xdotool >/dev/null || skip "xvfb-run or xdotool missing"
# Each daemon is kept in the foreground, so that it ends with this script.
case "$kind" in
exfat) make=(mkfs.exfat) mount=(mount.exfat-fuse -d) ;;
fat32) make=(mkfs.vfat -F 32) mount=(fusefat -f -o rw+) ;;
ntfs) make=(mkntfs -F -f -q) mount=(ntfs-3g -o no_detach) ;;
sshfs) make=(ssh-keygen) mount=(sshfs -f) ;;
*) skip "no such kind of volume: $kind" ;;
esac
command -v "${make[0]}" >/dev/null && command -v "${mount[0]}" >/dev/null ||
    skip "${make[0]} or ${mount[0]} missing (exfatprogs, exfat-fuse, dosfstools, fusefat, ntfs-3g, sshfs)"
[ "$kind" != sshfs ] || [ -x /usr/sbin/sshd ] || skip "no sshd (openssh-server)"
[ "$(id -u)" -eq 0 ] || skip "mounting a stick image needs root"
[ -w /dev/fuse ] || skip "no /dev/fuse here"
[ -w /proc/sys/vm/drop_caches ] || skip "/proc/sys/vm/drop_caches cannot be written here"

# The stick is mounted in a mount namespace of the test's own; the display
# comes inside it.
if [ -z "${FUSE_OUTER:-}" ]; then
    FUSE_OUTER=1 exec unshare -m --propagation private "$0" "$@" || skip "no mount namespace of our own"
fi
if [ -z "${SMOKE_INNER:-}" ]; then
    SMOKE_INNER=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

source "$(dirname "$0")/../support/within.sh"
source "$(dirname "$0")/../support/program_window.sh"
root=$(mktemp -d)
stick=$root/stick
dropper=
cleanup() {
    [ -n "$dropper" ] && kill "$dropper" 2>/dev/null
    [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
    mountpoint -q "$stick" && { umount "$stick" || umount -l "$stick"; }
    rm -rf "$root"
}
trap cleanup EXIT
unset QT_QPA_PLATFORM

mkdir -p "$stick"
if [ "$kind" = sshfs ]; then
    # A server of the test's own, on a free port, with keys made for it and
    # nothing of the machine's ssh configuration.
    mkdir -p "$root/server" /run/sshd
    ssh-keygen -q -t ed25519 -N '' -f "$root/host_key" && ssh-keygen -q -t ed25519 -N '' -f "$root/user_key" ||
        skip "ssh-keygen failed"
    cp "$root/user_key.pub" "$root/authorized_keys"
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    setpriv --pdeathsig KILL /usr/sbin/sshd -D -e -f /dev/null -o ListenAddress=127.0.0.1 -o Port="$port" \
        -o HostKey="$root/host_key" -o AuthorizedKeysFile="$root/authorized_keys" -o StrictModes=no \
        -o PermitRootLogin=prohibit-password -o PasswordAuthentication=no -o UsePAM=no -o PidFile=none \
        -o Subsystem="sftp internal-sftp" >"$root/sshd.log" 2>&1 &
    within 10 grep -q "Server listening" "$root/sshd.log" || skip "sshd did not start: $(head -n 3 "$root/sshd.log")"
    setpriv --pdeathsig KILL "${mount[@]}" -o IdentityFile="$root/user_key",StrictHostKeyChecking=no \
        -o UserKnownHostsFile=/dev/null,BatchMode=yes,port="$port",reconnect \
        root@127.0.0.1:"$root/server" "$stick" >/dev/null 2>&1 &
    within 15 mountpoint -q "$stick" || skip "mounting the network folder through sshfs refused"
elif [ "$kind" = fat32 ]; then
    truncate -s 96M "$root/stick.img" && "${make[@]}" "$root/stick.img" >/dev/null 2>&1 || skip "${make[0]} failed"
    setpriv --pdeathsig KILL "${mount[@]}" "$root/stick.img" "$stick" >/dev/null 2>&1 &
    within 15 mountpoint -q "$stick" || skip "mounting $kind through FUSE refused"
else
    truncate -s 96M "$root/stick.img" && "${make[@]}" "$root/stick.img" >/dev/null 2>&1 || skip "${make[0]} failed"
    device=$(losetup -f --show "$root/stick.img" 2>/dev/null) || skip "no loop device here"
    setpriv --pdeathsig KILL "${mount[@]}" "$device" "$stick" >/dev/null 2>&1 &
    within 15 mountpoint -q "$stick" || { losetup -d "$device"; skip "mounting $kind through FUSE refused"; }
    # Let go of the loop device now: it goes once the daemon does.
    losetup -d "$device"
fi

setpriv --pdeathsig KILL sh -c 'while :; do echo 2 >/proc/sys/vm/drop_caches; sleep 0.1; done' &
dropper=$!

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
# move NEW: types NEW, clicks Update, answers Yes to both questions, and
# waits for the move's last box, then answers it and closes the program.
move() {
    xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
    xdotool key --delay 50 Tab Tab ctrl+a
    xdotool type --delay 5 "$1"
    xdotool key --delay 50 Tab space
    focused '^Copy Files\?$' || { fail "no Copy Files? question"; return 1; }
    xdotool key --clearmodifiers Return
    focused '^CONFIRM MOVE FILES$' 60 || { fail "no confirmation"; return 1; }
    xdotool key --clearmodifiers y # Yes; No is the default
    focused '^(Folder Copy|MOVE ERROR)$' 180 || { fail "the move did not end within 3 minutes"; return 1; }
    local stopped=
    shown '^MOVE ERROR$' && stopped=1
    xdotool key --clearmodifiers Return
    within 10 gone '^(Folder Copy|MOVE ERROR)$' || fail "the last box stayed"
    xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus --sync "$main"
    xdotool key --delay 50 Tab space # Close
    within 10 ended || fail "the program did not end on Close"
    pid=
    [ -z "$stopped" ] || fail "the move stopped with MOVE ERROR"
}

# Modules of several folders, names beyond ASCII, and a file of some MB.
install() {
    local f i
    for f in 1 2 3 4 5 6; do
        mkdir -p "$1/module-$f/nested/deeper"
        for i in 1 2 3 4 5 6 7 8; do
            echo "module $f part $i" >"$1/module-$f/nested/part-$i.txt"
        done
        echo "deep $f" >"$1/module-$f/nested/deeper/deep.txt"
    done
    # fusefat takes names in ASCII only.
    if [ "$kind" != fat32 ]; then
        mkdir -p "$1/Библия/聖書"
        echo "В начале" >"$1/Библия/聖書/口語訳.txt"
    fi
    head -c 8M /dev/urandom >"$1/module-1/large.dat"
    echo "my notes" >"$1/tlnotes.txt"
}
sums() { (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum); }

# check OLD NEW SUMS: every file whole in NEW, nothing left in OLD.
check() {
    [ "$(sums "$2")" = "$3" ] || fail "the new folder does not hold every file whole"
    [ -z "$(ls -A "$1")" ] || fail "left in the old folder: $(cd "$1" && find . | head -n 5)"
}

case="onto the stick"
cases=$((cases + 1))
home=$root/home1
install "$home/old"
before=$(sums "$home/old")
if start "$home" "$home/old/"; then
    move "$stick/new/" && check "$home/old" "$stick/new" "$before"
fi

case="off the stick"
cases=$((cases + 1))
home=$root/home2
install "$stick/old"
before=$(sums "$stick/old")
if start "$home" "$stick/old/"; then
    move "$home/new/" && check "$stick/old" "$home/new" "$before"
fi

echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
