#!/usr/bin/env bash
# Nodes on three hosts sharing one game directory on a real GlusterFS
# volume. The script makes a small cluster of its own out of network and
# mount namespaces: a bridge, a server that serves three volumes (one with
# GlusterFS's default options, two set up as the README's "Several hosts"
# section says), and three hosts that mount them through the FUSE client.
# Nodes on all three hosts at once run visits that hire, move, sweep, fire
# and report for a bounded time; then every record and every message must
# be there exactly once. Then whole calls of the built door on all three
# hosts, callers on sockets, for as long; every call must end well and every
# spy record be as its caller left it. Last, a host is cut off (link down,
# then packets dropped) while one of its nodes holds the lock: the other
# hosts' calls must wait and run, the cut-off node must write nothing.
#
# On the default options the same run must find lost or stale updates (so
# the check is seen to fail); on the documented settings it must find none.
#
#   tests/sharedfs/gluster_nodes_test.sh BUILD_DIR [--nodes N] [--seconds S]
#                                        [--default-seconds S] [--cost-seconds S]
#   (the short form: 3 nodes per host, 60 s; the long run: --nodes 9 --seconds 300)
#
# Exit 0 when it passed or could not run (it says why), 1 when it failed.
# Everything it makes (namespaces, daemons, mounts, files) is gone when it
# ends, also on failure or interruption.
set -uo pipefail

build=$(cd "${1:?build directory}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
shift
nodes=3
seconds=60
default_seconds=60
cost_seconds=5
while [ $# -gt 0 ]; do
    case "$1" in
        --nodes) nodes=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --default-seconds) default_seconds=$2; shift 2 ;;
        --cost-seconds) cost_seconds=$2; shift 2 ;;
        *) echo "unknown argument $1" >&2; exit 64 ;;
    esac
done
hosts=3

skip() { echo "GlusterFS multi-host test skipped: $*"; exit 0; }
[ "$(id -u)" -eq 0 ] || skip "not root (network and mount namespaces and FUSE mounts need root)"
[ -c /dev/fuse ] || skip "no /dev/fuse"
for tool in glusterd gluster glusterfs mount.glusterfs ip unshare nsenter; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (Debian: glusterfs-server, glusterfs-client, iproute2)"
done
probe="zvprobe$$"
ip netns add "$probe" 2>/dev/null || skip "cannot make network namespaces"
ip netns del "$probe"

tag="zv$$"
work=$(mktemp -d /tmp/zevur-gluster.XXXXXX)
bridge_ns="$tag-br"
server_ns="$tag-srv"
host_ns=()
for h in $(seq 1 $hosts); do host_ns+=("$tag-h$h"); done
all_ns=("$server_ns" "${host_ns[@]}" "$bridge_ns")
server_ip=10.23.0.1

log() { echo "[gluster test] $*"; }

