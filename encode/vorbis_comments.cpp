// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/vorbis_comments.h"

#include "encode/genres.h"

namespace tavik {

CommentList VorbisCommentFields(const ItemTags& tags) {
  const char* genre = tags.genreIndex >= 1 ? GenreName(tags.genreIndex - 1u) : nullptr;
  return {
      {"ENCODER", kVorbisCommentEncoderName},
      {"TITLE", tags.title},
      {"ARTIST", tags.artist},
      {"ALBUM", tags.album},
      {"DATE", tags.year},
      {"GENRE", genre != nullptr ? genre : ""},
      {"COMMENT", tags.comment},
      {"TRACKNUMBER", std::to_string(tags.trackNumber)},
  };
}

}  // namespace tavik
