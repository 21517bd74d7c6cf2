#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes the credits music data/bgfx/kd.mp3: 20 seconds of a calm loop
(a soft pad over C - Am - F - G with a plucked arpeggio), synthesised here
and encoded with the lame command at 48 kbit/s, joint stereo.
    python3 tools/make-credits-music.py
"""
import math
import os
import struct
import subprocess
import tempfile
import wave

RATE = 22050
BAR = 5.0  # seconds per chord
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "bgfx", "kd.mp3")

# chord tones in Hz (root position, a low root added)
CHORDS = [
    (130.81, (261.63, 329.63, 392.00)),  # C
    (110.00, (220.00, 261.63, 329.63)),  # Am
    (87.31, (174.61, 220.00, 261.63)),   # F
    (98.00, (196.00, 246.94, 293.66)),   # G
]


def sample(t):
    bar = int(t // BAR) % len(CHORDS)
    tb = t - (t // BAR) * BAR
    root, tones = CHORDS[bar]
    # pad: slow swell in and out within the bar
    env = min(1.0, tb / 0.8) * min(1.0, (BAR - tb) / 0.8)
    pad = sum(math.sin(2 * math.pi * f * t) + 0.3 * math.sin(2 * math.pi * f * 1.003 * t) for f in tones)
    pad = pad * 0.07 * env + 0.12 * env * math.sin(2 * math.pi * root * t)
    # arpeggio: eighth notes (0.3125 s) over the chord, an octave up
    step = 0.3125
    n = int(tb // step)
    ts = tb - n * step
    f = tones[(0, 1, 2, 1)[n % 4]] * 2
    pluck = math.sin(2 * math.pi * f * ts) * math.exp(-6.0 * ts) * 0.22
    return pad, pluck


def main():
    seconds = BAR * len(CHORDS)
    frames = bytearray()
    for i in range(int(seconds * RATE)):
        t = i / RATE
        pad, pluck = sample(t)
        # the pluck sits a little left, the pad in the middle
        fade = min(1.0, (seconds - t) / 1.0, t / 0.3)
        left = (pad + pluck * 0.8) * fade
        right = (pad + pluck * 0.5) * fade
        frames += struct.pack("<hh", int(max(-1, min(1, left)) * 30000), int(max(-1, min(1, right)) * 30000))
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "kd.wav")
        with wave.open(wav, "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(bytes(frames))
        os.makedirs(os.path.dirname(OUT), exist_ok=True)
        subprocess.run(["lame", "--quiet", "-b", "48", "-m", "j", "--tt", "Tavik credits", "--ta", "The Tavik team",
                        wav, OUT], check=True)
    print(OUT, os.path.getsize(OUT))


if __name__ == "__main__":
    main()