# Every process in our namespaces, by pid, then the namespaces and files.
cleanup() {
    trap - EXIT INT TERM HUP
    for ns in "${host_ns[@]}" "$server_ns"; do
        [ -e "/run/netns/$ns" ] || continue
        local pids
        pids=$(ip netns pids "$ns" 2>/dev/null)
        [ -n "$pids" ] && kill $pids 2>/dev/null
    done
    for _ in $(seq 50); do
        local left=""
        for ns in "${host_ns[@]}" "$server_ns"; do
            [ -e "/run/netns/$ns" ] && left+=$(ip netns pids "$ns" 2>/dev/null)
        done
        [ -z "$left" ] && break
        sleep 0.1
    done
    for ns in "${host_ns[@]}" "$server_ns"; do
        [ -e "/run/netns/$ns" ] || continue
        local pids
        pids=$(ip netns pids "$ns" 2>/dev/null)
        [ -n "$pids" ] && kill -9 $pids 2>/dev/null
    done
    for _ in $(seq 50); do
        local alive=""
        for ns in "${host_ns[@]}" "$server_ns"; do
            [ -e "/run/netns/$ns" ] && alive+=$(ip netns pids "$ns" 2>/dev/null)
        done
        [ -z "$alive" ] && break
        sleep 0.1
    done
    for ns in "${all_ns[@]}"; do
        [ -e "/run/netns/$ns" ] && ip netns del "$ns" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'log interrupted; exit 1' INT TERM HUP

fail() { echo "FAIL: $*"; exit 1; }

# The network: a bridge in a namespace of its own, one veth per machine.
ip netns add "$bridge_ns" || fail "ip netns add"
ip -n "$bridge_ns" link add br0 type bridge
ip -n "$bridge_ns" link set br0 up
i=0
for ns in "$server_ns" "${host_ns[@]}"; do
    ip netns add "$ns" || fail "ip netns add $ns"
    if [ "$ns" = "$server_ns" ]; then addr=$server_ip; else addr=10.23.0.$((10 + i)); fi
    ip -n "$bridge_ns" link add "p$i" type veth peer name eth0 netns "$ns" || fail "veth"
    ip -n "$bridge_ns" link set "p$i" master br0 up
    ip -n "$ns" link set lo up
    ip -n "$ns" addr add "$addr/24" dev eth0
    ip -n "$ns" link set eth0 up
    i=$((i + 1))
done

# The server: glusterd with its state, logs and sockets in directories of
# this run (a mount namespace of its own hides them from the machine's).
mkdir -p "$work/srv/lib" "$work/srv/log" "$work/srv/run" "$work/bricks"
[ -d /var/lib/glusterd/groups ] && cp -a /var/lib/glusterd/groups "$work/srv/lib/"
cat >"$work/srv/start.sh" <<EOS
#!/bin/sh
mount --bind "$work/srv/lib" /var/lib/glusterd &&
mount --bind "$work/srv/log" /var/log/glusterfs &&
mount -t tmpfs tmpfs /run && mkdir -p /run/gluster /run/lock || exit 1
exec glusterd -N --log-file="$work/srv/log/glusterd.log"
EOS
chmod +x "$work/srv/start.sh"
mkdir -p /var/lib/glusterd /var/log/glusterfs
ip netns exec "$server_ns" unshare -m --propagation private "$work/srv/start.sh" \
    >"$work/srv/log/glusterd.out" 2>&1 &
glusterd_pid=$!
# The gluster command inside the server's namespaces.
gl() { nsenter -t "$glusterd_pid" -m -n gluster --mode=script "$@"; }
for _ in $(seq 100); do
    gl volume list >/dev/null 2>&1 && break
    sleep 0.2
done
gl volume list >/dev/null 2>&1 || fail "glusterd did not start: $(tail -5 "$work/srv/log/glusterd.log")"
# defaults: as installed; tuned and cutoff: as the README says (the cut-off
# test gets a volume of its own).
for vol in defaults tuned cutoff; do
    gl volume create "$tag-$vol" "$server_ip:$work/bricks/$vol" force >/dev/null ||
        fail "volume create $vol"
done
# The README's settings (docs/several-hosts.md), word for word: three
# caches off, and a client that is gone given up within seconds (by the
# server: keepalive and TCP user timeout; by the client: ping timeout).
documented_settings=(
    "performance.open-behind off" "performance.quick-read off" "performance.stat-prefetch off"
    "network.ping-timeout 5" "server.tcp-user-timeout 5" "server.keepalive-time 2"
    "server.keepalive-interval 1" "server.keepalive-count 3")
for vol in tuned cutoff; do
    for setting in "${documented_settings[@]}"; do
        gl volume set "$tag-$vol" $setting >/dev/null || fail "volume set $setting"
    done
done
for vol in defaults tuned cutoff; do
    gl volume start "$tag-$vol" >/dev/null || fail "volume start $vol"
done
log "server up: volumes $tag-defaults, $tag-tuned and $tag-cutoff"

# What a host does, in its own network and mount namespace: mount a volume
# (the mount lives and dies with the namespace), do one step, unmount.
#   host.sh VOLUME MOUNT_OPTIONS STEP [ARGS]
#   steps: world; doors HOST; nodes FIRST_PLAYER SECONDS JOURNAL_DIR COUNT; check JOURNALS...;
#   doorworld DIR; hold DIR HELD GO; calls DIR COUNT OUT; size FILE (DIR, FILE in the volume);
#   callsworld NODES; callers FIRST_NODE SECONDS JOURNAL_DIR COUNT; callscheck JOURNALS...;
#   doorcall DIR NODE; windowcall DIR NODE FIFO_DIR; owners DIR
cat >"$work/host.sh" <<EOS
#!/bin/bash
set -u
vol=\$1 options=\$2 step=\$3
shift 3
mnt=\$(mktemp -d "$work/mnt.XXXXXX")
if [ "\$options" = defaults ]; then
    mount -t glusterfs -o log-file=/dev/null "$server_ip:/\$vol" "\$mnt" || exit 90
else
    # The client itself: Debian's mount helper (10.3) passes
    # fopen-keep-cache=off on as "--fopen-keep-cache==off", which it refuses.
    glusterfs --volfile-server=$server_ip --volfile-id="\$vol" --log-file=/dev/null \\
        \$options "\$mnt" || exit 90
fi
for _ in \$(seq 100); do mountpoint -q "\$mnt" && break; sleep 0.1; done
mountpoint -q "\$mnt" || exit 90
status=0
case "\$step" in
    world)
        mkdir -p "\$mnt/game" && "$build/spy_host_visits" world "\$mnt/game" || status=91 ;;
    doors)
        # One visit of the door without and one with ZEVUR_SHARED_FS.
        dir="\$mnt/door-\$1"
        mkdir -p "\$dir" && cd "\$dir" && "$build/zevur-world" . --port 1 >/dev/null || exit 92
        for setting in "" several-hosts; do
            printf Q | ZEVUR_SHARED_FS=\$setting ZEVUR_COM1=stdio ZEVUR_CONSOLE=none \\
                ZEVUR_SCREEN_DUMP="$work/door-\$1-\${setting:-unset}.screen" \\
                timeout 60 "$build/zevur" /N1 >/dev/null 2>&1 || status=93
            cp ZEVUR.LOG "$work/door-\$1-\${setting:-unset}.log"
            rm -f ZEVUR.LOG
        done
        cd / ;;
    nodes)
        first=\$1 seconds=\$2 journals=\$3 count=\$4
        pids=()
        for n in \$(seq 1 "\$count"); do
            player=\$(( first + n - 1 ))
            "$build/spy_host_visits" visits "\$mnt/game" "\$player" "\$seconds" \\
                "\$journals/node-\$player.txt" "\$journals/STOP" &
            pids+=(\$!)
        done
        for pid in "\${pids[@]}"; do wait "\$pid" || status=1; done ;;
    check)
        "$build/spy_host_visits" check "\$mnt/game" "\$@" || status=1 ;;
    doorworld)
        # A world for doors of its own: node 1 and node 2, COM1.
        rm -rf "\$mnt/\$1" && mkdir -p "\$mnt/\$1" &&
            "$build/zevur-world" "\$mnt/\$1" --port 1 >/dev/null &&
            "$build/zevur-world" "\$mnt/\$1" --add-node 2 --player 1 --port 1 >/dev/null ||
            status=92 ;;
    hold)
        "$build/spy_host_visits" hold "\$mnt/\$1" "\$2" "\$3" || status=1 ;;
    calls)
        # COUNT door calls on node 2, one after the other, each timed:
        # "call N exit CODE seconds S" lines in OUT.
        cd "\$mnt/\$1" || exit 92
        for n in \$(seq 1 "\$2"); do
            start=\$(date +%s%N)
            printf Q | ZEVUR_SHARED_FS=several-hosts ZEVUR_COM1=stdio ZEVUR_CONSOLE=none \\
                timeout 120 "$build/zevur" /N2 >/dev/null 2>&1
            code=\$?
            echo "call \$n exit \$code seconds \$(( (\$(date +%s%N) - start) / 1000000 ))e-3" >>"\$3"
        done
        cd / ;;
    size)
        stat -c %s "\$mnt/\$1" 2>/dev/null || echo 0 ;;
    callsworld)
        "$here/door_calls.py" world "$build/zevur-world" "\$mnt/calls" "\$1" || status=91 ;;
    callers)
        "$here/door_calls.py" calls "$build/zevur" "\$mnt/calls" "\$1" "\$4" "\$2" "\$3" \
            "\$3/STOP" || status=1 ;;
    callscheck)
        "$here/door_calls.py" check "\$mnt/calls" "\$@" || status=1 ;;
    doorcall)
        "$here/door_calls.py" call "$build/zevur" "\$mnt/\$1" "\$2" || status=1 ;;
    windowcall)
        # The door's lock dropped just before its holder record goes in, the
        # door held there until the test says go (tests/support/lock_window_shim.c).
        LD_PRELOAD="$build/lock_window_shim.so" LOCK_WINDOW_AT=record LOCK_WINDOW_DIR="\$3" \
            "$here/door_calls.py" call "$build/zevur" "\$mnt/\$1" "\$2" || status=1 ;;
    owners)
        "$here/door_calls.py" owners "\$mnt/\$1" ;;
