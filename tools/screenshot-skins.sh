#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Screenshots of the program and its skins under a virtual display, at scale
# 1, 1.5 and 2, for review (not part of the test suite).
#   tools/screenshot-skins.sh [BUILD_DIR] [OUT_DIR]
# BUILD_DIR defaults to build/release, OUT_DIR to BUILD_DIR/screenshots.
# Writes: splash.png, tavik-1x.png, tavik-2x.png (the program as it starts),
# skins-1x.png, skins-2x.png (every skin and control with sample content),
# options-0.png .. options-7.png (the options dialog, one per tab; also
# options-N-1.5x.png and options-N-2x.png),
# rip-1x.png, rip-1.5x.png, rip-2x.png (the ripping windows with sample
# content); dvd-1x.png, dvd-1.5x.png, dvd-2x.png, dvd-plain-1x.png (the main
# window marking a DVD clip); tavik-1.5x.png too.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
out=${2:-$build/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)
bin=$(cd "$build/bin" && pwd)
preview=$(cd "$build/tests" && pwd)/skin_preview
rip_preview=$(cd "$build/tests" && pwd)/rip_preview
[ -x "$bin/Tavik" ] || { echo "no $bin/Tavik: build first" >&2; exit 1; }

runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=xcb

shoot() {  # name scale seconds program...
  local name=$1 scale=$2 wait=$3
  shift 3
  local w h
  w=$(awk -v s="$scale" 'BEGIN { printf "%d", 1280 * s }')
  h=$(awk -v s="$scale" 'BEGIN { printf "%d", 800 * s }')
  QT_SCALE_FACTOR=$scale xvfb-run -a -s "-screen 0 ${w}x${h}x24" bash -c '
    cd "$1"; shift; out=$1; shift; wait=$1; shift
    "$@" >/dev/null 2>&1 & pid=$!
    sleep "$wait"
    import -window root "$out"
    kill $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true' _ "$bin" "$out/$name.png" "$wait" "$@"
  echo "$out/$name.png"
}

shoot splash 1 1.0 "$bin/Tavik"
shoot tavik-1x 1 3.5 "$bin/Tavik"
shoot tavik-1.5x 1.5 3.5 "$bin/Tavik"
shoot tavik-2x 2 3.5 "$bin/Tavik"
if [ -x "$preview" ]; then
  shoot skins-1x 1 2.0 "$preview"
  shoot skins-2x 2 2.0 "$preview"
fi
# The options dialog, one shot per tab, and the OGG page with a choice the
# encoder refuses.
options=$(dirname "$preview")/options_preview
if [ -x "$options" ]; then
  for tab in 0 1 2 3 4 5 6 7; do
    shoot "options-$tab" 1 2.0 "$options" "$tab"
    shoot "options-$tab-1.5x" 1.5 2.0 "$options" "$tab"
    shoot "options-$tab-2x" 2 2.0 "$options" "$tab"
  done
  shoot options-3-refused 1 2.0 "$options" 3 refused
fi
# The main window in DVD mode: the readout of title, chapter, time and marks
# where the skin puts it, and where a skin without it gets it.
dvd_preview=$(dirname "$preview")/dvd_preview
if [ -x "$dvd_preview" ]; then
  shoot dvd-1x 1 2.5 "$dvd_preview"
  shoot dvd-1.5x 1.5 2.5 "$dvd_preview"
  shoot dvd-2x 2 2.5 "$dvd_preview"
  shoot dvd-plain-1x 1 2.5 "$dvd_preview" plain
fi
if [ -x "$rip_preview" ]; then
  shoot rip-1x 1 2.5 "$rip_preview"
  shoot rip-1.5x 1.5 2.5 "$rip_preview"
  shoot rip-2x 2 2.5 "$rip_preview"
fi
