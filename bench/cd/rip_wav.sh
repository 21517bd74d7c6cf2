#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Rips a generated 30-minute, 10-track CD image to WAV with the engine's CD
# job (bench/cd_rip) and with cd-paranoia reading the same image, in the same
# run, and compares their speed (hyperfine) and peak memory (/usr/bin/time):
#   - plain reads:     cd_rip --jitter never   vs  cd-paranoia -Z (checks off)
#   - verified reads:  cd_rip --jitter always  vs  cd-paranoia (full checks)
# It also checks that both tools wrote the same audio.
#
# Usage: bench/cd/rip_wav.sh [BUILD_DIR] (default build/release; configure and
# build it first). Results go to bench/results/cd/.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build/release}
RIP=$BUILD/bench/cd_rip
RUNS=${RUNS:-5}
[ -x "$RIP" ] || { echo "build $RIP first (cmake --build $BUILD --target cd_rip)"; exit 1; }
for tool in cd-paranoia hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (tools/install-deps.sh)"; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tavik-cd-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
RESULTS=bench/results/cd
mkdir -p "$RESULTS"

echo "== making a 30-minute image (10 tracks of 3 minutes, music-like audio)"
PY=/usr/bin/python3; [ -x "$PY" ] || PY=python3
"$PY" tools/make-cd-image.py --content music "$WORK/disc.cue" 180s 180s 180s 180s 180s 180s 180s 180s 180s 180s
ls -l "$WORK/disc.bin"

ours() { rm -rf "$WORK/ours" && "$RIP" --jitter "$1" "$WORK/disc.cue" "$WORK/ours" >/dev/null; }
theirs() { rm -rf "$WORK/theirs" && mkdir -p "$WORK/theirs" && (cd "$WORK/theirs" && cd-paranoia -q $1 -d "$WORK/disc.cue" -B >/dev/null 2>&1); }
export -f ours theirs
export RIP WORK

echo "== checking that both write the same audio"
ours never
theirs -Z
for t in 01 05 10; do
  cmp <(tail -c +45 "$WORK/ours/Track $t.wav") <(tail -c +45 "$WORK/theirs/track$t.cdda.wav")
done
echo "same audio in tracks 01, 05, 10"

echo "== plain reads"
hyperfine --shell bash --warmup 1 --runs "$RUNS" --export-markdown "$RESULTS/plain.md" \
  -n "cd_rip --jitter never" "ours never" \
  -n "cd-paranoia -Z" "theirs -Z"

echo "== verified reads"
hyperfine --shell bash --warmup 1 --runs "$RUNS" --export-markdown "$RESULTS/verified.md" \
  -n "cd_rip --jitter always" "ours always" \
  -n "cd-paranoia" "theirs ''"

echo "== peak memory (KiB)"
for cmd in "ours never" "theirs -Z" "ours always" "theirs ''"; do
  kib=$( { /usr/bin/time -f '%M' bash -c "$cmd" ; } 2>&1 | tail -1 )
  printf '%-24s %s\n' "$cmd" "$kib"
done | tee "$RESULTS/memory.txt"
