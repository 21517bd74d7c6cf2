// SPDX-License-Identifier: GPL-3.0-or-later
// For the online lookup tests: the five texts a release gives an item,
// compared in one assertion that names every field that differs.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/state.h"

namespace tavik::test {

struct ReleaseTags {
  std::string album, albumArtist, artist, year, title;
};

inline ::testing::AssertionResult HasReleaseTags(const ItemTags& got, const ReleaseTags& want) {
  std::string differ;
  const auto field = [&differ](const char* name, const std::string& g, const std::string& w) {
    if (g != w) differ += std::string(name) + " is \"" + g + "\", expected \"" + w + "\"; ";
  };
  field("album", got.album, want.album);
  field("albumArtist", got.albumArtist, want.albumArtist);
  field("artist", got.artist, want.artist);
  field("year", got.year, want.year);
  field("title", got.title, want.title);
  if (differ.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differ;
}

}  // namespace tavik::test
