#!/usr/bin/env bash
# Installs the browser harness's npm packages from the lock file, only when
# node_modules is missing or older than the lock; the tests run offline.
set -euo pipefail
dir=$(cd "$(dirname "$0")" && pwd)
installed="$dir/node_modules/.package-lock.json"
if [ ! -f "$installed" ] || [ "$dir/package-lock.json" -nt "$installed" ]; then
    # The lock file pins every version: packages already in npm's cache are
    # taken from it without asking the registry first.
    (cd "$dir" && npm ci --prefer-offline --no-audit --no-fund --loglevel=error)
fi
