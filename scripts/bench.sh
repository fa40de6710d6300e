#!/usr/bin/env bash
# Installs what is missing (with the peer plug-ins the benchmarks compare
# against), builds in Release, and runs every benchmark.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELK_BENCH_BUILD_DIR:-$root/build/bench}
"$root/scripts/deps.sh" --bench
VELK_BUILD_DIR=$build VELK_BUILD_TYPE=Release "$root/scripts/build.sh" -DVELK_BUILD_TESTS=ON
for exe in $(find "$build/bench" -type f -executable -name '*_bench' | sort); do
    echo "== $(basename "$exe")"
    "$exe" "$@"
done