esac
umount "\$mnt" || umount -l "\$mnt"
rmdir "\$mnt" 2>/dev/null
exit \$status
EOS
chmod +x "$work/host.sh"
# Runs host.sh on host h; a step still running after host_limit seconds
# (300 unless set) is killed (exit 137).
on_host() {
    local h=$1
    shift
    timeout -s KILL "${host_limit:-300}" ip netns exec "${host_ns[$((h - 1))]}" \
        unshare -m --propagation private "$work/host.sh" "$@"
}

# `on_host H VOL OPTIONS COMMAND FIRST SECS JOURNALS NODES` on every host at
# once, FIRST the host's first node, each host bounded by LIMIT seconds.
# Returns 0 when every host's run ended well, 1 when one failed, 2 when one
# was still running at its limit (killed: stuck in the file system).
on_all_hosts() {
    local limit=$1 vol=$2 options=$3 command=$4 secs=$5 journals=$6
    local pids=() h pid code status=0
    for h in $(seq 1 $hosts); do
        host_limit=$limit on_host "$h" "$vol" "$options" \
            "$command" $(((h - 1) * nodes + 1)) "$secs" "$journals" "$nodes" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid"
        code=$?
        if [ "$code" -eq 137 ]; then
            status=2
        elif [ "$code" -ne 0 ] && [ "$status" -eq 0 ]; then
            status=1
        fi
    done
    return $status
}

