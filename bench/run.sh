#!/usr/bin/env bash
# Builds the Release tree build-rel/ and prints every benchmark figure of the
# door with its goal (bench/door_bench.py). --quick: fewer runs, 20 s idle.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-rel -j "$(nproc)" >/dev/null
exec python3 bench/door_bench.py --build build-rel --markdown "$@"
