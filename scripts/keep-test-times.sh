#!/usr/bin/env bash
# Keeps the test times of the last full test run (build/main, or
# $VELK_BUILD_DIR) in tests/test-times.txt, which scripts/test.sh gives CTest
# on a fresh build folder so that the longest tests start first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELK_BUILD_DIR:-$root/build/main}
times=$build/Testing/Temporary/CTestCostData.txt
if [ ! -s "$times" ]; then
    echo "no test times in $build: run scripts/test.sh first"; exit 1
fi
# The times only, of the tests there are now: the list of the last run's
# failures after "---" stays out, and so do tests renamed or gone since the
# build folder first ran (CTest keeps their times).
names=$(mktemp)
trap 'rm -f "$names"' EXIT
ctest --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: //p' >"$names"
awk 'NR == FNR { keep[$0] = 1; next }
     /^---$/ { print; exit }
     { name = $0; sub(/ [0-9]+ [0-9.e+-]+$/, "", name); if (name in keep) print }' "$names" "$times" >"$root/tests/test-times.txt"
echo "kept the times of $(($(wc -l <"$root/tests/test-times.txt") - 1)) tests"
