#!/usr/bin/env bash
# Plays Zevur at once: builds the door if needed, makes a sample world in
# demo-world/ (or plays on in the one a previous run left, with --reuse) and
# starts a session on the local console of this terminal. The world has no
# serial port (COM 0), so the game takes its keys from this keyboard.
set -euo pipefail
cd "$(dirname "$0")"

reuse=0
for arg in "$@"; do
    case "$arg" in
        --reuse) reuse=1 ;;
        -h|--help)
            echo "usage: ./demo.sh [--reuse]"
            echo "  --reuse  play on in demo-world/ as the last run left it"
            exit 0 ;;
        *) echo "demo.sh: unknown option '$arg' (try --help)" >&2; exit 2 ;;
    esac
done

[ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target zevur zevur-world >/dev/null

world=demo-world
if [ "$reuse" -eq 0 ] || [ ! -f "$world/KR-INFO.1" ]; then
    rm -rf "$world"
    mkdir -p "$world"
    build/zevur-world "$world" --node 1 --port 0 --money 1200 --seed 1 --spies 3 >/dev/null
fi

if [ ! -t 0 ] || [ ! -t 1 ]; then
    echo "demo.sh: run me in a terminal: the session is played on the local console" >&2
    exit 1
fi

echo "Zevur demo in $world/: press ? for the commands, Q to quit (F6 ends the call)."
cd "$world"
unset ZEVUR_COM1 ZEVUR_CONSOLE
status=0
../build/zevur /N1 || status=$?
echo "zevur ended with exit code $status; ./demo.sh --reuse plays on in this world."
exit "$status"
