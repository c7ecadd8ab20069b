#!/usr/bin/env bash
# Plays Zevur at once: builds the door if needed, makes a sample world in
# demo-world/ (or plays on in the one a previous run left, with --reuse) and
# starts a session on the local console of this terminal. The world has no
# serial port (COM 0), so the game takes its keys from this keyboard.
#
# The world's game clock runs as a host game's would: on --reuse the current
# tick moves on by the ticks that have begun in real time since the last run
# (ticks start at whole multiples of the world's minutes per tick), so a spy
# sent off arrives on a later visit.
set -euo pipefail
cd "$(dirname "$0")"
here=$(pwd)

reuse=0
for arg in "$@"; do
    case "$arg" in
        --reuse) reuse=1 ;;
        -h|--help)
            echo "usage: ./demo.sh [--reuse]"
            echo "  --reuse  play on in demo-world/ as the last run left it, its clock moved on"
            echo "Environment (for tests): ZEVUR_DEMO_WORLD=DIR plays in DIR instead of"
            echo "demo-world/; ZEVUR_DEMO_BIN=DIR takes zevur and zevur-world from DIR as built"
            echo "and builds nothing."
            exit 0 ;;
        *) echo "demo.sh: unknown option '$arg' (try --help)" >&2; exit 2 ;;
    esac
done

if [ -n "${ZEVUR_DEMO_BIN:-}" ]; then
    bin=$(cd "$ZEVUR_DEMO_BIN" && pwd)
else
    # The first build takes a while: say so, and let ninja show its progress
    # (one status line that counts the steps on a terminal).
    if [ ! -f build/build.ninja ]; then
        echo "demo.sh: configuring the build in build/ ..."
        cmake -S . -B build -G Ninja >/dev/null
    fi
    echo "demo.sh: building zevur and zevur-world (the first time takes about 20 s) ..."
    cmake --build build --target zevur zevur-world
    bin=$here/build
fi

world=${ZEVUR_DEMO_WORLD:-demo-world}
clock_file=$world/DEMO.CLK  # when the last run began, in seconds since 1970
tick_minutes=10
if [ "$reuse" -eq 0 ] || [ ! -f "$world/KR-INFO.1" ]; then
    rm -rf "$world"
    mkdir -p "$world"
    "$bin/zevur-world" "$world" --node 1 --port 0 --money 1200 --seed 1 --spies 3 \
        --tick-minutes "$tick_minutes" >/dev/null
    reuse=0
fi

if [ ! -t 0 ] || [ ! -t 1 ]; then
    echo "demo.sh: run me in a terminal: the session is played on the local console" >&2
    exit 1
fi

# Line <n> of the game info file, without its CR.
info_line() {
    sed -n "${1}p" "$world/KR-INFO.1" | tr -d '\r'
}

# Minutes since 1970 on the local clock at <seconds since 1970>.
local_minutes() {
    local offset
    offset=$(date -d "@$1" +%z)  # +HHMM or -HHMM
    local sign=${offset:0:1} hours=$((10#${offset:1:2})) minutes=$((10#${offset:3:2}))
    local seconds=$(((hours * 60 + minutes) * 60))
    [ "$sign" = "-" ] && seconds=$((-seconds))
    echo $((($1 + seconds) / 60))
}

# Moves the world's tick on by the ticks begun since the last run and says
# so in one line.
run_clock() {
    local now tick minutes
    now=$(date +%s)
    tick=$(info_line 50)
    minutes=$(info_line 31)
    if ! [[ "$tick" =~ ^-?[0-9]+$ && "$minutes" =~ ^[0-9]+$ ]] || [ "$minutes" -eq 0 ]; then
        clock_line="The game clock stands still: KR-INFO.1 gives no tick or minutes per tick."
        return
    fi
    local last=""
    [ -f "$clock_file" ] && last=$(tr -dc '0-9' <"$clock_file")
    echo "$now" >"$clock_file"
    local next=$((minutes - $(local_minutes "$now") % minutes))
    if [ "$reuse" -eq 0 ] || [ -z "$last" ]; then
        clock_line="Game clock: tick $tick, a new tick every $minutes minutes (the next in $next minutes)."
        return
    fi
    local passed=$(($(local_minutes "$now") / minutes - $(local_minutes "$last") / minutes))
    if [ "$passed" -le 0 ]; then
        clock_line="Game clock: still tick $tick since your last visit (the next in $next minutes)."
        return
    fi
    local moved=$((tick + passed))
    "$bin/zevur-world" "$world" --node 1 --tick "$moved" >/dev/null
    local plural=s
    [ "$passed" -eq 1 ] && plural=
    clock_line="Game clock: $passed tick$plural since your last visit ($minutes minutes a tick): tick $tick -> $moved."
}

run_clock
echo "Zevur demo in $world/"
echo "Keys: ? for the commands, Q to quit; F6 ends the call."
echo "$clock_line"
# The door clears this terminal for its console, so the lines are read first.
read -r -p "Press Enter to start the session... " _
cd "$world"
unset ZEVUR_COM1 ZEVUR_CONSOLE
status=0
"$bin/zevur" /N1 || status=$?
echo "$clock_line"
echo "zevur ended with exit code $status; ./demo.sh --reuse plays on in this world."
exit "$status"
