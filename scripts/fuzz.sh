#!/usr/bin/env bash
# Builds the fuzz targets (clang with libFuzzer, AddressSanitizer and UBSan)
# into build/fuzz and runs each for VELK_FUZZ_SECONDS (default 20) on its kept
# corpus under CTest. Extra arguments go to ctest (e.g. -R fuzz_http_request).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELK_FUZZ_BUILD_DIR:-$root/build/fuzz}

"$root/scripts/deps.sh" --fuzz
CC=clang CXX=clang++ VELK_BUILD_DIR="$build" VELK_BUILD_TYPE=RelWithDebInfo \
    "$root/scripts/build.sh" -DVELK_FUZZ=ON -DVELK_FUZZ_SECONDS="${VELK_FUZZ_SECONDS:-20}"

cd "$build"
ctest --output-on-failure -L fuzz -j "${VELK_TEST_JOBS:-3}" "$@"
