#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is needed, builds, and runs every test. Each check runs in
# one leg, the one where it shows the most, so nothing is built or run twice
# for nothing:
#   1. AddressSanitizer + UndefinedBehaviorSanitizer (build/asan): the whole
#      tree (engine, programs, GUI, every test and review tool) compiled with
#      warnings as errors; every test runs.
#   2. ThreadSanitizer (build/tsan): the tests labelled "thread" and the
#      programs they start, no GUI; those tests run.
#   3. Fuzzing (build/fuzz, clang): only the libFuzzer targets are built; each
#      runs FUZZ_SECONDS (default 60; 0 skips them), FUZZ_PARALLEL at a time
#      (default JOBS: one per processor, so each has a processor of its own).
#   4. The plain build (build/plain; not build/release, so that a
#      build/release of one's own keeps every test): programs, benchmarks,
#      sample discs and packaging with warnings as errors, and the tests
#      with cases a sanitizer build cannot run (they skip there), which is
#      all that this configuration (TAVIK_PLAIN_TESTS_ONLY) has: the test
#      programs marked PLAIN (tavik-rip with four descriptors and under
#      address-space limits) and the install tests (the installed copy and
#      the Debian package).
#   5. clang-tidy (tools/tidy.sh) over the engine with the plain build's
#      compile commands, after the plain tests; a finding fails the run.
#      TAVIK_TIDY=0 skips it.
# Last comes the time each step took (also when a step fails).
# Every leg keeps line tables only as debug information (-g1: sanitizer
# reports keep file:line) and links with lld when it is installed.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
FUZZ_PARALLEL=${FUZZ_PARALLEL:-$JOBS}
export CTEST_OUTPUT_ON_FAILURE=1
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# The time of each step, printed as a table when the script ends.
step_times=$(mktemp)
print_times() {
  [ -s "$step_times" ] || return 0
  echo "== Time per step (s)"
  awk '{ t = $NF; $NF = ""; printf "%-28s %6d\n", $0, t; sum += t } END { printf "%-28s %6d\n", "total", sum }' "$step_times"
  rm -f "$step_times"
}
trap print_times EXIT
timed() {  # label, command...
  local label=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  echo "$label $((SECONDS - start))" >>"$step_times"
  return $status
}

timed "install-deps" bash tools/install-deps.sh

configure() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIK_WERROR=ON \
    -DTAVIK_LINE_TABLES_ONLY=ON "$@" >/dev/null
}

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
timed "asan configure" configure build/asan -DTAVIK_SANITIZE=address -DTAVIK_BUILD_BENCH=OFF
timed "asan build" cmake --build build/asan -j "$JOBS"
timed "asan tests" env ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j "$JOBS" --output-on-failure

echo "== ThreadSanitizer (threaded tests)"
timed "tsan configure" configure build/tsan -DTAVIK_SANITIZE=thread -DTAVIK_THREAD_TESTS_ONLY=ON \
  -DTAVIK_BUILD_BENCH=OFF -DTAVIK_BUILD_GUI=OFF
timed "tsan build" cmake --build build/tsan -j "$JOBS"
timed "tsan tests" env TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tools/tsan.supp \
  ctest --test-dir build/tsan -L thread -j "$JOBS" --output-on-failure

# One fuzz target for FUZZ_SECONDS; its last lines (the final statistics)
# go to its log, printed in order once its batch is done.
fuzz_one() {  # target, log
  local target=$1 log=$2 name corpus seeds=() status=0
  name=$(basename "$target")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  [ -d "tests/fuzz/seeds/$name" ] && seeds=("tests/fuzz/seeds/$name")
  "$target" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "$corpus" "${seeds[@]}" >"$log.full" 2>&1 || status=$?
  tail -n 8 "$log.full" >"$log"
  return $status
}

# Every fuzz target, FUZZ_PARALLEL at a time.
fuzz_all() {
  local targets=() target logs failed=0 i j batch pids status name
  shopt -s nullglob
  for target in build/fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] && targets+=("$target")
  done
  logs=build/fuzz/logs
  rm -rf "$logs"
  mkdir -p "$logs"
  for ((i = 0; i < ${#targets[@]}; i += FUZZ_PARALLEL)); do
    batch=("${targets[@]:i:FUZZ_PARALLEL}")
    pids=()
    for target in "${batch[@]}"; do
      fuzz_one "$target" "$logs/$(basename "$target")" &
      pids+=($!)
    done
    for j in "${!batch[@]}"; do
      status=0
      wait "${pids[$j]}" || status=$?
      name=$(basename "${batch[$j]}")
      echo "== fuzzing $name for ${FUZZ_SECONDS}s"
      cat "$logs/$name"
      if [ "$status" != 0 ]; then
        echo "== $name failed (status $status); the end of its output ($logs/$name.full):"
        tail -n 60 "$logs/$name.full"
        failed=1
      fi
    done
  done
  [ "$failed" = 0 ]
}

if [ "$FUZZ_SECONDS" != 0 ]; then
  timed "fuzz configure" configure build/fuzz -DTAVIK_FUZZ=ON -DTAVIK_BUILD_TESTS=OFF -DTAVIK_BUILD_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  timed "fuzz build" cmake --build build/fuzz -j "$JOBS"
  timed "fuzz run" fuzz_all
fi

echo "== Plain build: programs, benchmarks and packaging; the tests only it can run"
timed "plain configure" configure build/plain -DTAVIK_PLAIN_TESTS_ONLY=ON
timed "plain build" cmake --build build/plain -j "$JOBS"
timed "plain tests" ctest --test-dir build/plain -j "$JOBS" --output-on-failure

if [ "${TAVIK_TIDY:-1}" != 0 ]; then
  echo "== clang-tidy over the engine"
  timed "tidy" env JOBS="$JOBS" tools/tidy.sh build/plain
fi
