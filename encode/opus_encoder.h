// SPDX-License-Identifier: GPL-3.0-or-later
// Opus output (Ogg Opus): the PCM of one item resampled to 48,000 Hz and
// encoded at the bit rate and mode of the settings, with the item's tags as
// Vorbis comments. The stream carries its pre-skip and its exact end, so a
// player that honours them decodes exactly the source's length at 48 kHz.
#pragma once

#include <cstdint>
#include <string>

#include "core/item_outcome.h"
#include "core/messages.h"
#include "core/state.h"
#include "encode/encoder_common.h"
#include "encode/item_file.h"

namespace tavik {

struct OpusJob {
  std::string path;                    // output file, ends in ".opus"
  const ItemSource* source = nullptr;  // what the item's reader lost; null: nothing
  ItemOutcome outcome;                 // how the item ended, set by EncodeOpus
  EncoderFeed feed;                    // ring and item; defaults: g_pcmRing, g_currentItem
};
extern OpusJob g_opusJob;

// Encodes the item's PCM from g_pcmRing (16-bit stereo at PcmRingRate),
// tagged with the tags of item g_currentItem, by the rules of
// RunRingEncoder.
void EncodeOpus(WindowHandle progressWnd, OpusJob& job);

// The bit rate in bit/s the encoder is given: the setting in kbit/s, held
// to 6..510.
int32_t OpusBitsPerSecond(const Settings& settings);

}  // namespace tavik
