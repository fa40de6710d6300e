#!/usr/bin/env bash
# Installs what is missing, builds the program and its tests (the benchmarks
# are scripts/bench.sh's), starts the services the tests use (virtual
# displays with a window manager, JACK servers on the dummy backend), runs
# every test with CTest, and stops the services again.
# Builds the fuzz targets before the tests and runs each on its kept corpus
# for a bounded time after them (scripts/fuzz.sh); with extra arguments only
# when they name "fuzz".
# Extra arguments go to ctest (e.g. -R engine).
set -euo pipefail
# A program the tests kill (the real program at a test's end, a test at its
# time-out) leaves its windows' X shared-memory images behind, never freed
# until the machine restarts: some 70 segments, 450 MB, a run, and repeated
# runs ran the machine out of memory. Where the machine allows it, the run
# has an IPC namespace of its own, which takes them with it at its end.
if [ -z "${VELK_TEST_OWN_IPC:-}" ] && unshare -i true 2>/dev/null; then
    export VELK_TEST_OWN_IPC=1
    exec unshare -i bash "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELK_BUILD_DIR:-$root/build/main}
export VELK_BUILD_DIR=$build

# How long each stage took, printed at the end.
timings=()
stage_start=$SECONDS
stage_done() { timings+=("$1: $((SECONDS - stage_start)) s"); stage_start=$SECONDS; }

