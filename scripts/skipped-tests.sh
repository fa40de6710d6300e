#!/usr/bin/env bash
# Lists every test the last CTest run of a build folder skipped, by name, with
# its reason: each test CTest counted as skipped (its own list in CTest's
# printed output, "The following tests did not run"; a GoogleTest skip's
# message in the test's output is its reason), and each test that node's test
# runner skipped inside a phone page's file ("﹣ name (time) # reason").
# Usage: skipped-tests.sh <build folder> <file with CTest's printed output>
set -euo pipefail
log="$1/Testing/Temporary/LastTest.log"
printed="$2"
[ -f "$log" ] || exit 0
skipped=$(sed -n 's/^[[:space:]]*[0-9][0-9]* - \(.*\) (Skipped)$/\1/p' "$printed" 2>/dev/null || true)
SKIPPED="$skipped" awk -v mark="﹣" '
    BEGIN { n = split(ENVIRON["SKIPPED"], list, "\n"); for (i = 1; i <= n; ++i) if (list[i] != "") wanted[list[i]] = 1 }
    /^"[^"]*" start time:/ { name = $0; sub(/^"/, "", name); sub(/" start time:.*/, "", name); reason = ""; taking = 0 }
    /^Output:$/ { inside = 1; getline; next }
    /^<end of output>$/ {
        inside = 0
        if (name in wanted) {
            printf "   %s: %s\n", name, reason == "" ? "(no reason printed)" : reason
            delete wanted[name]
        }
        next
    }
    !inside { next }
    # GoogleTest: "file:line: Skipped", the message, then a blank line or the summary line.
    / Skipped$/ && /:[0-9]+: Skipped$/ { taking = 1; next }
    taking && (/^[[:space:]]*$/ || /^\[  SKIPPED \]/) { taking = 0; next }
    taking { reason = reason == "" ? $0 : reason " / " $0; next }
    # node --test --test-reporter=spec: a skipped test inside a file that passed.
    {
        line = $0
        sub(/^[[:space:]]*/, "", line)
        if (substr(line, 1, length(mark) + 1) != mark " ")
            next
        line = substr(line, length(mark) + 2)
        why = line; sub(/.* # /, "", why)
        sub(/ \([0-9.]+m?s\) # .*$/, "", line)
        printf "   %s > %s: %s\n", name, line, why
    }
    END { for (left in wanted) printf "   %s: (its output is not in the log)\n", left }
' "$log"
