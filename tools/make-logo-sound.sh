#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the start-up sound data/bgfx/logo.hoo: a short rising chime (four
# notes of a C major chord with a soft overtone), as Ogg Vorbis.
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
note() {  # frequency, onset seconds
  echo "if(gte(t,$2), (sin(2*PI*$1*(t-$2)) + 0.3*sin(4*PI*$1*(t-$2)) + 0.08*sin(6*PI*$1*(t-$2))) * exp(-3.2*(t-$2)) * min(1,(t-$2)*300), 0)"
}
expr="0.42*( $(note 523.25 0) + $(note 659.25 0.11) + $(note 783.99 0.22) + $(note 1046.50 0.33) )"
ffmpeg -hide_banner -loglevel error -f lavfi -i "aevalsrc=exprs='${expr}|${expr}':s=44100:d=1.6" \
  -af "afade=t=out:st=1.2:d=0.4,aecho=0.8:0.5:60:0.25" -c:a pcm_s16le "$tmp/logo.wav"
oggenc -Q -q 4 -o data/bgfx/logo.hoo "$tmp/logo.wav"
ls -l data/bgfx/logo.hoo
