#!/usr/bin/env bash
# Installs what is missing, builds the game in Release and starts it on the data in data/.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENGINE_BUILD_TESTS=OFF -DENGINE_BUILD_BENCH=OFF
cmake --build "$build" -j "$(nproc)"
game="$PWD/$build/src/app/game"
if [[ ! -x "$game" ]]; then
    echo "Built the libraries; the game executable is not part of the build yet."
    exit 0
fi
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${SDL_VIDEODRIVER:-}" ]]; then
    export SDL_VIDEODRIVER=offscreen
fi
cd data
exec "$game" "$@"
