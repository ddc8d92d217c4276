#!/usr/bin/env bash
# Compiles every source of the game, its tools, tests and benchmarks on its own, as ./run.sh builds the game: one
# source at a time, with no batches of sources and no precompiled header, syntax only (no code is generated, so it
# takes a fraction of a build). A source that forgot an include compiles in ./test.sh's batched build, which lends
# it its batch mates' includes, and fails here. ./test.sh runs it; its exit status is 1 when any source fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/includes
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DENGINE_BUILD_TESTS=ON -DENGINE_BUILD_BENCH=ON \
    -DENGINE_UNITY_LIBS=OFF -DENGINE_TEST_PCH=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > "$build.log" 2>&1 ||
    { cat "$build.log"; exit 1; }
python3 tools/check_includes.py "$build/compile_commands.json" --jobs "${JOBS:-$(nproc)}"
