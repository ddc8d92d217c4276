#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests with CTest; then runs the suite once more under
# AddressSanitizer and UndefinedBehaviorSanitizer (tools/sanitized-tests.sh, which builds the second, clang build
# folder build/fuzz) and runs each fuzz target of that folder for a fixed number of runs from its corpus.
# SANITIZE=0 skips the sanitized suite, FUZZ=0 the fuzz runs; FUZZ_GROUPS picks the groups of fuzz targets
# ("platform": the image, effect and audio readers; "engine": those that link the game's libraries; both by
# default). A failing stage does not stop the later ones; the script fails when any stage failed.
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
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 "$@" || status=1

if [ "${SANITIZE:-1}" != 0 ]; then
    tools/sanitized-tests.sh "$@" || status=1
fi

if [ "${FUZZ:-1}" != 0 ]; then
    fuzz=build/fuzz
    CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_BUILD_TESTS=ON \
        -DENGINE_BUILD_BENCH=OFF -DENGINE_BUILD_FUZZ=ON
    for group in ${FUZZ_GROUPS:-platform engine}; do
        cmake --build "$fuzz" -j "$jobs" --target "fuzz_$group"
        ctest --test-dir "$fuzz" --output-on-failure -j "$jobs" --timeout 600 -L "fuzz_$group" || status=1
    done
fi
exit $status
