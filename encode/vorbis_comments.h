// SPDX-License-Identifier: GPL-3.0-or-later
// The Vorbis comments of an item, as every format that carries them (Ogg
// Vorbis, FLAC, Opus) writes them: the same keys in the same order.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/state.h"

namespace tavik {

// The name the files give as their encoder ("ENCODER").
inline constexpr const char* kVorbisCommentEncoderName = "Quillmar Aurilex";

using CommentList = std::vector<std::pair<std::string, std::string>>;

// ENCODER, TITLE, ARTIST, ALBUM, DATE, GENRE (the name; empty for none),
// COMMENT, TRACKNUMBER (decimal), in this order; every key present, also
// with an empty value, as the Ogg encoder writes them.
CommentList VorbisCommentFields(const ItemTags& tags);

}  // namespace tavik
