#!/usr/bin/env bash
# The door and the tools built alone, as a sysop builds them: tests off and
# GoogleTest out of reach, installed into a scratch prefix. Every installed
# program must have its manual page, and every page must render with man -l.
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
exit $status
