#!/usr/bin/env bash
# Times the engine's own callback while the console loads each plug-in type,
# opens the editors, every page, the save dialog and the remote page, and
# forks once: one line per step with the longest callback and the page
# faults and context switches of the audio threads meanwhile. Runs on a
# realtime JACK server of its own (jackd -R, dummy backend, 48 kHz, 512
# frames) and a private virtual display.
#   VELK_TRACE_PERF=1  also records with perf every fork and exec of the
#                      run with its call stack (forks.txt in VELK_TRACE_KEEP)
#   VELK_TRACE_KEEP=dir  keeps the run's logs there
#   VELK_TRACE_XSETTINGS=1  runs an XSETTINGS manager (xsettingsd) with the
#                      window scale and theme name a desktop session gives:
#                      then no JUCE copy forks gsettings or dconf to ask
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELK_BUILD_DIR:-$root/build/main}
tool="$build/tests/realtime/soak/velk_callback_trace"
[ -x "$tool" ] || { echo "missing $tool (cmake --build $build --target velk_callback_trace)"; exit 1; }

if [ "$(id -u)" = 0 ] && [ -z "${VELK_TRACE_PRIVATE:-}" ]; then
    exec unshare -mn env VELK_TRACE_PRIVATE=1 bash -c \
        'ip link set lo up && mount -t tmpfs tmpfs /var/tmp && exec "$0" "$@"' "$0" "$@"
fi

. "$root/scripts/virtual-display.sh"
if [ -n "${VELK_TRACE_XSETTINGS:-}" ]; then
    command -v xsettingsd >/dev/null || { echo "VELK_TRACE_XSETTINGS needs xsettingsd (apt-get install xsettingsd)"; exit 1; }
    printf 'Gdk/WindowScalingFactor 1\nNet/ThemeName "Adwaita"\n' >"$run_dir/xsettingsd.conf"
    xsettingsd -c "$run_dir/xsettingsd.conf" >"$run_dir/xsettingsd.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do xprop -root 2>/dev/null | grep -q . && xprop -selection _XSETTINGS_S0 >/dev/null 2>&1 && break; sleep 0.1; done
    sleep 0.5
fi
export HOME="$run_dir/home"
mkdir -p "$HOME"
server="velk-trace-$$"
export JACK_DEFAULT_SERVER="$server" JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
jackd -R -P 70 -n "$server" -t 10000 -d dummy -r 48000 -p 512 -C 48 -P 48 >"$run_dir/jack.log" 2>&1 &
pids+=($!)
timeout 20 jack_wait -w -s "$server" -t 15 >/dev/null || { echo "JACK did not start"; cat "$run_dir/jack.log"; exit 1; }

status=0
if [ -n "${VELK_TRACE_PERF:-}" ]; then
    # Who forks, from which code, and what it runs.
    perf record -q -g -e sched:sched_process_fork -e sched:sched_process_exec -o "$run_dir/perf.data" -- "$tool" || status=$?
    perf script -i "$run_dir/perf.data" >"$run_dir/forks.txt" 2>/dev/null || true
else
    "$tool" || status=$?
fi
if [ -n "${VELK_TRACE_KEEP:-}" ]; then
    mkdir -p "$VELK_TRACE_KEEP"
    cp -r "$run_dir"/. "$VELK_TRACE_KEEP"/
fi
exit $status
