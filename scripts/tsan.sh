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

# By default every test the sanitizer build compiled (it compiles only the
# threaded parts' tests), so that a new test of the engine or the racks (the
# mix sums, the plug-in slots) runs here without a list to keep up to date.
# The allocation tests need the counter that the sanitizer's heap replaces;
# the placeholders of test programs this build leaves out would fail.
if [ $# -eq 0 ]; then
    set -- -E 'Allocat|_NOT_BUILT$'
fi
repeat=${VELK_TSAN_REPEAT:-1}
exec "$root/scripts/test.sh" --repeat "until-fail:$repeat" "$@"
