// SPDX-License-Identifier: GPL-3.0-or-later
// One item through the encoder of its format: the job struct of that
// encoder filled from the feed, the encoder run on the calling thread, its
// outcome handed back. Used wherever a CD item is encoded, in line or on a
// worker of the pool.
#pragma once

#include <cstdint>
#include <string>

#include "core/item_outcome.h"
#include "encode/encoder_common.h"
#include "encode/item_file.h"

namespace tavik {

// Encodes the feed's PCM into `path` with the encoder of `format` (MP3,
// FLAC, Opus; any other code means Ogg Vorbis, as the CD job has always
// taken it) and stores its outcome in `outcome`. False, with nothing
// encoded and `outcome` untouched, when the Ogg encoder's work block
// cannot be had.
bool EncodeInFormat(uint8_t format, const std::string& path, const ItemSource* source, const EncoderFeed& feed,
                    ItemOutcome& outcome);

}  // namespace tavik
