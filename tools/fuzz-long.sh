#!/usr/bin/env bash
# Runs fuzz targets of the clang folder build/fuzz for a given time each (the long run; ./test.sh runs them only
# for a fixed number of runs). Usage: tools/fuzz-long.sh [SECONDS [TARGET...]], SECONDS 300 by default, every
# target of the "platform" and "engine" groups by default (TARGET as in fuzz/CMakeLists.txt: image, pack, ...).
# Builds what it runs, writes the generated seeds, then fuzzes each target in turn from the same corpus folders
# as the suite (new inputs go to build/fuzz/fuzz/work/<target>/). Inputs that fail are written to
# build/fuzz/fuzz/artifacts/; keep them in fuzz/corpus/<target>/ once the fault is mended. JOBS sets the build's
# parallel jobs (all processors by default). Fails when any target failed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
shift || true
jobs="${JOBS:-$(nproc)}"
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_BUILD_TESTS=ON \
    -DENGINE_BUILD_BENCH=OFF -DENGINE_BUILD_FUZZ=ON -DENGINE_TEST_PER_PROGRAM=ON >/dev/null
# Only the named targets (and the seed writers) when targets are named.
targets=(fuzz_platform fuzz_engine)
if [ $# != 0 ]; then
    targets=(fuzz_platform_seeds fuzz_engine_seeds)
    for t in "$@"; do targets+=("${t}_fuzz"); done
fi
ASAN_OPTIONS=detect_leaks=0 cmake --build "$build" -j "$jobs" --target "${targets[@]}"
for group in platform engine; do
    "$build/fuzz/fuzz_${group}_seeds" "$build/fuzz/seeds"
done
export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null GFX_BACKEND=recording
status=0
ran=0
while IFS=$'\t' read -r -a fields; do
    name="${fields[0]}" group="${fields[1]}" program="${fields[2]}"
    [ "$group" = open ] && [ $# = 0 ] && continue
    if [ $# != 0 ]; then
        wanted=0
        for t in "$@"; do [ "$t" = "$name" ] && wanted=1; done
        [ $wanted = 1 ] || continue
    fi
    echo "== $name: $seconds s"
    ran=$((ran + 1))
    if ! "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$PWD/$build/fuzz/artifacts/$name-" "${fields[@]:3}"; then
        echo "== $name FAILED"
        status=1
    fi
done <"$build/fuzz/long_runs.txt"
[ $ran != 0 ] || { echo "no fuzz target named: $*"; exit 1; }
exit $status
