#!/usr/bin/env bash
# Builds the ThreadSanitizer configuration (build/tsan) and runs the tests of
# the threaded parts under it, with the private JACK server and virtual display
# of scripts/test.sh. Any report fails the run: the test's own (TSan's exit
# code), and one in a child process a test starts (the scan's children, the
# real program), whichever run of a test it came in.
#   VELK_TSAN_REPEAT=N   run each test up to N times, stopping at a failure
#   VELK_STOP_CYCLES=N   also run the STOP AUDIO stress with N cycles
# Extra arguments go to ctest instead of the default selection.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export VELK_SANITIZE=thread
export VELK_BUILD_DIR=${VELK_BUILD_DIR:-$root/build/tsan}

# Every process writes its reports to a file of its own here (name.pid), so
# that a report is seen even when the test passes when run again, or comes
# from a child process whose output no test reads.
reports=$VELK_BUILD_DIR/tsan-reports
rm -rf "$reports"
mkdir -p "$reports"
# handle_segv=0: a plug-in that crashes the scan's child must end it by the
# signal, as without the sanitizer (the scan reports "exited with code 139"),
# not by the sanitizer's own exit code.
# history_size=4: the earlier access of a race keeps its stack ("failed to
# restore the stack" otherwise, on a busy JACK thread): suppressions matched
# by that side (libpulse's) would miss it.
export TSAN_OPTIONS="${TSAN_OPTIONS:-} second_deadlock_stack=1 halt_on_error=0 handle_segv=0 history_size=4 suppressions=$root/scripts/tsan.supp log_path=$reports/report"

# By default every test the sanitizer build compiled (it compiles the tests of
# the threaded parts' folders, tests/CMakeLists.txt), so that a new test of
# those parts runs here without a list to keep up to date. Left out:
# - the allocation tests: they need the counter that the sanitizer's heap
#   replaces (the passive counter sees nothing);
# - the page-fault tests (MixState's delay lines, MixBufferArena's channels
#   after a fork): the sanitizer's shadow memory is shared with the child too
#   and takes copy-on-write faults of its own on every write of the thread,
#   so the count says nothing about the product here;
# - the placeholders of test programs this build leaves out, which would fail.
if [ $# -eq 0 ]; then
    set -- -E 'Allocat|PageFault|WithoutFaults|_NOT_BUILT$'
fi
repeat=${VELK_TSAN_REPEAT:-1}
status=0
"$root/scripts/test.sh" --repeat "until-fail:$repeat" "$@" || status=$?

# A crash a test provokes on purpose (the scan's crashing plug-in) leaves a
# report of the signal, no warning: only warnings count.
found=$(grep -l 'WARNING: ThreadSanitizer' "$reports"/* 2>/dev/null || true)
if [ -n "$found" ]; then
    echo "== ThreadSanitizer reports ($(echo "$found" | wc -l) processes):"
    for file in $found; do
        echo "==== $file"
        cat "$file"
    done
    [ $status -ne 0 ] || status=1
else
    echo "== no ThreadSanitizer report"
fi
exit $status
