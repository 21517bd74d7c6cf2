#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is needed, builds, and runs every test:
#   1. AddressSanitizer + UndefinedBehaviorSanitizer build, all tests;
#   2. ThreadSanitizer build, the tests labelled "thread";
#   3. the fuzz targets, FUZZ_SECONDS each (default 60; 0 skips them);
#   4. the plain build, all tests: its ctest summary closes the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
export CTEST_OUTPUT_ON_FAILURE=1
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

configure() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure build/asan -DTAVIK_SANITIZE=address -DTAVIK_BUILD_BENCH=OFF
cmake --build build/asan -j "$JOBS"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j "$JOBS" --output-on-failure

echo "== ThreadSanitizer (threaded tests)"
configure build/tsan -DTAVIK_SANITIZE=thread -DTAVIK_THREAD_TESTS_ONLY=ON -DTAVIK_BUILD_BENCH=OFF -DTAVIK_BUILD_GUI=OFF
cmake --build build/tsan -j "$JOBS"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tools/tsan.supp \
  ctest --test-dir build/tsan -L thread -j "$JOBS" --output-on-failure

if [ "$FUZZ_SECONDS" != 0 ]; then
  configure build/fuzz -DTAVIK_FUZZ=ON -DTAVIK_BUILD_TESTS=OFF -DTAVIK_BUILD_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  cmake --build build/fuzz -j "$JOBS"
  shopt -s nullglob
  for target in build/fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    echo "== fuzzing $name for ${FUZZ_SECONDS}s"
    corpus="build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    seeds=()
    [ -d "tests/fuzz/seeds/$name" ] && seeds=("tests/fuzz/seeds/$name")
    "$target" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      "$corpus" "${seeds[@]}" 2>&1 | tail -n 8
  done
fi

echo "== Plain build, all tests"
configure build/release -DTAVIK_WERROR=ON
cmake --build build/release -j "$JOBS"
ctest --test-dir build/release -j "$JOBS" --output-on-failure
