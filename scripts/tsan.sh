#!/usr/bin/env bash
# Builds the ThreadSanitizer configuration (build/tsan) and runs the tests of
# the threaded parts under it, with the private JACK server and virtual display
# of scripts/test.sh. Any report fails the test (TSan's exit code).
#   VELK_TSAN_REPEAT=N   run each test up to N times, stopping at a failure
#   VELK_STOP_CYCLES=N   also run the STOP AUDIO stress with N cycles
# Extra arguments go to ctest instead of the default selection.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export VELK_SANITIZE=thread
export VELK_BUILD_DIR=${VELK_BUILD_DIR:-$root/build/tsan}
export TSAN_OPTIONS="${TSAN_OPTIONS:-} second_deadlock_stack=1 halt_on_error=0 suppressions=$root/scripts/tsan.supp"

if [ $# -eq 0 ]; then
    set -- -R '^(EngineDevice|RackProcessing|SignalPath|ConsoleTeardown|AudioTick|RackWorkers|DeviceSwap|PluginRacks|PluginBlock|SystemMidiLayer|VirtualMidiLayer|HeadAmpLease|HeadAmpOscBridge|Stagebox)' -E 'Allocat'
fi
repeat=${VELK_TSAN_REPEAT:-1}
exec "$root/scripts/test.sh" --repeat "until-fail:$repeat" "$@"
