#!/usr/bin/env bash
# Configures and builds the project into build/main (or $VELK_BUILD_DIR).
# VELK_SANITIZE=thread builds the ThreadSanitizer configuration into
# build/tsan instead: JUCE included, only the tests of the threaded parts.
# VELK_TARGETS (a space-separated list) builds only those targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sanitize=${VELK_SANITIZE:-}
targets=()
if [ "$sanitize" = thread ]; then
    build=${VELK_BUILD_DIR:-$root/build/tsan}
    set -- -DVELK_SANITIZE=thread "$@"
    read -ra targets <<<"${VELK_TARGETS:-velk_sanitized_tests}"
elif [ -n "$sanitize" ]; then
    echo "VELK_SANITIZE: only 'thread' is supported"; exit 2
else
    build=${VELK_BUILD_DIR:-$root/build/main}
    read -ra targets <<<"${VELK_TARGETS:-}"
fi
[ ${#targets[@]} -eq 0 ] || targets=(--target "${targets[@]}")

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
# pch_defines: ccache caches compiles that use the precompiled headers only with it.
export CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime,pch_defines
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-10G}
# Each compile that uses a precompiled header (300 MB) would hash it again:
# about 1 s of a cache hit's 1.1 s. The inode cache hashes it once.
export CCACHE_INODECACHE=${CCACHE_INODECACHE:-true}

jobs=${VELK_JOBS:-$(nproc)}
# Each compiler process of JUCE's big translation units wants about 1.5 GiB.
mem_jobs=$(( $(awk '/MemAvailable/ {print int($2/1572864)}' /proc/meminfo) ))
[ "$mem_jobs" -ge 1 ] && [ "$mem_jobs" -lt "$jobs" ] && jobs=$mem_jobs

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${VELK_BUILD_TYPE:-RelWithDebInfo} "$@"
cmake --build "$build" -j "$jobs" "${targets[@]}"
