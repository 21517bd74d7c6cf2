// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/genres.h"

#include <strings.h>

namespace tavik {
namespace {
// The array's bound ties the list to the header's kGenreCount, so a list with more names than that
// does not compile. A name's position in the list is its genre number.
constexpr const char* kGenres[kGenreCount] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip Hop", "Vocal", "Jazz Funk", "Fusion", "Trance", "Classical",
    "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise",
    "Alternative Rock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic",
    "Pop Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40",
    "Christian Rap", "Pop Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychadelic", "Rave", "ShowTunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz",
    "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk Rock",
    "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic",
    "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic",
    "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony",
    "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba",
    "Folklore", "Ballad", "Power Ballad", "Rhytmic Soul", "Freestyle", "Duet", "Punk Rock",
    "Drum Solo", "A Capella", "Euro House", "Dance Hall", "Goa", "Drum & Bass", "Club House",
    "Hardcore", "Terror", "Indie", "BritPop", "Negerpunk", "Polsk Punk", "Beat",
    "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover",
    "Contemporary Christian", "Christian Rock", "Merengue", "Salsa", "Trash Metal", "Anime",
    "JPop", "SynthPop",
};
}  // namespace

// Numbers from 0 to 147 index the table directly. Anything from 148 up returns nullptr, and so
// does the item-level index when it is used without subtracting one.
const char* GenreName(std::size_t number) { return number < kGenreCount ? kGenres[number] : nullptr; }

std::size_t GenreCount() { return kGenreCount; }

// A linear scan of the 148 names using case-insensitive strcasecmp; the first match wins. Example:
// "jazz" matches "Jazz" and returns 8.
int GenreNumberByName(const char* name) {
  // A null name never matches any entry, so it gets -1, the same answer as an unknown name.
  if (name == nullptr) return -1;
  for (std::size_t i = 0; i < kGenreCount; ++i) {
    if (strcasecmp(kGenres[i], name) == 0) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace tavik
