#!/usr/bin/env bash
# The Debian package as a sysop meets it: built with packaging/build-deb.sh,
# checked with lintian (no error), installed with apt-get, its telnet socket
# unit run without an init system (systemd-socket-activate) by telnet callers
# as the unit's user in its game directory with a private /tmp, watched with
# zevur-monitor as root and as that user, the call log rotated with the
# shipped logrotate file, a serial line and the socket enabled, and purged:
# nothing of it is left (the enable links, the monitor directory and its
# user neither). Needs root (it installs a package); skips with exit code 77 when
# it cannot run, saying why. Runs one at a time on a machine (a lock), and
# purges the package at any end.
# Usage: debian_package.sh SOURCE_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
skip() { echo "skipped: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
for tool in cpack dpkg-deb dpkg-shlibdeps lintian apt-get systemd-socket-activate systemd-analyze \
            logrotate telnet setpriv flock; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done

# Another run of this test (another tree on the machine) waits its turn.
exec 9>/run/lock/zevur-package-test.lock
flock -w 900 9 || skip "another package test held the lock for 15 minutes"

case "$(dpkg-query -W -f='${db:Status-Status}' zevur 2>/dev/null || true)" in
    "" | not-installed) ;;
    *) skip "a zevur package is on this machine; this test leaves it alone" ;;
esac
if getent passwd zevur >/dev/null || getent group zevur >/dev/null; then
    skip "a user or group zevur exists on this machine; this test leaves it alone"
