#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests with CTest; then compiles every source on its
# own, syntax only, as ./run.sh's build does (tools/check-includes.sh); then builds everything a second time in the
# clang build folder build/fuzz (AddressSanitizer and UndefinedBehaviorSanitizer, leak checks on) and runs the whole
# suite there (tools/sanitized-tests.sh); then runs each fuzz target of that folder for a fixed number of runs from
# its corpus. The fuzz targets come in two groups ("platform": the image, effect, audio and physics scene readers;
# "engine": those that link the game's libraries), both run by default. Switches: INCLUDES=0 skips the include
# check, SANITIZE=0 the sanitized run, SANITIZE_GL=1 includes the "gl" tests in it (left out by default, for time),
# FUZZ=0 skips the fuzz runs, FUZZ_GROUPS picks their groups, FREE_DISK=1 removes build/test once its suite has
# run (CI). README.md gives the CI times these defaults were measured at.
# A failing stage does not stop the later ones; the script fails when any stage failed.
set -euo pipefail
cd "$(dirname "$0")"
# Each stage's start is printed with the seconds since the script began (CI time is watched).
stage() { echo "== $1 ($SECONDS s)"; }
tools/install-deps.sh
jobs=$(nproc)
build=build/test
stage "build $build"
# For CI time (README.md, "CI time"): the libraries are compiled in batches of sources (ENGINE_UNITY_LIBS) and with
# line tables only (-g1: backtraces keep files and lines).
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_BUILD_TESTS=ON -DENGINE_BUILD_BENCH=ON \
    -DENGINE_UNITY_LIBS=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build "$build" -j "$jobs"
export SDL_VIDEODRIVER=offscreen
export XDG_DATA_HOME="$PWD/$build/userdata"
mkdir -p "$XDG_DATA_HOME"
status=0
stage "tests in $build"
# A test that fails is run once more before it counts as failed: the end-to-end tests drive the real game on a
# software rasteriser beside the rest of the suite, and a few of them depend on the machine's load (a person's
# round, a door's slide); the output still shows every failed first run.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2 "$@" || status=1
# The batched build above lends a source its batch mates' includes; ./run.sh compiles each source on its own.
# INCLUDES=0 skips this check.
if [ "${INCLUDES:-1}" != 0 ]; then
    stage "every source compiled on its own"
    tools/check-includes.sh || status=1
fi
# FREE_DISK=1 (set by .ci/run) removes the normal build folder once its suite has run: the later stages build
# their own folder, and CI machines may be short of disk.
if [ "${FREE_DISK:-0}" = 1 ]; then
    stage "removing $build"
    rm -rf "$build"
fi

if [ "${SANITIZE:-1}" != 0 ]; then
    stage "sanitized build and tests"
    SANITIZE_GL="${SANITIZE_GL:-0}" tools/sanitized-tests.sh "$@" || status=1
fi

if [ "${FUZZ:-1}" != 0 ]; then
    fuzz=build/fuzz
    CC=clang CXX=clang++ cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_BUILD_TESTS=ON \
        -DENGINE_BUILD_BENCH=OFF -DENGINE_BUILD_FUZZ=ON -DENGINE_TEST_PER_PROGRAM=ON -DENGINE_UNITY_LIBS=ON
    for group in ${FUZZ_GROUPS:-platform engine}; do
        stage "fuzz group $group"
        ASAN_OPTIONS=detect_leaks=0 cmake --build "$fuzz" -j "$jobs" --target "fuzz_$group"
        ctest --test-dir "$fuzz" --output-on-failure -j "$jobs" --timeout 600 -L "fuzz_$group" || status=1
    done
fi
stage "end, status $status"
exit $status