# One run: the world, then nodes on every host at once, then the check.
# Prints the check's figures; returns 0 when nothing was lost or stale, 1
# when something was, 2 when the nodes did not end in time (a node stuck in
# the file system: the processes are killed at the end).
run_nodes() {
    local label=$1 vol=$2 options=$3 secs=$4
    local journals="$work/journals-$label"
    mkdir -p "$journals"
    on_host 1 "$vol" "$options" world || fail "$label: the world was not written"
    local start=$SECONDS nodes_ok=0
    on_all_hosts $((secs + 60)) "$vol" "$options" nodes "$secs" "$journals"
    nodes_ok=$?
    local took=$((SECONDS - start))
    if [ "$nodes_ok" -eq 2 ]; then
        log "$label: $hosts hosts x $nodes nodes: nodes still running $((secs + 60)) s after the start, stuck in the file system:"
        grep -c '^m ' "$journals"/node-*.txt | sed "s/^/[gluster test]   visits of /" | head -$((hosts * nodes))
        return 2
    fi
    local check_ok=0
    on_host 1 "$vol" "$options" check "$journals"/node-*.txt >"$work/check-$label.txt" ||
        check_ok=1
    log "$label: $hosts hosts x $nodes nodes, ${took} s: $(tail -1 "$work/check-$label.txt")"
    grep '^fault' "$work/check-$label.txt" | head -5 | sed "s/^/[gluster test] $label: /"
    [ "$nodes_ok" -eq 0 ] && [ "$check_ok" -eq 0 ]
}