fi
[ ! -e /run/zevur ] || skip "/run/zevur exists on this machine; this test leaves it alone"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zevur-deb-XXXXXX")
installed=
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -q "$@"; }
cleanup() {
    if [ -n "$installed" ] && dpkg-query -W zevur >/dev/null 2>&1; then
        apt_get purge zevur >"$scratch/purge-at-exit.log" 2>&1 || cat "$scratch/purge-at-exit.log"
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

# What of the package could be on the machine: any path named after it.
traces() {
    find /etc /lib /usr /var /opt -xdev \( -path /var/lib/dpkg -o -path /var/cache -o -path /var/log \
        -o -path /var/tmp -o -path /usr/src \) -prune -o -iname '*zevur*' -print 2>/dev/null | sort
    find /run -maxdepth 1 -iname '*zevur*' -print 2>/dev/null | sort
    getent passwd zevur || true
    getent group zevur || true
    ls /var/lib/dpkg/info/zevur.* 2>/dev/null || true
}
traces >"$scratch/before"

status=0
fail() { echo "FAILED: $*"; status=1; }

started=$SECONDS
deb=$(ZEVUR_BUILD_JOBS=4 "$source_dir/packaging/build-deb.sh" "$scratch/build")
echo "built $(basename "$deb") ($(stat -c %s "$deb") bytes) in $((SECONDS - started)) s"

# lintian, as an ordinary user: it warns when run as root.
cp "$deb" "$scratch/lint.deb"
chmod 755 "$scratch"
chmod 644 "$scratch/lint.deb"
lintian_status=0
setpriv --reuid=nobody --regid=nogroup --clear-groups -- \
    lintian --fail-on error --display-info "$scratch/lint.deb" >"$scratch/lintian.out" 2>&1 || lintian_status=$?
echo "lintian: $(grep -c '^E:' "$scratch/lintian.out" || true) errors," \
     "$(grep -c '^W:' "$scratch/lintian.out" || true) warnings, $(grep -c '^I:' "$scratch/lintian.out" || true) notes"
grep -E '^[EWI]:' "$scratch/lintian.out" || true
[ "$lintian_status" -eq 0 ] || { cat "$scratch/lintian.out"; fail "lintian reports errors (exit $lintian_status)"; }

installed=yes
(cd "$(dirname "$deb")" && apt_get install "./$(basename "$deb")") >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log"; fail "apt-get install"; exit 1; }
for path in /usr/bin/zevur /usr/bin/zevur-world /usr/bin/zevur-spies /usr/bin/zevur-monitor \
            /usr/share/man/man1/zevur.1.gz /lib/systemd/system/zevur-telnet.socket \
            /lib/systemd/system/zevur-telnet@.service /lib/systemd/system/zevur-serial@.service \
            /etc/logrotate.d/zevur /usr/share/doc/zevur/examples/inetd.conf \
            /usr/share/doc/zevur/copyright /usr/share/doc/zevur/changelog.gz \
            /usr/share/zevur/web/index.html /usr/share/zevur/web/vendor/xterm-6.0.0/xterm.js \
            /usr/share/doc/zevur/README /usr/share/doc/zevur/sysop-guide.md \
            /usr/lib/tmpfiles.d/zevur.conf /lib/systemd/system/zevur-web.service; do
    [ -e "$path" ] || fail "$path is not installed"
done
[ "$(man -w zevur-world 2>/dev/null)" = /usr/share/man/man1/zevur-world.1.gz ] ||
    fail "man finds no zevur-world page"
/usr/bin/zevur --version | grep -qx "zevur 1.00" || fail "zevur --version"
[ "$(stat -c '%U:%G %a' /var/lib/zevur)" = "zevur:zevur 2770" ] ||
    fail "the game directory is $(stat -c '%U:%G %a' /var/lib/zevur)"
# The units' monitor directory, made by the tmpfiles.d entry at the install.
[ "$(stat -c '%U:%G %a' /run/zevur 2>&1)" = "zevur:zevur 700" ] ||
    fail "the monitor directory is $(stat -c '%U:%G %a' /run/zevur 2>&1)"
# The units' confinement, within its goals (the sysop's guide has the figures).
for unit in zevur-telnet@.service:2.5 zevur-serial@.service:3.5 zevur-web.service:2.5; do
    score=$(systemd-analyze security --offline=yes "/lib/systemd/system/${unit%%:*}" 2>/dev/null |
        sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\) .*/\1/p')
    echo "systemd-analyze security ${unit%%:*}: $score"
    awk -v s="$score" -v goal="${unit##*:}" 'BEGIN { exit !(s != "" && s <= goal) }' ||
        fail "${unit%%:*} is rated ${score:-nothing}, above ${unit##*:}"
done
# The sysop's guide shows the installed inetd line as it stands.
inetd_line=$(grep -v '^#' /usr/share/doc/zevur/examples/inetd.conf)
grep -qxF "    $inetd_line" "$source_dir/docs/sysop-guide.md" || fail "the sysop's guide does not show the inetd line: $inetd_line"
systemd-analyze verify /lib/systemd/system/zevur-telnet.socket /lib/systemd/system/zevur-telnet@.service \
    /lib/systemd/system/zevur-serial@.service >"$scratch/verify.out" 2>&1 ||
    { cat "$scratch/verify.out"; fail "systemd-analyze verify"; }

# A world in the unit's directory, made by its user as the sysop would, and
# telnet callers through the installed socket unit.
setpriv --reuid=zevur --regid=zevur --init-groups -- /usr/bin/zevur-world /var/lib/zevur --port 1 \
    >"$scratch/world.log" 2>&1 || { cat "$scratch/world.log"; fail "zevur-world as the user zevur"; }
call() {
    /usr/bin/python3 -B "$source_dir/tests/e2e/units_test.py" --installed --case socket \
        --units /lib/systemd/system || { fail "a call through the installed socket unit"; exit 1; }
}
call
[ "$(stat -c %U /var/lib/zevur/ZEVUR.LOG)" = zevur ] || fail "the call log is not the user zevur's"
lines=$(wc -l </var/lib/zevur/ZEVUR.LOG)

# The shipped logrotate file, forced: the log is renamed, nothing is lost,
# the next call makes a new one.
logrotate -f -s "$scratch/logrotate.state" /etc/logrotate.d/zevur >"$scratch/logrotate.out" 2>&1 ||
    { cat "$scratch/logrotate.out"; fail "logrotate"; }
[ -f /var/lib/zevur/ZEVUR.LOG.1 ] && [ ! -e /var/lib/zevur/ZEVUR.LOG ] ||
    fail "logrotate did not rename the call log: $(ls /var/lib/zevur)"
[ "$(wc -l </var/lib/zevur/ZEVUR.LOG.1)" -eq "$lines" ] || fail "the rotated log lost lines"
call
[ -f /var/lib/zevur/ZEVUR.LOG ] && grep -q "call end: quit, exit 0" /var/lib/zevur/ZEVUR.LOG ||
    fail "the call after the rotation made no new call log"
echo "call log rotated: $lines lines in ZEVUR.LOG.1, $(wc -l </var/lib/zevur/ZEVUR.LOG) in the new ZEVUR.LOG"

# A serial line enabled as the sysop's guide says: its link must go with the
# purge (the socket's own is the unit helper's).
systemctl enable zevur-serial@ttyUSB0.service >"$scratch/enable.log" 2>&1 ||
    { cat "$scratch/enable.log"; fail "systemctl enable zevur-serial@ttyUSB0.service"; }
[ -L /etc/systemd/system/multi-user.target.wants/zevur-serial@ttyUSB0.service ] ||
    fail "systemctl enable made no link for the serial line"
systemctl enable zevur-telnet.socket >>"$scratch/enable.log" 2>&1 || fail "systemctl enable zevur-telnet.socket"
# The browser callers' unit enabled as the README says: its link goes too.
systemctl enable zevur-web.service >>"$scratch/enable.log" 2>&1 || fail "systemctl enable zevur-web.service"
[ -L /etc/systemd/system/multi-user.target.wants/zevur-web.service ] ||
    fail "systemctl enable made no link for the browser callers' unit"

apt_get purge zevur >"$scratch/purge.log" 2>&1 || { cat "$scratch/purge.log"; fail "apt-get purge"; }
installed=
if dpkg-query -W zevur >/dev/null 2>&1; then fail "dpkg still knows zevur after the purge"; fi
traces >"$scratch/after"
diff "$scratch/before" "$scratch/after" >"$scratch/left" || { cat "$scratch/left"; fail "the purge left these"; }
echo "installed, called, rotated and purged in $((SECONDS - started)) s"
exit $status
