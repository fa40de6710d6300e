#!/usr/bin/env bash
# Installs what is missing (with the peer plug-ins the benchmarks compare
# against), builds in Release, and runs every benchmark. Benchmarks of the
# console's components need a display: a private virtual display with a
# window manager runs for them (as in scripts/test.sh) and stops after.
# Extra arguments go to every benchmark (e.g. --benchmark_repetitions=5).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELK_BENCH_BUILD_DIR:-$root/build/bench}
"$root/scripts/deps.sh" --bench
# The tests' folders are configured for the helpers and bundles some benchmarks
# use, but only the benchmarks and what they need are built.
VELK_BUILD_DIR=$build VELK_BUILD_TYPE=Release VELK_TARGETS=velk_benchmarks \
    "$root/scripts/build.sh" -DVELK_BUILD_TESTS=ON

# A private run folder and a virtual display with a window manager,
# both gone on exit.
. "$root/scripts/virtual-display.sh"

# The benchmarks' own files (sessions, settings) stay out of the user's home.
export HOME="$run_dir"
status=0
for exe in $(find "$build/bench" -type f -executable -name '*_bench' | sort); do
    echo "== $(basename "$exe")"
    "$exe" "$@" || status=$?
done
exit $status
