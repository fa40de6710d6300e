#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
exec "${VELK_BUILD_DIR:-$root/build/main}/console/app/VELK KORVAN Native Preview"
