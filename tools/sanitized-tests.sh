#!/usr/bin/env bash
# Builds everything in the clang folder build/fuzz with AddressSanitizer and UndefinedBehaviorSanitizer (at -O1 with
# line tables only, test files at -O0, the libraries in batches of sources, to keep the build short) and runs the whole
# test suite there, leak checks included; ./test.sh runs it in CI. The OpenGL driver and the bus library that SDL loads
# at run time leave allocations behind when they are unloaded at exit, which LeakSanitizer cannot suppress by module
# name: the run preloads keep_modules_loaded (fuzz/keep_modules_loaded.c), whose dlclose does nothing, so those
# libraries stay loaded and their allocations reachable, and every leak reported is a real one. Nothing of ours is
# suppressed; every report fails the run. Extra arguments go to CTest.
# For time: the test programs labelled "gl" are neither built nor run unless SANITIZE_GL=1, and each test
# program runs as one CTest test, all its cases in one process (a sanitized process start costs more than most
# cases), under CTest's per-test time limit.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
build=build/fuzz
gl=OFF
[ "${SANITIZE_GL:-1}" != 0 ] && gl=ON
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_BUILD_TESTS=ON \
    -DENGINE_BUILD_BENCH=OFF -DENGINE_BUILD_FUZZ=ON -DENGINE_BUILD_GL_TESTS=$gl -DENGINE_TEST_PER_PROGRAM=ON \
    -DENGINE_UNITY_LIBS=ON
# The build runs sanitized generators (the sample map is made by the game itself): their leaks are not checked.
ASAN_OPTIONS=detect_leaks=0 cmake --build "$build" -j "$jobs"
export SDL_VIDEODRIVER=offscreen
export XDG_DATA_HOME="$PWD/$build/userdata"
mkdir -p "$XDG_DATA_HOME"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1
# SANITIZE_GL=0 leaves out the tests labelled "gl" (./test.sh does so unless told otherwise, for CI time).
exclude=fuzz
[ "$gl" = OFF ] && exclude="fuzz|gl"
LD_PRELOAD="$PWD/$build/fuzz/libkeep_modules_loaded.so" \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 1800 -LE "$exclude" "$@"
