#!/usr/bin/env bash
# Builds the Debian package of the door from a source tree: a tree of its
# own, configured for /usr with Debian's build flags, tests off, and cpack.
# Usage: packaging/build-deb.sh [OUT_DIR]   (default: build-deb/)
# Prints the path of the .deb it made.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$source_dir/build-deb}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# dpkg-buildflags: the hardening (fortify, stack protector, relro, bindnow)
# Debian builds its packages with.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CXXFLAGS LDFLAGS
# cpack strips the programs with CMAKE_STRIP; Debian's own packages also drop
# the compiler's .comment and .note sections (as dh_strip does).
cat >"$out/debian-strip" <<'STRIP'
#!/bin/sh
exec strip --remove-section=.comment --remove-section=.note "$@"
STRIP
chmod 755 "$out/debian-strip"
cmake -S "$source_dir" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr -DZEVUR_DEBIAN=ON -DCMAKE_STRIP="$out/debian-strip" -Wno-dev >"$out/configure.log" 2>&1 ||
    { cat "$out/configure.log" >&2; exit 1; }
cmake --build "$out" -j "${ZEVUR_BUILD_JOBS:-$(nproc)}" >"$out/build.log" 2>&1 ||
    { tail -30 "$out/build.log" >&2; exit 1; }
rm -f "$out"/package/zevur_*.deb
(cd "$out" && cpack -G DEB >"$out/cpack.log" 2>&1) || { cat "$out/cpack.log" >&2; exit 1; }
ls "$out"/package/zevur_*.deb
