#!/usr/bin/env bash
# Soak of the console under a realtime JACK server: does a heavy show drop
# blocks that the same server would not drop anyway?
#
#   1. Baseline: a realtime JACK server (jackd -R, dummy backend, 48 x 48,
#      48 kHz, 512 frames) with only jack_metro, under competing
#      normal-priority CPU load on every core, for VELK_SOAK_SECONDS.
#   2. Console: the same server and load, the real program resumed from a
#      heavy show (48 inputs fed with tones, every send on, 128 plug-ins:
#      VELK VANTOR with dynamic bands and VELK TORVIK), for VELK_SOAK_SECONDS.
#
# Xruns are counted by a passive JACK client in both runs. At the end the
# script prints both figures, the worst callback the engine measured itself
# (its own line at exit) and the engine's note on its rack workers.
#
# Settings (environment):
#   VELK_SOAK_SECONDS   length of each run, default 600
#   VELK_SOAK_PRIORITY  jackd -P, default 70
#   VELK_SOAK_LOAD      competing busy processes, default one per core
# Root, or a user with an rtprio limit (e.g. the audio group), gets realtime;
# without it the server runs without realtime and the script says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELK_BUILD_DIR:-$root/build/main}
seconds=${VELK_SOAK_SECONDS:-600}
priority=${VELK_SOAK_PRIORITY:-70}
load=${VELK_SOAK_LOAD:-$(nproc)}

# As root: a private /var/tmp (the console's single-instance lock) and a
# private loopback (the remote page's port), so a console running elsewhere
# on the machine neither blocks this one nor is disturbed by it.
if [ "$(id -u)" = 0 ] && [ -z "${VELK_SOAK_PRIVATE:-}" ]; then
    exec unshare -mn env VELK_SOAK_PRIVATE=1 bash -c \
        'ip link set lo up && mount -t tmpfs tmpfs /var/tmp && exec "$0" "$@"' "$0" "$@"
fi

"$root/scripts/deps.sh" --test
# Only what the soak runs, with the cache settings of scripts/build.sh.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${VELK_JOBS:-$(nproc)}" --target velk_console velk_soak_show velk_soak_tones velk_soak_xruns >/dev/null
program="$build/console/app/VELK KORVAN Native Preview"
tools="$build/tests/realtime/soak"

# A private run folder and a virtual display with a window manager.
. "$root/scripts/virtual-display.sh"
export HOME="$run_dir/home"
mkdir -p "$HOME"

server="velk-soak-$$"
export JACK_DEFAULT_SERVER="$server" JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1

jack_pid=""
start_jack() {
    jackd -R -P "$priority" -n "$server" -t 10000 -d dummy -r 48000 -p 512 -C 48 -P 48 >>"$run_dir/jack.log" 2>&1 &
    jack_pid=$!
    pids+=("$jack_pid")
    timeout 20 jack_wait -w -s "$server" -t 15 >/dev/null || { echo "JACK did not start"; cat "$run_dir/jack.log"; exit 1; }
}
stop_pid() {
    kill -"${2:-TERM}" "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# Competing load: busy processes at normal priority, one per core.
load_pids=()
for _ in $(seq "$load"); do
    bash -c 'while :; do :; done' &
    load_pids+=($!)
    pids+=($!)
done

start_jack
if ps -L -o cls=,rtprio= -p "$jack_pid" | grep -q "FF *$priority"; then
    server_rt="SCHED_FIFO $priority"
else
    server_rt="not realtime (the system refused; results say little)"
fi

# 1. Baseline: the metronome alone.
"$tools/velk_soak_xruns" >"$run_dir/baseline.txt" 2>&1 &
counter=$!
jack_metro -b 120 >/dev/null 2>&1 &
metro=$!
sleep "$seconds"
stop_pid "$metro"
stop_pid "$counter" INT
baseline=$(awk '/^xruns/ {print $2}' "$run_dir/baseline.txt")

# 2. The console with the heavy show.
"$tools/velk_soak_show" >"$run_dir/show.txt" 2>&1 || { echo "the show could not be written"; cat "$run_dir/show.txt"; exit 1; }
"$program" >"$run_dir/console.log" 2>&1 &
console=$!
pids+=("$console")

# Audio starts once the racks are rebuilt: then the console's ports appear.
for _ in $(seq 600); do
    jack_lsp 2>/dev/null | grep -q "^VELK KORVAN:in_48$" && break
    kill -0 "$console" 2>/dev/null || { echo "the console ended"; cat "$run_dir/console.log"; exit 1; }
    sleep 0.5
done
jack_lsp 2>/dev/null | grep -q "^VELK KORVAN:in_48$" || { echo "the console started no audio"; cat "$run_dir/console.log"; exit 1; }

"$tools/velk_soak_tones" >"$run_dir/tones.log" 2>&1 &
tones=$!
pids+=("$tones")
for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -q "^velk-soak-tones:out_48$" && break; sleep 0.1; done
for n in $(seq 48); do jack_connect "velk-soak-tones:out_$n" "VELK KORVAN:in_$n"; done
# Let the console take the connected inputs into its callback.
sleep 2

"$tools/velk_soak_xruns" >"$run_dir/console-xruns.txt" 2>&1 &
counter=$!
sleep "$seconds"
stop_pid "$counter" INT
console_xruns=$(awk '/^xruns/ {print $2}' "$run_dir/console-xruns.txt")

# SIGINT quits the program through its normal shutdown; the engine then
# prints its worst callback.
kill -INT "$console" 2>/dev/null || true
for _ in $(seq 60); do kill -0 "$console" 2>/dev/null || break; sleep 0.5; done
stop_pid "$console" KILL
stop_pid "$tones"
for pid in "${load_pids[@]}"; do stop_pid "$pid" KILL; done

echo "== soak: ${seconds} s each, jackd -R -P $priority ($server_rt), $load busy processes, $(nproc) cores"
echo "show: $(cat "$run_dir/show.txt")"
echo "baseline (jack_metro only): ${baseline:-?} xruns ($(grep -h "worst xrun" "$run_dir/baseline.txt" || true))"
echo "console with the show:      ${console_xruns:-?} xruns ($(grep -h "worst xrun" "$run_dir/console-xruns.txt" || true))"
grep -h "^VELK audio:" "$run_dir/console.log" || echo "the console printed no engine figures"
if [ -n "${VELK_SOAK_KEEP:-}" ]; then
    cp -r "$run_dir" "$VELK_SOAK_KEEP"
    echo "logs kept in $VELK_SOAK_KEEP"
fi
[ "${console_xruns:-1}" -le "${baseline:-0}" ]
