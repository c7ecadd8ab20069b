#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks, builds the normal and the
# sanitizer (ASan + UBSan) builds and runs every test in both, and runs
# each fuzz target for a short while (when clang with libFuzzer is there).
set -euo pipefail
cd "$(dirname "$0")"

# Packages come without their recommendations (openssh-server would come
# with sshfs and start an SSH daemon), and no install starts a service: a
# policy-rc.d that refuses every start is in place while apt-get runs and
# removed after it (one that was there already is left alone).
# docs/testing.md lists what is installed and why.
apt_install() {
    local policy=/usr/sbin/policy-rc.d made=
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\n# test.sh: no service starts during its installs.\nexit 101\n' >"$policy"
        chmod 755 "$policy"
        made=yes
    fi
    local rc=0
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" || rc=$?
    if [ -n "$made" ]; then rm -f "$policy"; fi
    return $rc
}

need=()
for pkg in cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libncurses-dev \
           libtelnet-dev tmux socat telnet expect python3-pyte faketime strace clang-format clang-tidy \
           picocom man-db systemd logrotate lintian dpkg-dev; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages: ${need[*]} (run as root to install them)" >&2
        exit 1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    apt_install "${need[@]}"
fi

# The fuzz targets need clang and its libFuzzer runtime; without them (a
# system that has no such packages) the fuzz runs are left out.
fuzz_need=()
for pkg in clang libclang-rt-dev; do
    dpkg -s "$pkg" >/dev/null 2>&1 || fuzz_need+=("$pkg")
done
if [ ${#fuzz_need[@]} -gt 0 ] && [ "$(id -u)" -eq 0 ]; then
    apt_install "${fuzz_need[@]}" ||
        echo "fuzz packages not installed: ${fuzz_need[*]}" >&2
fi

# The shared-directory tests need FUSE file systems (sshfs with a local
# sftp-server, GlusterFS's server and client), and the SSH callers' test
# OpenSSH's server and client; without them, or without root, those tests
# say so and are left out.
sharedfs_need=()
for pkg in sshfs openssh-sftp-server openssh-server openssh-client glusterfs-server glusterfs-client; do
    dpkg -s "$pkg" >/dev/null 2>&1 || sharedfs_need+=("$pkg")
done
if [ ${#sharedfs_need[@]} -gt 0 ] && [ "$(id -u)" -eq 0 ]; then
    apt_install "${sharedfs_need[@]}" ||
        echo "shared-directory packages not installed: ${sharedfs_need[*]}" >&2
fi

# The browser callers' test: the WebSocket server, a headless browser and a
# DevTools client; without them (or without root to install them) it is
# left out and says so.
web_need=()
for pkg in websocketd chromium python3-websocket; do
    dpkg -s "$pkg" >/dev/null 2>&1 || web_need+=("$pkg")
done
if [ ${#web_need[@]} -gt 0 ] && [ "$(id -u)" -eq 0 ]; then
    apt_install "${web_need[@]}" ||
        echo "browser test packages not installed: ${web_need[*]}" >&2
fi

# The form is checked by the machine: every C++ file as .clang-format wants it.
sources=()
for dir in text os console link monitor node gamedata call spy tools bench tests fuzz; do
    if [ -d "$dir" ]; then sources+=("$dir"); fi
done
find "${sources[@]}" \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run -Werror

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEVUR_WERROR=ON >/dev/null
cmake --build build -j "$jobs"

# clang-tidy over the program's sources (the rooms, tools/ and bench/; the
# checks and why are in .clang-tidy), one file per run, all at once. Any
# finding fails, a function of more than 60 lines among them.
echo "== clang-tidy =="
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
tidy_start=$SECONDS
python3 -c 'import json; print("\n".join(e["file"] for e in json.load(open("build/compile_commands.json"))))' |
    grep -E "^$PWD/(text|os|console|link|monitor|node|gamedata|call|spy|tools|bench)/" | sort -u |
    xargs -P "$jobs" -n 1 "$tidy" -p build --quiet >build/clang-tidy.log 2>/dev/null || {
    cat build/clang-tidy.log
    echo "clang-tidy found the above (build/clang-tidy.log)" >&2
    exit 1
}
echo "clang-tidy: clean in $((SECONDS - tidy_start)) s"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEVUR_WERROR=ON -DZEVUR_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
# Each fuzz target for a short bounded run (fuzz/CMakeLists.txt), in its
# own clang build with both sanitizers.
if command -v clang++ >/dev/null 2>&1 &&
    echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then
    echo "== fuzz targets (libFuzzer, ASan + UBSan) =="
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZEVUR_FUZZ=ON -DZEVUR_WERROR=ON >/dev/null
    cmake --build build-fuzz -j "$jobs" --target fuzz-targets
    ctest --test-dir build-fuzz --output-on-failure -j "$jobs" -L fuzz || status=1
else
    echo "== fuzz targets left out: no clang with libFuzzer =="
fi
echo "== sanitizer build (ASan + UBSan) =="
ctest --test-dir build-asan --output-on-failure -j "$jobs" || status=1
echo "== normal build =="
ctest --test-dir build --output-on-failure -j "$jobs" || status=1
# The Debian package: built, lintian, installed, a call through its socket
# unit, its log rotated, purged. It needs root; otherwise it says why it is
# left out (exit code 77).
echo "== Debian package =="
package_status=0
tests/install/debian_package.sh . || package_status=$?
if [ "$package_status" -ne 0 ] && [ "$package_status" -ne 77 ]; then status=1; fi
echo "== shared game directories (root, FUSE, namespaces) =="
tests/sharedfs/sshfs_door_test.sh build || status=1
# Nodes on three hosts on a real GlusterFS volume, then whole door calls there
# (about three minutes; a longer run:
# tests/sharedfs/gluster_nodes_test.sh build --nodes 9 --seconds 300).
tests/sharedfs/gluster_nodes_test.sh build || status=1
exit $status
