#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests with CTest.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
jobs=$(nproc)
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_BUILD_TESTS=ON -DENGINE_BUILD_BENCH=ON
cmake --build "$build" -j "$jobs"
export SDL_VIDEODRIVER=offscreen
export XDG_DATA_HOME="$PWD/$build/userdata"
mkdir -p "$XDG_DATA_HOME"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 "$@"
