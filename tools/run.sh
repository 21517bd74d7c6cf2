#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is needed, builds the programs, and runs the main job.
#
#   tools/run.sh                 rip the bundled sample discs into ./output
#   tools/run.sh SOURCE...       rip each source: an optical drive (/dev/sr0),
#                                a CD image (.cue), a DVD image (.iso) or a
#                                folder holding VIDEO_TS
#
# A CD is ripped whole to MP3; of a DVD, title 1 chapter 1 is extracted to
# MP3. On a machine with a display, Tavik itself starts afterwards (with the
# sample discs among its drives).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
JOBS=${JOBS:-$(nproc)}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$JOBS"

BIN=build/release/bin
RIP="$BIN/tavik-rip"
OUT=${OUT:-output}

rip_source() {  # source
  local src=$1
  if "$RIP" toc "$src" >/dev/null 2>&1; then
    echo "== $src: audio CD"
    "$RIP" toc "$src"
    "$RIP" cd "$src" --out "$OUT"
  elif "$RIP" titles "$src" >/dev/null 2>&1; then
    echo "== $src: DVD"
    "$RIP" titles "$src"
    "$RIP" dvd "$src" --title 1 --chapter 1 --out "$OUT"
  else
    echo "tavik-rip cannot use '$src' (no audio CD or DVD-Video there)" >&2
    return 1
  fi
}

status=0
if [ $# -eq 0 ]; then
  echo "No disc given: ripping the bundled sample discs."
  echo "== sample audio CD"
  "$RIP" toc "$BIN/samples/sample-cd.cue"
  "$RIP" cd "$BIN/samples/sample-cd.cue" --out "$OUT" --album "Tavik Sample Disc" --artist "Tavik" || status=1
  echo "== sample DVD"
  "$RIP" titles "$BIN/samples/sample-dvd"
  "$RIP" dvd "$BIN/samples/sample-dvd" --title 1 --chapter 2 --out "$OUT" --tag-title "Sample clip" || status=1
else
  for src in "$@"; do rip_source "$src" || status=1; done
fi

echo
echo "The files are in $(cd "$OUT" && pwd):"
ls -l "$OUT"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x "$BIN/Tavik" ] && [ -z "${CI:-}" ]; then
  echo "Starting Tavik ($BIN/Tavik)."
  "$BIN/Tavik" &
fi
exit $status
