#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config git lld
    juce-modules-source libjack-jackd2-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev
    libxinerama-dev libxcursor-dev libxext-dev libgl-dev
    zlib1g-dev libpng-dev libjpeg-dev libcurl4-openssl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libpulse-dev
)

case "${1:-}" in
    --run)
        # The start command starts a JACK server when none runs.
        packages+=(jackd2) ;;
    --test)
        packages+=(pulseaudio pulseaudio-utils)
        packages+=(jackd2 xvfb openbox x11-utils xdotool imagemagick fonts-dejavu-core curl procps liblo-tools x42-plugins)
        # The phone page's browser tests: Debian's headless Chromium.
        packages+=(chromium fonts-dejavu-core) ;;
    --fuzz)
        packages+=(clang libclang-rt-14-dev) ;;
    --bench)
        packages+=(x42-plugins lsp-plugins-lv2 xvfb openbox x11-utils linux-perf) ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

# Node and npm run the phone page's browser harness; a Node already on the
# machine (with its own npm) is kept.
if [ "${1:-}" = "--test" ] && ! command -v npm >/dev/null 2>&1; then
    command -v node >/dev/null 2>&1 || missing+=(nodejs)
    missing+=(npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
