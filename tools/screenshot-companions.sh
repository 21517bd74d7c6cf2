#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Screenshots of the companions under a virtual display, for review (not a
# test):  tools/screenshot-companions.sh [BUILD_DIR] [OUT_DIR]
# Writes launcher.png (the start manager as it opens) and rollen.png (the
# credits a few seconds in, with Tavik running so they stay open), at scale
# 1, and launcher-1.5x.png, rollen-1.5x.png, launcher-2x.png, rollen-2x.png.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
out=${2:-$build/screenshots}
mkdir -p "$out"
out=$(cd "$out" && pwd)
bin=$(cd "$build/bin" && pwd)
for p in Tavik launcher rollen; do [ -x "$bin/$p" ] || { echo "no $bin/$p: build first" >&2; exit 1; }; done

runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=xcb
for scale in 1 1.5 2; do
  suffix=""
  [ "$scale" = 1 ] || suffix="-${scale}x"
  w=$(awk -v s="$scale" 'BEGIN { printf "%d", 1280 * s }')
  h=$(awk -v s="$scale" 'BEGIN { printf "%d", 800 * s }')
  QT_SCALE_FACTOR=$scale xvfb-run -a -s "-screen 0 ${w}x${h}x24" bash -c '
    cd "$1"; out=$2; suffix=$3
    ./launcher >/dev/null 2>&1 & l=$!
    sleep 1.5; import -window root "$out/launcher$suffix.png"; kill $l
    ./Tavik >/dev/null 2>&1 & t=$!
    sleep 2; ./rollen zulbg >/dev/null 2>&1 & r=$!
    sleep 10; import -window root "$out/rollen$suffix.png"
    kill $r $t 2>/dev/null; wait 2>/dev/null || true' _ "$bin" "$out" "$suffix"
  echo "$out/launcher$suffix.png"
  echo "$out/rollen$suffix.png"
done