"$root/scripts/deps.sh" --test
"$root/scripts/build.sh" -DVELK_BUILD_BENCHMARKS=OFF
stage_done build
# The fuzz targets are built before the tests, not beside them: on two cores
# a compile beside the tests, even at idle priority, slowed the browser tests
# by more than the build itself takes. A failed fuzz build fails the run at
# the end; the tests still run.
run_fuzz=0
fuzz_status=0
if [ $# -eq 0 ] || [[ "$*" == *fuzz* ]]; then
    run_fuzz=1
    VELK_FUZZ_STAGE=build "$root/scripts/fuzz.sh" || fuzz_status=$?
    stage_done "fuzz build"
fi
# The phone page's browser harness (npm packages, only when missing or stale).
"$root/tests/phone/npm-ready.sh"

# A private run folder and a virtual display with a window manager,
# both gone on exit.
. "$root/scripts/virtual-display.sh"

# Real JACK servers, private to this run: 48 in, 48 out, 48 kHz, 512 frames.
# JACK keeps at most 8 servers in its shared-memory registry and reclaims a
# dead server's entry only for the same name: with no server running, a
# registry left by killed runs is cleared; otherwise a name of a small pool
# that no live server holds is taken, so a stale entry of that name is reused.
if ! pgrep -x jackd >/dev/null 2>&1; then
    rm -rf /dev/shm/jack-shm-registry /dev/shm/jack_sem.* /dev/shm/jack-[0-9]* /dev/shm/jack_db* 2>/dev/null || true
fi
export JACK_NO_AUDIO_RESERVATION=1
# Clients must never try to start a server of their own.
export JACK_NO_START_SERVER=1
# JACK names a client's socket in /dev/shm after the client alone, whatever
# the server: each lane's server runs in a mount namespace with a /dev/shm of
# its own, which the lane's tests join (tests/support/TestLane.h), so two
# lanes' consoles of one name never take each other's socket. Only root can;
# elsewhere the lanes share /dev/shm and such an open can fail, rarely.
# Where it can, a lane also gets a network of its own (loopback only) and a
# /var/tmp of its own: the remote port 47820 and other fixed ports, and the
# real program's single-instance lock, then no longer meet across lanes, and
# the lane tests drop the CTest locks that make them take turns for those
# (VELK_LANES_PRIVATE, read by tests/support's velk_test_locks).
lane_namespaces=0
if unshare -m --propagation private true 2>/dev/null; then lane_namespaces=1; fi
if [ "$lane_namespaces" = 1 ] && command -v ip >/dev/null 2>&1 &&
    unshare -mn --propagation private sh -c 'ip link set lo up && mount -t tmpfs tmpfs /var/tmp' 2>/dev/null; then
    lane_namespaces=2
    export VELK_LANES_PRIVATE=1
else
    unset VELK_LANES_PRIVATE
fi

# start_jack_server [lane]: one more server; for a lane, where the machine
# allows it, "velk-lane-<lane>" in a namespace of its own, else one of a pool
# of names that no live server holds. Its name in started_jack, its log in
# started_jack_log, its mount namespace (or nothing) in started_jack_ns, its
# network namespace (or nothing) in started_jack_net.
start_jack_server() {
    local names=() name pid up log enter=() private=0
    if [ -n "${1:-}" ] && [ "$lane_namespaces" != 0 ]; then
        private=1
        names=("velk-lane-$1")
    else
        for n in $(seq 1 8); do names+=("velk-test-$n"); done
    fi
    started_jack=""
    started_jack_ns=""
    started_jack_net=""
    for name in "${names[@]}"; do
        [ "$private" = 0 ] && pgrep -f "jackd -n $name " >/dev/null 2>&1 && continue
        log="$run_dir/$name.log"
        # A generous client time-out: a loaded test machine must not get
        # clients thrown out of the server mid-test.
        local cmd=(jackd -n "$name" --no-realtime -t 10000 -d dummy -r 48000 -p 512 -C 48 -P 48)
        if [ "$private" = 1 ]; then
            # unshare and sh exec in place: the pid is the server's.
            if [ "$lane_namespaces" = 2 ]; then
                unshare -mn --propagation private sh -c 'ip link set lo up && mount -t tmpfs tmpfs /dev/shm &&
                    mount -t tmpfs tmpfs /var/tmp && exec "$@"' sh "${cmd[@]}" >"$log" 2>&1 &
            else
                unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs /dev/shm && exec "$@"' sh "${cmd[@]}" >"$log" 2>&1 &
            fi
            pid=$!
            enter=(nsenter -t "$pid" -m)
        else
            "${cmd[@]}" >"$log" 2>&1 &
            pid=$!
        fi
        # jack_wait can wait for ever on a server that never came up: bound
        # it, and give up on this name as soon as its jackd has exited.
        up=0
        for _ in $(seq 10); do
            kill -0 "$pid" 2>/dev/null || break
            if JACK_DEFAULT_SERVER="$name" timeout 6 "${enter[@]}" jack_wait -w -t 2 >/dev/null 2>&1; then up=1; break; fi
        done
        if [ "$up" = 1 ] && kill -0 "$pid" 2>/dev/null; then
            pids+=("$pid")
            started_jack=$name
            started_jack_log=$log
            [ "$private" = 0 ] || started_jack_ns=/proc/$pid/ns/mnt
            [ "$private" = 0 ] || [ "$lane_namespaces" != 2 ] || started_jack_net=/proc/$pid/ns/net
            return 0
        fi
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    echo "JACK did not start"; cat "$run_dir"/velk-*.log; exit 1
}

# Console lanes: tests that show windows or open the JACK server each get a
# lane, a display and a server of their own, so several of them run at once
# without seeing each other's windows or crowding one server
# (tests/support/TestLane.h). The other tests keep the display above, where
# a plug-in editor one of them opens cannot cover a lane's windows, and a
# server of their own.
start_jack_server
export JACK_DEFAULT_SERVER="$started_jack"
jack_logs=("$started_jack_log:jack-others.log")
# The tests wait on their displays, servers and timers more than they
# compute: on two cores, four at a time kept 1.3 cores busy and took 419 s,
# two at a time 602 s. Where the lanes are private, every test may have one;
# elsewhere two, as JACK's registry in the shared /dev/shm holds eight servers.
test_jobs=${VELK_TEST_JOBS:-$(($(nproc) + 2))}
if [ "$lane_namespaces" = 2 ]; then lanes=${VELK_TEST_LANES:-$test_jobs}; else lanes=${VELK_TEST_LANES:-2}; fi
[ "$lanes" -ge 1 ] 2>/dev/null || lanes=1
lane_spec=""
for lane in $(seq 0 $((lanes - 1))); do
    start_virtual_display
    export "VELK_LANE_${lane}_DISPLAY=$started_display"
    start_jack_server "$lane"
    export "VELK_LANE_${lane}_JACK=$started_jack"
    [ -z "$started_jack_ns" ] || export "VELK_LANE_${lane}_NAMESPACE=$started_jack_ns"
    [ -z "$started_jack_net" ] || export "VELK_LANE_${lane}_NETWORK=$started_jack_net"
    jack_logs+=("$started_jack_log:jack-lane-$lane.log")
    lane_spec+="${lane_spec:+,}{\"id\":\"$lane\",\"slots\":1}"
done
echo "{\"version\":{\"major\":1,\"minor\":0},\"local\":[{\"lanes\":[$lane_spec]}]}" >"$run_dir/lanes.json"

# CTest starts the longest tests first when it knows their times; a fresh
# build folder starts from the times kept with the tests.
costs=$build/Testing/Temporary/CTestCostData.txt
if [ ! -s "$costs" ] && [ -f "$root/tests/test-times.txt" ]; then
    mkdir -p "$(dirname "$costs")"
    cp "$root/tests/test-times.txt" "$costs"
fi

cd "$build"
status=0
# CTest's printed output is kept: its list of the tests that did not run
# names the skipped ones, listed with their reasons at the end of the run.
ctest --output-on-failure -j "$test_jobs" --resource-spec-file "$run_dir/lanes.json" "$@" 2>&1 |
    tee "$run_dir/ctest-first.out" || status=$?
skipped=$("$root/scripts/skipped-tests.sh" "$build" "$run_dir/ctest-first.out" || true)

# A test of real windows, clicks or timing can lose a race on a loaded
# machine. A few failures get one more run, two at a time; why each failed is
# printed at the very end either way, so that no flake goes unseen.
first_failures=""
again=""
failed_list=Testing/Temporary/LastTestsFailed.log
if [ $status -ne 0 ] && [ -s "$failed_list" ] && [ "$(wc -l <"$failed_list")" -le 10 ]; then
    first_failures=$("$root/scripts/failed-output.sh" "$build" 25)
    echo "== running the failed tests once more"
    status=0
    # By name: the numbers in the failed list are those of the first run's
    # selection, which another selection (an -E, a sanitizer build's missing
    # programs) numbers otherwise. A parameterised test's name ends in its
    # parameter's bytes ("  # GetParam() = ..."), which can differ from one
    # discovery to the next: the name before them is matched.
    failed_names=$(cut -d: -f2- "$failed_list" | sed 's/  # .*//; s/[][\\.*+?^$(){}|]/\\&/g' | paste -sd'|')
    again_selection=(-R "^($failed_names)(  # .*)?\$")
    if [ "$(ctest -N "${again_selection[@]}" | grep -c '^ *Test *#')" -ne "$(wc -l <"$failed_list")" ]; then
        echo "== the failed tests could not all be found again by name"
        status=1
    else
        ctest --output-on-failure -j 2 --resource-spec-file "$run_dir/lanes.json" --no-tests=error "${again_selection[@]}" 2>&1 |
            tee "$run_dir/ctest-again.out" || status=$?
        skipped+=$'\n'$("$root/scripts/skipped-tests.sh" "$build" "$run_dir/ctest-again.out" || true)
    fi
    [ $status -eq 0 ] || again=$("$root/scripts/failed-output.sh" "$build" 25)
elif [ $status -ne 0 ]; then
    again=$("$root/scripts/failed-output.sh" "$build" 25)
fi

# The servers' logs (xruns, clients that did not finish or could not open)
# stay in the build folder for a look after a failure.
for entry in "${jack_logs[@]}"; do
    cp "${entry%%:*}" "$build/Testing/Temporary/${entry##*:}" 2>/dev/null || true
done

stage_done tests
if [ "$run_fuzz" = 1 ]; then
    if [ "$fuzz_status" -eq 0 ]; then
        VELK_FUZZ_STAGE=run "$root/scripts/fuzz.sh" "$@" || status=$?
    else
        echo "== the fuzz build failed"
        status=$fuzz_status
    fi
    stage_done fuzz
fi

if [ -n "$first_failures" ]; then
    echo "== failed on the first run:"
    echo "$first_failures"
    [ -n "$again" ] || echo "== all of them passed when run again"
fi
if [ -n "$again" ]; then
    echo "== failed:"
    echo "$again"
fi

echo "== time taken"
printf '   %s\n' "${timings[@]}"

# Every skipped test, last, so that no skip passes unseen. A test skips only
# for what the machine lacks; under CI (CI=true) a skip for what the test
# command always sets up fails instead (tests/support/TestSkip.h).
skipped=$(printf '%s\n' "$skipped" | sed '/^$/d' | sort -u)
if [ -n "$skipped" ]; then
    echo "== skipped: $(printf '%s\n' "$skipped" | wc -l) (name: reason)"
    printf '%s\n' "$skipped"
else
    echo "== skipped: none"
fi
exit $status
