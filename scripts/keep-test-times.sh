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
# The times only: the list of the last run's failures after "---" stays out.
sed '/^---$/q' "$times" >"$root/tests/test-times.txt"
echo "kept the times of $(($(wc -l <"$root/tests/test-times.txt") - 1)) tests"
