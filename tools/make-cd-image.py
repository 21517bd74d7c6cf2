#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes an audio CD image as a BIN/CUE pair (python3, standard library only).

Usage:
  make-cd-image.py [options] OUTPUT.cue [LENGTH ...]

Each LENGTH is one audio track: a number of CD frames ("1500"; 75 frames make
one second, 2352 bytes each) or seconds with an "s" ("20s", "2.5s"). A
"+PREGAP" suffix ("1500+150", "20s+2s") stores that many frames of pregap
(CUE INDEX 00) in front of the track; the table of contents then counts them
to the previous track, as on a pressed disc. The first track takes no pregap
unless --audio-before-first is given.

Options:
  --content ramp|music|tone|silence
        What the audio tracks hold (default: ramp).
        ramp:  every sample tells its own position. For track t and sample k
               (counted from the track's INDEX 01, 0-based), the left channel
               holds k mod 65536 and the right one (t * 256 + k // 65536) mod
               65536, both as 16-bit little-endian words. The pregap in front
               of track t holds left k mod 65536 and right 0x8000 | (t * 256 +
               k // 65536) mod 32768, k counted from the INDEX 00.
        music: chords and a melody made of a few notes with envelopes,
               different on every track (for listening and encoder tests);
               pregaps are silent.
        tone:  a sine on each channel, half of full scale: track t holds
               f = 440 * 2 ** ((t - 1) / 12) Hz on the left and 1.5 f on the
               right, phase 0 at the track's INDEX 01; pregaps are silent.
        silence: all zero.
  --data-first FRAMES[+PREGAP]
        Put a data track (MODE1/2352) before the audio tracks.
  --data-last FRAMES[+PREGAP]
        Put a data track (MODE1/2352) after the audio tracks, as on an
        enhanced CD.
  --audio-before-first
        Let the first track take a "+PREGAP" too: audio before its INDEX 01
        (INDEX 00 at the image's first sector), where a disc hides a track
        before track 1.
  --silent-pregaps
        Every pregap holds digital silence, whatever the content.
  --title TEXT, --performer TEXT
        CD-TEXT lines of the disc in the CUE sheet.
  --track-title TEXT, --track-performer TEXT
        CD-TEXT lines of the audio tracks, one option per track in order
        (repeat the option; a track without one gets no line).
  --seed N
        Seed of the music generator (default 1).

Data sectors carry the sync pattern, their address (BCD minute, second,
frame) and mode 1 in the header, and user data whose every 16-bit word holds
the sector's address; error-correction bytes are zero.

The BIN gets the CUE's base name (OUTPUT.bin beside OUTPUT.cue), which is the
name CD tools look for.

Examples:
  # three short tracks whose every sample can be checked
  make-cd-image.py /tmp/t.cue 300 27 150+75
  # an enhanced CD: ten audio tracks, then a data track
  make-cd-image.py --data-last 300+150 /tmp/enh.cue 75 75 75 75 75 75 75 75 75 75
  # a data CD without audio
  make-cd-image.py --data-first 300 /tmp/data.cue
  # the sample disc shipped with the program
  make-cd-image.py --content music --title "Tavik Sample Disc" \\
      --performer "Tavik" --track-title "Morning" --track-title "Noon" \\
      --track-title "Evening" discs/sample.cue 25s 30s+2s 20s+2s
"""

import argparse
import array
import math
import os
import random
import sys

FRAME_BYTES = 2352
FRAMES_PER_SECOND = 75
SAMPLES_PER_FRAME = FRAME_BYTES // 4  # stereo 16-bit
RATE = 44100


def parse_frames(text):
    text = text.strip()
    if text.endswith("s"):
        value = float(text[:-1])
        if value < 0:
            raise ValueError(text)
        return int(round(value * FRAMES_PER_SECOND))
    value = int(text)
    if value < 0:
        raise ValueError(text)
    return value


def parse_length(text):
    """'1500' -> (1500, 0); '1500+150' -> (1500, 150); '20s+2s' -> (1500, 150)."""
    if "+" in text:
        body, pregap = text.split("+", 1)
        return parse_frames(body), parse_frames(pregap)
    return parse_frames(text), 0


def msf(frames):
    return "%02d:%02d:%02d" % (frames // (60 * 75), (frames // 75) % 60, frames % 75)


def bcd(value):
    return ((value // 10) << 4) | (value % 10)


def ramp_samples(track, count, pregap):
    """Interleaved stereo words (array 'H') of a ramp, little-endian order."""
    out = array.array("H")
    k = 0
    while k < count:
        high = k >> 16
        low = k & 0xFFFF
        n = min(count - k, 65536 - low)
        right = (track * 256 + high) & 0xFFFF
        if pregap:
            right = 0x8000 | (right & 0x7FFF)
        block = array.array("H", bytes(4 * n))
        block[0::2] = array.array("H", range(low, low + n))
        block[1::2] = array.array("H", [right]) * n
        out.extend(block)
        k += n
    if sys.byteorder != "little":
        out.byteswap()
    return out.tobytes()


class Music:
    """Music-like audio: bars of chords and a melody, built from a small set
    of precomputed bars so that long discs stay quick to make."""

    BAR_SECONDS = 2.0
    SCALE = [0, 2, 4, 7, 9, 12, 14, 16]  # major pentatonic steps over two octaves

    def __init__(self, seed):
        self.random = random.Random(seed)
        self.bars = [self._make_bar(root) for root in (0, 5, 7, 9, 3, 10)]

    @staticmethod
    def _freq(semitones):
        return 220.0 * 2.0 ** (semitones / 12.0)

    def _make_bar(self, root):
        n = int(self.BAR_SECONDS * RATE)
        left = [0.0] * n
        right = [0.0] * n
        chord = [root, root + 4 if root not in (9, 3) else root + 3, root + 7]
        # Sustained chord, slightly different per channel.
        for i, step in enumerate(chord):
            f = self._freq(step - 12)
            w = 2 * math.pi * f / RATE
            pan = 0.35 + 0.3 * i / 2
            for s in range(n):
                env = min(1.0, s / 2000.0, (n - s) / 2000.0) * (1.0 - 0.5 * s / n)
                v = 0.11 * env * (math.sin(w * s) + 0.3 * math.sin(2 * w * s))
                left[s] += v * (1 - pan)
                right[s] += v * pan
        # Melody: eight notes with a plucked envelope.
        note_len = n // 8
        for j in range(8):
            step = root + self.random.choice(self.SCALE)
            w = 2 * math.pi * self._freq(step) / RATE
            start = j * note_len
            for s in range(note_len):
                env = math.exp(-s / (0.18 * RATE)) * min(1.0, s / 80.0, (note_len - s) / 400.0)
                v = 0.22 * env * (math.sin(w * s) + 0.4 * math.sin(3 * w * s) + 0.15 * math.sin(5 * w * s))
                left[start + s] += 0.6 * v
                right[start + s] += 0.4 * v
        words = array.array("h", bytes(4 * n))
        for s in range(n):
            words[2 * s] = max(-32768, min(32767, int(left[s] * 32767)))
            words[2 * s + 1] = max(-32768, min(32767, int(right[s] * 32767)))
        if sys.byteorder != "little":
            words.byteswap()
        return words.tobytes()

    def track(self, track, frames):
        want = frames * FRAME_BYTES
        order = list(range(len(self.bars)))
        self.random.shuffle(order)
        chunks = []
        have = 0
        i = track
        while have < want:
            bar = self.bars[order[i % len(order)]]
            chunks.append(bar)
            have += len(bar)
            i += 1 + (i % 3 == 0)
        return b"".join(chunks)[:want]


def tone_samples(track, frames):
    f = 440.0 * 2.0 ** ((track - 1) / 12.0)
    wl = 2 * math.pi * f / RATE
    wr = 1.5 * wl
    n = frames * SAMPLES_PER_FRAME
    words = array.array("h", bytes(4 * n))
    for k in range(n):
        words[2 * k] = int(round(16383 * math.sin(wl * k)))
        words[2 * k + 1] = int(round(16383 * math.sin(wr * k)))
    if sys.byteorder != "little":
        words.byteswap()
    return words.tobytes()


def data_sector(lsn):
    sector = bytearray(FRAME_BYTES)
    sector[0:12] = b"\x00" + b"\xff" * 10 + b"\x00"
    address = lsn + 150
    sector[12] = bcd(address // (60 * 75))
    sector[13] = bcd((address // 75) % 60)
    sector[14] = bcd(address % 75)
    sector[15] = 1
    word = (lsn & 0xFFFF).to_bytes(2, "little")
    sector[16:16 + 2048] = word * 1024
    return bytes(sector)


def main(argv):
    parser = argparse.ArgumentParser(
        description="Write an audio CD image (BIN/CUE) with known content.",
        epilog="See the top of this file for the ramp formula and examples.")
    parser.add_argument("--content", choices=["ramp", "music", "tone", "silence"], default="ramp")
    parser.add_argument("--data-first", metavar="FRAMES[+PREGAP]")
    parser.add_argument("--data-last", metavar="FRAMES[+PREGAP]")
    parser.add_argument("--audio-before-first", action="store_true")
    parser.add_argument("--silent-pregaps", action="store_true")
    parser.add_argument("--title")
    parser.add_argument("--performer")
    parser.add_argument("--track-title", action="append", default=[])
    parser.add_argument("--track-performer", action="append", default=[])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("output", metavar="OUTPUT.cue")
    parser.add_argument("lengths", metavar="LENGTH", nargs="*")
    args = parser.parse_args(argv)

    if not args.output.lower().endswith(".cue"):
        parser.error("OUTPUT must end in .cue")
    try:
        audio = [parse_length(t) for t in args.lengths]
        data_first = parse_length(args.data_first) if args.data_first else None
        data_last = parse_length(args.data_last) if args.data_last else None
    except ValueError as e:
        parser.error("bad length: %s" % e)

    # (kind, frames, pregap); kind "audio" or "data".
    tracks = []
    if data_first:
        tracks.append(("data",) + data_first)
    tracks += [("audio",) + t for t in audio]
    if data_last:
        tracks.append(("data",) + data_last)
    if not tracks:
        parser.error("no tracks: give at least one LENGTH or a data track")
    if len(tracks) > 99:
        parser.error("a CD holds at most 99 tracks")
    if tracks[0][2] != 0 and not args.audio_before_first:
        parser.error("the first track takes no pregap (see --audio-before-first)")

    base = args.output[:-4]
    bin_path = base + ".bin"
    if os.path.dirname(args.output):
        os.makedirs(os.path.dirname(args.output), exist_ok=True)
    music = Music(args.seed) if args.content == "music" else None

    cue = []
    if args.performer:
        cue.append('PERFORMER "%s"' % args.performer.replace('"', "'"))
    if args.title:
        cue.append('TITLE "%s"' % args.title.replace('"', "'"))
    cue.append('FILE "%s" BINARY' % os.path.basename(bin_path))

    lsn = 0
    with open(bin_path, "wb") as out:
        for number, (kind, frames, pregap) in enumerate(tracks, start=1):
            cue.append("  TRACK %02d %s" % (number, "AUDIO" if kind == "audio" else "MODE1/2352"))
            if kind == "audio":
                audio_index = number - 1 - (1 if data_first else 0)
                for option, word in ((args.track_title, "TITLE"), (args.track_performer, "PERFORMER")):
                    if audio_index < len(option):
                        cue.append('    %s "%s"' % (word, option[audio_index].replace('"', "'")))
            if pregap:
                cue.append("    INDEX 00 %s" % msf(lsn))
            if kind == "data":
                for i in range(pregap + frames):
                    out.write(data_sector(lsn + i))
            else:
                if pregap:
                    if args.content == "ramp" and not args.silent_pregaps:
                        out.write(ramp_samples(number, pregap * SAMPLES_PER_FRAME, True))
                    else:
                        out.write(bytes(pregap * FRAME_BYTES))
                if args.content == "ramp":
                    out.write(ramp_samples(number, frames * SAMPLES_PER_FRAME, False))
                elif args.content == "music":
                    out.write(music.track(number, frames))
                elif args.content == "tone":
                    out.write(tone_samples(number, frames))
                else:
                    out.write(bytes(frames * FRAME_BYTES))
            cue.append("    INDEX 01 %s" % msf(lsn + pregap))
            lsn += pregap + frames

    with open(args.output, "w", encoding="utf-8") as f:
        f.write("\n".join(cue) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
