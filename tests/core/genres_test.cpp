// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "encode/genres.h"

namespace tavik {
namespace {

// The table has 148 entries, numbered 0 to 147; each case's name is checked exactly as the table
// spells it.
TEST(GenreTable, HasTheNamesAtTheirNumbers) {
  ASSERT_EQ(GenreCount(), 148u);
  const struct {
    size_t number;
    const char* name;
  } cases[] = {
      {0, "Blues"},       {1, "Classic Rock"}, {12, "Other"},    {14, "R&B"},
      {67, "Psychadelic"}, {79, "Hard Rock"},   {85, "Bebob"},    {118, "Rhytmic Soul"},
      {126, "Goa"},        {128, "Club House"}, {139, "Crossover"}, {147, "SynthPop"},
  };
  for (const auto& c : cases) EXPECT_STREQ(GenreName(c.number), c.name) << c.number;
  // One past the last number gives nullptr, not a name.
  EXPECT_EQ(GenreName(148), nullptr);
}

TEST(GenreTable, NamesAreUniqueAndFoundByName) {
  std::set<std::string> names;
  for (size_t i = 0; i < GenreCount(); ++i) {
    ASSERT_NE(GenreName(i), nullptr);
    names.insert(GenreName(i));
    // Each name maps back to its own number.
    EXPECT_EQ(GenreNumberByName(GenreName(i)), static_cast<int>(i));
  }
  // The set's size confirms all names are distinct.
  EXPECT_EQ(names.size(), 148u);
  // The name lookup ignores case; an unknown name gives -1.
  EXPECT_EQ(GenreNumberByName("synthpop"), 147);
  EXPECT_EQ(GenreNumberByName("Polka Metal"), -1);
}

}  // namespace
}  // namespace tavik
