#!/usr/bin/env bash
# Installs what is missing (with the peer plug-ins the benchmarks compare
# against), builds in Release, and runs every benchmark. Benchmarks of the
# console's components need a display: a private virtual display with a
# window manager runs for them (as in scripts/test.sh) and stops after.
# Extra arguments go to every benchmark (e.g. --benchmark_repetitions=5).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELK_BENCH_BUILD_DIR:-$root/build/bench}
"$root/scripts/deps.sh" --bench
VELK_BUILD_DIR=$build VELK_BUILD_TYPE=Release "$root/scripts/build.sh" -DVELK_BUILD_TESTS=ON

run_dir=$(mktemp -d /tmp/velk-bench-run-XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$run_dir"
}
trap cleanup EXIT

display_num=$(( 500 + RANDOM % 400 ))
while [ -e "/tmp/.X${display_num}-lock" ]; do display_num=$((display_num + 1)); done
Xvfb ":$display_num" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$run_dir/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display_num"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start"; cat "$run_dir/xvfb.log"; exit 1; }
HOME="$run_dir" openbox --sm-disable >"$run_dir/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done

# The benchmarks' own files (sessions, settings) stay out of the user's home.
export HOME="$run_dir"
status=0
for exe in $(find "$build/bench" -type f -executable -name '*_bench' | sort); do
    echo "== $(basename "$exe")"
    "$exe" "$@" || status=$?
done
exit $status
