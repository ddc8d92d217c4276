#!/usr/bin/env bash
# Builds everything in the clang folder build/fuzz with AddressSanitizer and UndefinedBehaviorSanitizer (at -O1
# with line tables only, to keep the build short) and runs the whole test suite there; ./test.sh runs it in CI.
# Leaks are checked in every test that opens no OpenGL context; the tests labelled "gl" run with leak checking
# off, because the OpenGL driver and the bus library it loads leave allocations behind when they are unloaded
# at exit (LeakSanitizer cannot suppress them by module name). Every other sanitizer report fails the run in
# all tests; nothing of ours is suppressed. Both CTest runs take place even when the first fails. Extra
# arguments go to both CTest runs.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_BUILD_TESTS=ON \
    -DENGINE_BUILD_BENCH=OFF -DENGINE_BUILD_FUZZ=ON
cmake --build "$build" -j "$jobs"
export SDL_VIDEODRIVER=offscreen
export XDG_DATA_HOME="$PWD/$build/userdata"
mkdir -p "$XDG_DATA_HOME"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 1200 -LE "gl|fuzz" "$@" || status=1
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 1200 -L gl "$@" \
    || status=1
exit $status
