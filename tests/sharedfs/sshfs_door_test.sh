#!/usr/bin/env bash
# The built door on an sshfs mount refuses to run, with run-time error 37
# naming the reason and ZEVUR_SHARED_FS, and runs with ZEVUR_SHARED_FS=one-host.
# sshfs talks to a local sftp-server over a pipe (no ssh, no network), in a
# mount namespace of this script's own, so the mount cannot outlive it.
#
#   tests/sharedfs/sshfs_door_test.sh BUILD_DIR
# Exit 0 when it passed or could not run (it says why), 1 when it failed.
set -uo pipefail
build=$(cd "${1:?build directory}" && pwd)
sftp=/usr/lib/openssh/sftp-server

skip() { echo "sshfs door test skipped: $*"; exit 0; }
[ "$(id -u)" -eq 0 ] || skip "not root (a FUSE mount in a mount namespace of its own needs root)"
[ -c /dev/fuse ] || skip "no /dev/fuse"
command -v sshfs >/dev/null && command -v socat >/dev/null && [ -x "$sftp" ] ||
    skip "sshfs, socat or $sftp is not installed"
unshare -m --propagation private true 2>/dev/null || skip "no mount namespaces"

if [ "${ZEVUR_IN_NAMESPACE:-}" != 1 ]; then
    exec env ZEVUR_IN_NAMESPACE=1 unshare -m --propagation private "$0" "$@"
fi

work=$(mktemp -d /tmp/zevur-sshfs.XXXXXX)
server=
cleanup() {
    cd /
    umount -l "$work/mnt" 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
mkdir "$work/src" "$work/mnt"
printf '#!/bin/sh\nexec sshfs -f -o passive :%s %s\n' "$work/src" "$work/mnt" >"$work/mount.sh"
chmod +x "$work/mount.sh"
# A session of its own: nothing the door does to its group reaches it.
setsid socat "EXEC:$sftp" "EXEC:$work/mount.sh" &
server=$!
for _ in $(seq 100); do
    grep -q " $work/mnt .* - fuse.sshfs " /proc/self/mountinfo && break
    sleep 0.1
done
grep -q " $work/mnt .* - fuse.sshfs " /proc/self/mountinfo || { echo "FAIL: sshfs did not mount"; exit 1; }

cd "$work/mnt"
"$build/zevur-world" . --port 1 >/dev/null
fail=0
check() { if ! eval "$1"; then echo "FAIL: $2"; fail=1; fi; }

ZEVUR_CONSOLE=none ZEVUR_LOG="$work/refused.log" timeout 60 "$build/zevur" /N1 </dev/null >"$work/refused.out" 2>&1
code=$?
check '[ "$code" -eq 37 ]' "the door on sshfs ended with $code, not 37"
check 'grep -q "^Runtime error 37$" "$work/refused.out"' "no \"Runtime error 37\": $(cat "$work/refused.out")"
check 'grep -q "game directory on fuse.sshfs: its locks do not reach other hosts.*ZEVUR_SHARED_FS=one-host" "$work/refused.out"' \
    "the cause does not name the reason and the setting: $(cat "$work/refused.out")"
check 'grep -q "call end: run-time error 37: game directory on fuse.sshfs" "$work/refused.log"' \
    "the call log does not end the call with the refusal: $(cat "$work/refused.log")"
check '[ ! -e ZEVUR.DAT ] && [ ! -e MSGSTACK.KR ]' "the refused door wrote a shared file"

# The sysop says only this host uses the directory: the call runs, and the
# caller on standard input quits at the menu.
printf Q | ZEVUR_SHARED_FS=one-host ZEVUR_COM1=stdio ZEVUR_CONSOLE=none ZEVUR_LOG="$work/one-host.log" \
    timeout 60 "$build/zevur" /N1 >"$work/one-host.out" 2>&1
code=$?
check '[ "$code" -eq 0 ]' "the door with ZEVUR_SHARED_FS=one-host ended with $code: $(cat "$work/one-host.out")"
check 'grep -q "game directory on fuse.sshfs (its locks do not reach other hosts), ZEVUR_SHARED_FS=one-host$" "$work/one-host.log"' \
    "the call log does not name the file system and the setting: $(cat "$work/one-host.log")"
check '! grep -q Warning "$work/one-host.log"' "a warning with ZEVUR_SHARED_FS=one-host: $(cat "$work/one-host.log")"

[ "$fail" -eq 0 ] && echo "sshfs door test passed: refused with run-time error 37, ran with ZEVUR_SHARED_FS=one-host"
exit "$fail"
