#!/usr/bin/env bash
# Builds the Release tree build-rel/ and prints every benchmark figure of the
# door with its goal (bench/door_bench.py). --quick: fewer runs, 20 s idle.
#
# When the history holds it, the door as it was before the performance work
# (commit 988bec3) is built beside it in build-rel-before/ and measured at
# the same moments, for the figures that are to be kept and for the CPU goal
# (2.7 times less than before): a busy machine slows both alike.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-rel -j "$(nproc)" >/dev/null

baseline=988bec3
before=()
if git cat-file -e "$baseline^{commit}" 2>/dev/null; then
    if [ "$(cat build-rel-before/src/.commit 2>/dev/null)" != "$baseline" ]; then
        rm -rf build-rel-before
        mkdir -p build-rel-before/src
        git archive "$baseline" | tar -x -C build-rel-before/src
        echo "$baseline" >build-rel-before/src/.commit
    fi
    cmake -S build-rel-before/src -B build-rel-before/build -G Ninja \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build-rel-before/build -j "$(nproc)" --target zevur >/dev/null
    before=(--before build-rel-before/build/zevur)
else
    echo "run.sh: commit $baseline is not in this history; the before figures are left out" >&2
fi
exec python3 bench/door_bench.py --build build-rel --markdown "${before[@]}" "$@"
