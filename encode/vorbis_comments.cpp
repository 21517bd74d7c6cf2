// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/vorbis_comments.h"

#include "encode/genres.h"

namespace tavik {

CommentList VorbisCommentFields(const ItemTags& tags) {
  const char* genre = tags.genreIndex >= 1 ? GenreName(tags.genreIndex - 1u) : nullptr;
  CommentList fields{
      {"ENCODER", kVorbisCommentEncoderName},
      {"TITLE", tags.title},
      {"ARTIST", tags.artist},
  };
  // The album artist only where one is known, as the Ogg encoder writes it.
  if (!tags.albumArtist.empty()) fields.emplace_back("ALBUMARTIST", tags.albumArtist);
  fields.insert(fields.end(), {
                                  {"ALBUM", tags.album},
                                  {"DATE", tags.year},
                                  {"GENRE", genre != nullptr ? genre : ""},
                                  {"COMMENT", tags.comment},
                                  {"TRACKNUMBER", std::to_string(tags.trackNumber)},
                              });
  return fields;
}

}  // namespace tavik
