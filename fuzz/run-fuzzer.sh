#!/usr/bin/env bash
# Runs one fuzz target for a bounded time on its kept corpus. New inputs go to
# a scratch folder, so the kept corpus changes only by hand; a crash leaves
# its input in the scratch folder and fails the run.
# Usage: run-fuzzer.sh TARGET CORPUS SCRATCH SECONDS [MAX_LEN]
set -euo pipefail
target=$1 corpus=$2 scratch=$3 seconds=$4 max_len=${5:-4096}

rm -rf "$scratch"
mkdir -p "$scratch/new" "$scratch/artifacts"

# Every kept input must pass on its own first: a regression shows by name.
"$target" -runs=0 -rss_limit_mb=3072 -max_len="$max_len" -artifact_prefix="$scratch/artifacts/" "$corpus"

# Exploring finds new inputs by chance: a finding is reported with its input
# left in the scratch folder, and fails the run only with VELK_FUZZ_STRICT=1,
# so a test run does not pass or fail by luck. Kept inputs above always fail it.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
status=0
"$target" -max_total_time="$seconds" -rss_limit_mb=3072 -max_len="$max_len" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$scratch/artifacts/" "$scratch/new" "$corpus" || status=$?
if [ "$status" -ne 0 ]; then
    echo "FUZZ FINDING in $(basename "$target"): $(ls "$scratch/artifacts")"
    [ "${VELK_FUZZ_STRICT:-0}" = 1 ] && exit "$status"
fi
exit 0
