#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Extracts a 10-minute clip of a generated 5.1 DVD (black picture, AC-3 448
# kbit/s) through the engine's whole DVD job (bench/dvd_rip) to WAV, MP3 and
# Ogg, and in the same run:
#   - ffmpeg on the same range (-ss/-t, -vn -ac 2 -ar 48000) to WAV, MP3
#     (libmp3lame CBR 128) and Ogg (libvorbis q1): the whole-pipeline figure;
#   - lame and oggenc alone on our WAV with the encoder settings the job uses
#     by default (CBR 128 kbit/s quality 2; Vorbis q1): the encoder-alone figure.
# Speed by hyperfine (mean of RUNS runs), peak memory by /usr/bin/time -v.
# The job's threads run at idle priority; on a machine with other work they
# only get the time left over. The reference commands therefore run at idle
# priority too (chrt --idle 0), so both sides compete alike; IDLE=0 runs the
# references at normal priority instead.
#
# Usage: bench/dvd/rip_clip.sh [BUILD_DIR] (default build/release; build the
# dvd_rip target first). The 11-minute disc is made once under
# BUILD_DIR/fixtures/bench-dvd. Results go to bench/results/dvd/.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build/release}
RIP=$BUILD/bench/dvd_rip
RUNS=${RUNS:-3}
IDLE=${IDLE:-1}
[ -x "$RIP" ] || { echo "build $RIP first (cmake --build $BUILD --target dvd_rip)"; exit 1; }
for tool in ffmpeg dvdauthor lame oggenc hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (tools/install-deps.sh)"; exit 1; }
done

DISC=$BUILD/fixtures/bench-dvd
if [ ! -f "$DISC/VIDEO_TS/VTS_01_0.IFO" ]; then
  echo "== making an 11-minute 5.1 disc (once)"
  rm -rf "$DISC"
  tools/make-dvd-fixture.sh -d 660 -c 1 -a 5.1 "$DISC"
fi
VOB=$DISC/VIDEO_TS/VTS_01_1.VOB
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tavik-dvd-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
RESULTS=bench/results/dvd
mkdir -p "$RESULTS"
FROM=30 TO=630   # the clip: 30 s .. 630 s of title 1 (10 minutes)

PRIO=""
[ "$IDLE" = 1 ] && command -v chrt >/dev/null && PRIO="chrt --idle 0"
ours() { rm -rf "$WORK/$1" && "$RIP" "$DISC" 1 1 "$FROM" "$TO" "$1" "$WORK/$1" 2>/dev/null; }
ff() {
  case $1 in
    wav) codec=(-c:a pcm_s16le) ;;
    mp3) codec=(-c:a libmp3lame -b:a 128k -compression_level 2) ;;
    ogg) codec=(-c:a libvorbis -q:a 1) ;;
  esac
  $PRIO ffmpeg -v error -y -ss "$FROM" -t $((TO - FROM)) -i "$VOB" -vn -ac 2 -ar 48000 "${codec[@]}" "$WORK/ff.$1"
}
alone() {
  case $1 in
    mp3) $PRIO lame --quiet -m s -q 2 --nores --noreplaygain --cbr -b 128 "$WORK/wav/DVD Clip 01.wav" "$WORK/alone.mp3" ;;
    ogg) $PRIO oggenc -Q -q 1 -o "$WORK/alone.ogg" "$WORK/wav/DVD Clip 01.wav" ;;
  esac
}
export -f ours ff alone
export RIP DISC VOB WORK FROM TO PRIO

echo "== checking the outputs"
ours wav && ff wav
python3 - "$WORK/wav/DVD Clip 01.wav" "$WORK/ff.wav" <<'PY'
import os, sys
ours, theirs = (os.path.getsize(p) for p in sys.argv[1:])
print(f"ours {(ours - 46) / 192000:.2f} s, ffmpeg {(theirs - 44) / 192000:.2f} s of audio")
PY

echo "== speed (hyperfine, $RUNS runs)"
for f in ${FORMATS:-wav mp3 ogg}; do
  cmds=(-n "ours $f" "bash -c 'ours $f'" -n "ffmpeg $f" "bash -c 'ff $f'")
  [ $f = wav ] || cmds+=(-n "encoder alone $f" "bash -c 'alone $f'")
  hyperfine -N --runs "$RUNS" --warmup 1 --export-json "$RESULTS/$f.json" "${cmds[@]}" 2>&1 | grep -v '^ *$'
done

echo "== peak memory (/usr/bin/time -v)"
for f in ${FORMATS:-wav mp3 ogg}; do
  rm -rf "$WORK/$f"
  kb=$(/usr/bin/time -v "$RIP" "$DISC" 1 1 "$FROM" "$TO" "$f" "$WORK/$f" 2>&1 | awk -F: '/Maximum resident/ {print $2}')
  kf=$(/usr/bin/time -v bash -c "ff $f" 2>&1 | awk -F: '/Maximum resident/ {print $2}')
  echo "$f: ours ${kb} KiB, ffmpeg ${kf} KiB" | tee -a "$RESULTS/memory.txt"
done