# Whole door calls: the built door on every host at once, each node a
# caller who calls again and again (tests/sharedfs/door_calls.py); then
# every spy record must be as its caller left it, exactly once, and every
# message a whole entry. Returns 0 when so, 1 when not, 2 when the callers
# did not end in time.
run_calls() {
    local vol=$1 options=$2 secs=$3
    local journals="$work/journals-calls"
    mkdir -p "$journals"
    on_host 1 "$vol" "$options" callsworld $((hosts * nodes)) || fail "calls: the world was not written"
    local start=$SECONDS calls_ok=0
    on_all_hosts $((secs + 180)) "$vol" "$options" callers "$secs" "$journals"
    calls_ok=$?
    local took=$((SECONDS - start))
    if [ "$calls_ok" -eq 2 ]; then
        log "door calls: $hosts hosts x $nodes nodes: callers still running $((secs + 180)) s after the start"
        return 2
    fi
    local check_ok=0
    on_host 1 "$vol" "$options" callscheck "$journals"/node-*.txt >"$work/check-calls.txt" ||
        check_ok=1
    log "door calls: $hosts hosts x $nodes nodes, ${took} s: $(tail -1 "$work/check-calls.txt")"
    grep '^fault' "$work/check-calls.txt" | head -5 | sed "s/^/[gluster test] door calls: /"
    awk '$1 == "call" { print $4 }' "$journals"/node-*.txt | sort -n |
        awk 'function at(q, i) { i = int(NR * q) + 1; if (i > NR) i = NR; return 1000 * t[i] }
             { t[NR] = $1 }
             END { if (NR) printf "door calls: %d calls, each p50 %.0f ms, p99 %.0f ms, max %.0f ms\n", NR, at(0.5), at(0.99), at(1) }' |
        sed "s/^/[gluster test] /"
    [ "$calls_ok" -eq 0 ] && [ "$check_ok" -eq 0 ]
}

failed=0
tuned_options="--fopen-keep-cache=off"
default_options=defaults

# The door on GlusterFS: named in the call log, one warning without the
# setting, none with ZEVUR_SHARED_FS=several-hosts.
for h in $(seq 1 $hosts); do
    on_host "$h" "$tag-tuned" "$tuned_options" doors "$h" || fail "host $h: the door's visit failed"
    unset_log="$work/door-$h-unset.log"
    set_log="$work/door-$h-several-hosts.log"
    if [ "$(grep -c '\] game directory on fuse.glusterfs (network or cluster)$' "$unset_log")" != 1 ] ||
        [ "$(grep -c 'Warning: the game directory is on fuse.glusterfs' "$unset_log")" != 1 ] ||
        [ "$(grep -c 'Warning: the game directory is on fuse.glusterfs' "$work/door-$h-unset.screen")" != 1 ] ||
        ! grep -q 'game directory on fuse.glusterfs (network or cluster), ZEVUR_SHARED_FS=several-hosts$' "$set_log" ||
        grep -q Warning "$set_log"; then
        echo "FAIL: host $h: the door on GlusterFS did not log its file system and warn once:"
        cat "$unset_log" "$set_log"
        failed=1
    fi
done
[ "$failed" -eq 0 ] && log "the door on fuse.glusterfs: logged, one warning; none with ZEVUR_SHARED_FS=several-hosts"

run_nodes defaults "$tag-defaults" "$default_options" "$default_seconds"
case $? in
    0) echo "FAIL: on GlusterFS's default options the run found no lost or stale update: the check cannot fail"
       failed=1 ;;
    1) log "defaults: lost or stale updates found, as expected" ;;
    *) echo "FAIL: on GlusterFS's default options the nodes got stuck"
       failed=1 ;;
