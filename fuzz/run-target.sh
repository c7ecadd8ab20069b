#!/usr/bin/env bash
# Runs one fuzz target over a copy of its seed corpus:
#   run-target.sh TARGET SEED_DIR [libFuzzer options...]
# New inputs go to a scratch corpus that is removed afterwards, so the
# committed seeds stay as they are. A crash, leak, timeout or sanitizer
# report is kept in $ZEVUR_FUZZ_FINDINGS (default: the build's
# fuzz-findings/) and fails the run.
set -uo pipefail
target=$1
seeds=$2
shift 2
findings=${ZEVUR_FUZZ_FINDINGS:-$(dirname "$target")/fuzz-findings}
mkdir -p "$findings"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zevur-fuzz-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$target" -artifact_prefix="$findings/$(basename "$target")-" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$@" "$scratch" "$seeds"
