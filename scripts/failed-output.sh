#!/usr/bin/env bash
# Prints why every test that did not pass in the last CTest run of a build
# folder failed: the first lines of its output without the test runners'
# boilerplate, so that a log read from its end still shows it.
# Usage: failed-output.sh <build folder> [lines per test]
set -euo pipefail
log="$1/Testing/Temporary/LastTest.log"
lines=${2:-40}
[ -f "$log" ] || exit 0
awk -v keep="$lines" '
    /^"[^"]*" start time:/ { name = $0; sub(/^"/, "", name); sub(/" start time:.*/, "", name) }
    /^Output:$/ { inside = 1; n = 0; getline; next }
    /^<end of output>$/ { inside = 0; next }
    inside {
        if ($0 ~ /^\[ *(=+|-+|PASSED|FAILED|RUN|OK|SKIPPED) *\]/ || $0 ~ /^Note: Google Test filter/ || $0 ~ /^ *[0-9]+ FAILED TESTS?$/ || $0 ~ /^[[:space:]]*$/ || $0 ~ /^[[:space:]]*(\xe2\x9c\x94|\xe2\x84\xb9)/)
            next
        out[n++] = $0
        next
    }
    /^Test (Failed|Passed|Not Run)/ || /^Test Failed/ {
        if ($0 !~ /^Test Passed/ && $0 !~ /Disabled|Skipped/) {
            printf "==== %s: %s\n", name, $0
            for (i = 0; i < n && i < keep; ++i) print "    " out[i]
        }
    }
' "$log"
