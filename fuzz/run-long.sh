#!/usr/bin/env bash
# Runs every fuzz target long, several at once, and prints how many inputs
# each one ran, in how many seconds, and what it found:
#   fuzz/run-long.sh [RUNS [TARGET...]]
# RUNS inputs per target (default 10000000); every target, or the ones named.
# At most ZEVUR_FUZZ_JOBS targets run at once (default: all of them).
# Builds build-fuzz/ first (clang with libFuzzer, ASan + UBSan; another
# tree with ZEVUR_FUZZ_BUILD). Findings (crashing inputs) are kept in
# <tree>/fuzz/fuzz-findings/, the logs in <tree>/fuzz/long-run/. Set
# ZEVUR_FUZZ_SECONDS_LONG to bound each run by time as well.
set -uo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10000000}
shift $(($# > 0 ? 1 : 0))
build=${ZEVUR_FUZZ_BUILD:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZEVUR_FUZZ=ON >/dev/null || exit 1
cmake --build "$build" --target fuzz-targets >/dev/null || exit 1
logs=$build/fuzz/long-run
mkdir -p "$logs"
limit=()
if [ -n "${ZEVUR_FUZZ_SECONDS_LONG:-}" ]; then
    limit=(-max_total_time="$ZEVUR_FUZZ_SECONDS_LONG")
fi
targets=()
while read -r target; do
    [ -n "$target" ] || continue
    if [ $# -gt 0 ] && [[ " $* " != *" $target "* ]]; then
        continue
    fi
    targets+=("$target")
done <"$build/fuzz-targets.txt"
at_once=${ZEVUR_FUZZ_JOBS:-${#targets[@]}}
# Each run leaves its exit code in <target>.rc beside its log, so that runs
# may end in any order.
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$at_once" ]; do
        wait -n
    done
    rm -f "$logs/$target.rc"
    (
        fuzz/run-target.sh "$build/fuzz/$target" "fuzz/corpus/$target" -runs="$runs" \
            "${limit[@]}" >"$logs/$target.log" 2>&1
        echo $? >"$logs/$target.rc"
    ) &
done
wait
status=0
printf '%-22s %14s %9s  %s\n' target executions seconds result
for target in "${targets[@]}"; do
    if [ "$(cat "$logs/$target.rc" 2>/dev/null)" = 0 ]; then
        result=clean
    else
        result="FOUND (see $logs/$target.log)"
        status=1
    fi
    executions=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$logs/$target.log" | tail -1 |
        grep -o '[0-9]*$')
    seconds=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$logs/$target.log" | grep -o 'in [0-9]*' |
        grep -o '[0-9]*$')
    printf '%-22s %14s %9s  %s\n' "$target" "${executions:-?}" "${seconds:-?}" "$result"
done
exit $status
