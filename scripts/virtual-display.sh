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

# start_virtual_display: one more display with its window manager; its name
# (":N") in started_display.
start_virtual_display() {
    local num=$(( 90 + RANDOM % 400 ))
    while [ -e "/tmp/.X${num}-lock" ]; do num=$((num + 1)); done
    local log="$run_dir/xvfb-$num.log"
    # -r: no key auto-repeat. On a loaded machine a typed key can stay down
    # past the repeat delay and reach the window twice.
    Xvfb ":$num" -screen 0 1920x1080x24 -nolisten tcp -noreset -r >"$log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do DISPLAY=":$num" xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    DISPLAY=":$num" xdpyinfo >/dev/null 2>&1 || { echo "Xvfb did not start"; cat "$log"; exit 1; }
    mkdir -p "$run_dir/wm-$num"
    DISPLAY=":$num" HOME="$run_dir/wm-$num" openbox --sm-disable >"$run_dir/openbox-$num.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do DISPLAY=":$num" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
    started_display=":$num"
}

start_virtual_display
export DISPLAY=$started_display
