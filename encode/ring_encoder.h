// SPDX-License-Identifier: GPL-3.0-or-later
// The common run of an encoder that takes one item's PCM from g_pcmRing
// (16-bit stereo, little-endian, at PcmRingRate) and writes one file
// through an OutputFile: the file is made under a temporary name, the PCM
// read until the end of the item or a stop, the stream ended properly (also
// after a stop, so a stopped item's shorter file is valid), and the file's
// fate decided by FinishItemFile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/item_outcome.h"
#include "core/messages.h"
#include "encode/encoder_common.h"
#include "encode/item_file.h"
#include "platform/output_file.h"

namespace tavik {

struct RingEncoderSteps {
  const char* name = "encoder";  // for the log ("flac encoder")
  // Sets the encoder up on the created file; empty, or why it could not.
  std::function<std::string(OutputFile& file)> open;
  // Takes `frames` stereo frames; false ends the item as failed with
  // failure() as the reason.
  std::function<bool(const uint8_t* pcm, size_t frames)> write;
  // Ends the stream (after the last frames, or after a stop with audio);
  // false ends the item as failed with failure() as the reason.
  std::function<bool()> finish;
  std::function<std::string()> failure;
  // Frees the encoder's state; called before the file's fate is decided,
  // whatever happened (may be empty).
  std::function<void()> release;
};

// Stereo frames read from the ring at a time (about 1.5 s at 44.1 kHz).
inline constexpr size_t kRingEncoderReadFrames = 16 * 4096;

// Runs the steps on `path` with the PCM of feed's ring and sets `outcome`
// to the item's outcome (its item number set to feed's item, noted with
// NoteEncoderOutcome); ends with FinishEncoder, so the done flag is set
// last, after the outcome.
void RunRingEncoder(WindowHandle progressWnd, const std::string& path, const ItemSource* source,
                    const RingEncoderSteps& steps, ItemOutcome& outcome, const EncoderFeed& feed = {});

}  // namespace tavik
