// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed table of 148 genre names (ID3v1 numbering with the common
// extensions). An item's genreIndex is 0 for no genre, k for genre k - 1.
#pragma once

#include <cstddef>

namespace tavik {

inline constexpr std::size_t kGenreCount = 148;

// Name of genre number n (0..147); nullptr outside the table.
const char* GenreName(std::size_t number);
std::size_t GenreCount();

// Genre number for a name (compared ignoring case), or -1.
int GenreNumberByName(const char* name);

}  // namespace tavik
