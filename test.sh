#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests with CTest; then builds the fuzz targets in a
# second, clang build folder (build/fuzz, with AddressSanitizer and UndefinedBehaviorSanitizer) and runs each
# for a fixed number of runs from its corpus. FUZZ=0 skips the fuzz runs; FUZZ_GROUPS picks the groups of fuzz
# targets ("platform", the default: the image, effect and audio readers; "engine": those that link the game's
# libraries, which build the whole tree once more with clang and the sanitizers).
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

if [ "${FUZZ:-1}" != 0 ]; then
    fuzz=build/fuzz
    CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_BUILD_TESTS=ON \
        -DENGINE_BUILD_BENCH=OFF -DENGINE_BUILD_FUZZ=ON
    for group in ${FUZZ_GROUPS:-platform}; do
        cmake --build "$fuzz" -j "$jobs" --target "fuzz_$group"
        ctest --test-dir "$fuzz" --output-on-failure -j "$jobs" --timeout 600 -L "fuzz_$group"
    done
fi
