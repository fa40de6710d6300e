#!/usr/bin/env bash
# Configures and builds the project into build/ (or $VELK_BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VELK_BUILD_DIR:-$root/build/main}

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
export CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-10G}

jobs=${VELK_JOBS:-$(nproc)}
# Each compiler process of JUCE's big translation units wants about 1.5 GiB.
mem_jobs=$(( $(awk '/MemAvailable/ {print int($2/1572864)}' /proc/meminfo) ))
[ "$mem_jobs" -ge 1 ] && [ "$mem_jobs" -lt "$jobs" ] && jobs=$mem_jobs

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${VELK_BUILD_TYPE:-RelWithDebInfo} "$@"
cmake --build "$build" -j "$jobs"
