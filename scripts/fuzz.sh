#!/usr/bin/env bash
# Builds the fuzz targets (clang with libFuzzer, AddressSanitizer and UBSan)
# into build/fuzz and runs each for VELK_FUZZ_SECONDS (default 20) on its kept
# corpus under CTest. Extra arguments go to ctest (e.g. -R fuzz_http_request).
# VELK_FUZZ_STAGE=build only builds, =run only runs (scripts/test.sh builds
# while the other tests run).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELK_FUZZ_BUILD_DIR:-$root/build/fuzz}
stage=${VELK_FUZZ_STAGE:-all}

if [ "$stage" != run ]; then
    "$root/scripts/deps.sh" --fuzz
    # Only the fuzz targets and what they link (not the program itself), at
    # libFuzzer's usual -O1, with line tables for the sanitizers' reports.
    CC=clang CXX=clang++ VELK_BUILD_DIR="$build" VELK_BUILD_TYPE=RelWithDebInfo VELK_TARGETS=velk_fuzzers \
        "$root/scripts/build.sh" -DVELK_FUZZ=ON -DVELK_FUZZ_SECONDS="${VELK_FUZZ_SECONDS:-20}" \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
fi
[ "$stage" != build ] || exit 0

cd "$build"
ctest --output-on-failure -L fuzz -j "${VELK_TEST_JOBS:-3}" "$@"