esac
run_nodes tuned "$tag-tuned" "$tuned_options" "$seconds"
case $? in
    0) log "documented settings: every record and every message exactly once" ;;
    1) echo "FAIL: on the documented settings updates were lost, duplicated or stale"
       failed=1 ;;
    *) echo "FAIL: on the documented settings the nodes got stuck in the file system"
       failed=1 ;;
esac
run_calls "$tag-tuned" "$tuned_options" "$seconds"
case $? in
    0) log "door calls on the documented settings: every spy record as its caller left it, exactly once; every call exit 0" ;;
    1) echo "FAIL: door calls on the documented settings: a call failed, or records were lost, duplicated or stale"
       failed=1 ;;
    *) echo "FAIL: door calls on the documented settings: the callers got stuck"
       failed=1 ;;
esac
# A host cut off from the network while one of its nodes holds the lock,
# its link down or its packets dropped (both ways): the servers give the
# lock up within seconds, and the door calls of another host, which come in
# meanwhile, wait through it and run (no run-time error 110); when the host
# is back, its node must not write as if it still held the lock (run-time
# error 37), and nothing of it is written.
cut_host_1() {
    case "$1" in
        link-down) ip -n "${host_ns[0]}" link set eth0 down ;;
        packet-drop)
            # A queue of no packets drops every packet that leaves the host and
            # every one the bridge sends it.
            ip netns exec "${host_ns[0]}" tc qdisc add dev eth0 root pfifo limit 0 &&
                ip netns exec "$bridge_ns" tc qdisc add dev p1 root pfifo limit 0 ;;
    esac
}
mend_host_1() {
    case "$1" in
        link-down) ip -n "${host_ns[0]}" link set eth0 up ;;
        packet-drop)
            ip netns exec "${host_ns[0]}" tc qdisc del dev eth0 root
            ip netns exec "$bridge_ns" tc qdisc del dev p1 root ;;
    esac
}
cutoff() {
    local form=$1 cut="$work/cutoff-$1" dir="door-$1"
    mkdir -p "$cut"
    on_host 1 "$tag-cutoff" "$tuned_options" doorworld "$dir" || fail "cutoff $form: no world"
    on_host 1 "$tag-cutoff" "$tuned_options" hold "$dir" "$cut/HELD" "$cut/GO" >"$cut/hold.txt" 2>&1 &
    local hold_job=$!
    for _ in $(seq 300); do [ -s "$cut/HELD" ] && break; sleep 0.1; done
    [ -s "$cut/HELD" ] || fail "cutoff $form: the node on host 1 did not take the lock"
    local hold_pid
    hold_pid=$(head -1 "$cut/HELD")
    cut_host_1 "$form" || fail "cutoff $form: the host was not cut off"
    host_limit=200 on_host 2 "$tag-cutoff" "$tuned_options" calls "$dir" 3 "$cut/calls.txt"
    local before
    before=$(on_host 2 "$tag-cutoff" "$tuned_options" size "$dir/MSGSTACK.KR")
    mend_host_1 "$form"
    local back=""
    for _ in $(seq 900); do
        if nsenter -t "$hold_pid" -m -n --wd cat PLANETS.KR >/dev/null 2>&1; then back=1; break; fi
        sleep 0.1
    done
    touch "$cut/GO"
    wait "$hold_job"
    local hold_status=$?
    local after
    after=$(on_host 2 "$tag-cutoff" "$tuned_options" size "$dir/MSGSTACK.KR")
    local waited
    waited=$(awk 'NR == 1 { print $6 + 0 }' "$cut/calls.txt" 2>/dev/null)
    if [ "$(grep -c ' exit 0 ' "$cut/calls.txt" 2>/dev/null)" != 3 ]; then
        echo "FAIL: cutoff $form: the door calls of host 2 during the cut did not all run:"
        cat "$cut/calls.txt"
        failed=1
    elif [ -z "$back" ]; then
        echo "FAIL: cutoff $form: host 1 did not reach the volume again"
        failed=1
    elif [ "$hold_status" -ne 0 ] || [ "$before" != "$after" ]; then
        echo "FAIL: cutoff $form: the node of host 1 that held the lock: $(cat "$cut/hold.txt"); MSGSTACK.KR $before bytes before, $after after"
        failed=1
    else
        log "cutoff ($form): host 2's first door call waited ${waited} s for the lock and ran, its 3 calls all exit 0; host 1, back: $(cat "$cut/hold.txt"); MSGSTACK.KR unchanged"
    fi
}
cutoff link-down
cutoff packet-drop

