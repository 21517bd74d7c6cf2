// SPDX-License-Identifier: GPL-3.0-or-later
#include "disc/cd_text.h"

#include "core/log.h"
#include "core/state.h"
#include "platform/cd_access.h"

namespace tavik {

namespace {

// Returns 1 when the field was overwritten and 0 when `value` is empty, so the caller can sum the
// fields it filled while empty texts leave the tag as it was.
int Put(std::string& field, const std::string& value) {
  if (value.empty()) return 0;
  field = value;
  return 1;
}

}  // namespace

int ApplyCdTextToTags(const CdText& text) {
  int set = 0;
  for (int item = 1; item <= kMaxItems; ++item) {
    ItemTags& tags = g_itemTags[static_cast<size_t>(item - 1)];
    const auto found = text.tracks.find(item);
    // A track missing from the map gets these empty fields, so only the disc's album and performer
    // reach its tags.
    const CdTextFields none;
    const CdTextFields& track = found != text.tracks.end() ? found->second : none;
    set += Put(tags.album, text.disc.title);
    set += Put(tags.albumArtist, text.disc.performer);
    // A track with no performer of its own gets the disc's performer as its artist.
    set += Put(tags.artist, track.performer.empty() ? text.disc.performer : track.performer);
    set += Put(tags.title, track.title);
  }
  return set;
}

bool ApplyCdText(WParam driveIndex) {
  if (driveIndex >= g_drives.size()) return false;
  const DriveEntry& drive = g_drives[driveIndex];
  CdAccess& cd = CurrentCdAccess();
  const CdHandle handle = cd.GetCDHandle(drive.path);
  // A handle of 0 means the drive could not be opened.
  if (handle == 0) return false;
  CdText text;
  const bool found = cd.ReadCdText(handle, text);
  // Closed before `found` is checked, so the handle is released on both paths.
  cd.CloseCDHandle(handle);
  if (!found) return false;
  const int set = ApplyCdTextToTags(text);
  LogLine("CD-TEXT of %s: album \"%s\", performer \"%s\", %zu tracks with text; %d tag fields filled",
          drive.path.c_str(), text.disc.title.c_str(), text.disc.performer.c_str(), text.tracks.size(), set);
  return true;
}

}  // namespace tavik
