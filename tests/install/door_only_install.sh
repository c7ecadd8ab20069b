#!/usr/bin/env bash
# The door and the tools built alone, as a sysop builds them: tests off and
# GoogleTest out of reach, installed into a scratch prefix. Every installed
# program must have its manual page, and every page must render with man -l;
# then the same build installed for /usr/local into a staging root.
# Usage: door_only_install.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zevur-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# CMAKE_DISABLE_FIND_PACKAGE_GTest makes any look for GoogleTest fail.
cmake -S "$source_dir" -B "$scratch/build" -G Ninja -DBUILD_TESTING=OFF \
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_INSTALL_PREFIX="$scratch/prefix" \
      -Wno-dev >/dev/null 2>"$scratch/configure.err" ||
    { cat "$scratch/configure.err"; exit 1; }
cmake --build "$scratch/build" -j "$(nproc)" >"$scratch/build.log" 2>&1 ||
    { tail -30 "$scratch/build.log"; exit 1; }
if find "$scratch/build" -maxdepth 1 -name '*_tests' | grep -q .; then
    echo "test programs were built with BUILD_TESTING=OFF"; exit 1
fi
cmake --install "$scratch/build" >/dev/null

status=0
programs=$(ls "$scratch/prefix/bin")
for want in zevur zevur-world; do
    echo "$programs" | grep -qx "$want" || { echo "bin/$want is not installed"; status=1; }
done
for program in $programs; do
    page="$scratch/prefix/share/man/man1/$program.1"
    if [ ! -f "$page" ]; then
        echo "bin/$program has no manual page man1/$program.1"; status=1; continue
    fi
done
for page in "$scratch"/prefix/share/man/man*/*; do
    name=$(basename "$page")
    text=$(MANWIDTH=80 man -l "$page" 2>"$scratch/man.err") || { echo "man -l $name failed"; cat "$scratch/man.err"; status=1; continue; }
    if [ -s "$scratch/man.err" ]; then echo "man -l $name warns:"; cat "$scratch/man.err"; status=1; fi
    # A here-string, not a pipe: grep -q stops at its match, and under
    # pipefail the echo that then finds the pipe closed would fail the check.
    for section in NAME SYNOPSIS DESCRIPTION; do
        grep -q "^$section" <<<"$text" || { echo "$name has no $section"; status=1; }
    done
    echo "man -l $name: $(wc -l <<<"$text") lines"
done

# The installed door answers --version and --help and touches no file.
empty="$scratch/empty"
mkdir "$empty"
(cd "$empty" && "$scratch/prefix/bin/zevur" --version) | grep -qx "zevur 1.00" ||
    { echo "zevur --version"; status=1; }
(cd "$empty" && "$scratch/prefix/bin/zevur" --help) | grep -q "Exit codes" ||
    { echo "zevur --help"; status=1; }
[ -z "$(ls -A "$empty")" ] || { echo "--help or --version left files: $(ls -A "$empty")"; status=1; }

# The same build for /usr/local, installed into a staging root as a sysop's
# "cmake --install" would put it: the logrotate file where logrotate reads
# it, the units and the tmpfiles.d entry where systemd reads them, the setup
# script beside the entry it runs, the README, the guides and the licence.
cmake -S "$source_dir" -B "$scratch/build" -DCMAKE_INSTALL_PREFIX=/usr/local >/dev/null
dest="$scratch/dest"
DESTDIR="$dest" cmake --install "$scratch/build" >/dev/null
for path in etc/logrotate.d/zevur usr/local/lib/systemd/system/zevur-telnet@.service \
            usr/local/lib/systemd/system/zevur-serial@.service usr/local/lib/tmpfiles.d/zevur.conf \
            usr/local/share/doc/zevur/README usr/local/share/doc/zevur/LICENSE \
            usr/local/share/doc/zevur/sysop-guide.md usr/local/share/doc/zevur/examples/inetd.conf; do
    [ -f "$dest/$path" ] || { echo "/$path is not installed with the prefix /usr/local"; status=1; }
done
setup="$dest/usr/local/share/zevur/setup-node.sh"
[ -x "$setup" ] || { echo "share/zevur/setup-node.sh is not installed as a program"; status=1; }
sh -n "$setup" || { echo "setup-node.sh is no shell script"; status=1; }
[ -f "$(dirname "$setup")/../../lib/tmpfiles.d/zevur.conf" ] ||
    { echo "setup-node.sh does not find the tmpfiles.d entry beside it"; status=1; }
grep -qx 'ExecStart=/usr/local/bin/zevur /N${DOOR_NODE}' "$dest/usr/local/lib/systemd/system/zevur-telnet@.service" ||
    { echo "the telnet unit does not run /usr/local/bin/zevur"; status=1; }
if ls "$dest/usr/local/etc" >/dev/null 2>&1; then
    echo "files in /usr/local/etc, where logrotate does not read: $(ls -R "$dest/usr/local/etc")"; status=1
fi
exit $status