# The window from the lock's grant to the door's first check, widened: a
# door call on host 1 loses its lock just before its holder record goes in
# (as a cut there would make it) and waits while a door call on host 2
# takes the lock, hires and lets go; then host 1's door must refuse with
# run-time error 37 and write nothing (no spy of its caller's).
window() {
    local win="$work/window" dir="door-window"
    if [ ! -f "$build/lock_window_shim.so" ]; then
        log "window: skipped, $build/lock_window_shim.so is not built"
        return
    fi
    mkdir -p "$win" && mkfifo "$win/PAUSED" "$win/GO" || fail "window: no fifos"
    exec 7<>"$win/PAUSED" 8<>"$win/GO"
    on_host 1 "$tag-cutoff" "$tuned_options" doorworld "$dir" || fail "window: no world"
    host_limit=180 on_host 1 "$tag-cutoff" "$tuned_options" windowcall "$dir" 1 "$win" \
        >"$win/door.txt" 2>&1 &
    local job=$! got="" owners=""
    read -r -n1 -t 120 got <&7
    if [ "$got" = p ]; then
        host_limit=120 on_host 2 "$tag-cutoff" "$tuned_options" doorcall "$dir" 2 >"$win/other.txt" 2>&1
    fi
    printf g >&8
    wait "$job"
    exec 7<&- 8<&-
    owners=$(on_host 2 "$tag-cutoff" "$tuned_options" owners "$dir")
    if [ "$got" != p ]; then
        echo "FAIL: window: the door on host 1 never reached its holder record: $(cat "$win/door.txt")"
        failed=1
    elif ! grep -q '^exit 0$' "$win/other.txt" || ! grep -q 'exit code 37: Runtime error 37' "$win/door.txt" ||
        [ "$owners" != 1 ]; then
        echo "FAIL: window: host 2's call: $(cat "$win/other.txt"); host 1's: $(cat "$win/door.txt"); spies of players: $owners"
        failed=1
    else
        log "window: host 1's door, its lock lost before its holder record while host 2's door hired: refused with run-time error 37, no spy of its caller's (spies of players: $owners)"
    fi
}
window

# The cost of a visit: one node alone on the volume as documented, and the
# same node on this machine's local disk (player 90 played in no run before).
mkdir -p "$work/cost-volume" "$work/cost-local/game"
on_host 1 "$tag-tuned" "$tuned_options" nodes 90 "$cost_seconds" "$work/cost-volume" 1 ||
    { echo "FAIL: the lone node on the volume"; failed=1; }
"$build/spy_host_visits" world "$work/cost-local/game"
"$build/spy_host_visits" visits "$work/cost-local/game" 90 "$cost_seconds" \
    "$work/cost-local/node-90.txt" "$work/cost-local/STOP" ||
    { echo "FAIL: the lone node on the local disk"; failed=1; }
per_visit() { awk -v s="$cost_seconds" '/^end visits/ { printf "%.1f ms", 1000 * s / $3 }' "$1"; }
log "cost of a visit, one node alone: $(per_visit "$work/cost-volume/node-90.txt") on GlusterFS as documented, $(per_visit "$work/cost-local/node-90.txt") on the local disk ($(df --output=fstype "$work" | tail -1))"

[ "$failed" -eq 0 ] && log "passed"
exit "$failed"
