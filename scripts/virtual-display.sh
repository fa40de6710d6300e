# Sourced by scripts that run JUCE windows without a screen. Makes run_dir (a
# private folder) and the pids array, stops those processes and removes the
# folder on exit, starts Xvfb and openbox (JUCE windows need the window
# manager's atoms) and exports DISPLAY.
run_dir=$(mktemp -d /tmp/velk-run-XXXXXX)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$run_dir"
}
trap cleanup EXIT

display_num=$(( 90 + RANDOM % 400 ))
while [ -e "/tmp/.X${display_num}-lock" ]; do display_num=$((display_num + 1)); done
Xvfb ":$display_num" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$run_dir/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display_num"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start"; cat "$run_dir/xvfb.log"; exit 1; }
HOME="$run_dir" openbox --sm-disable >"$run_dir/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
