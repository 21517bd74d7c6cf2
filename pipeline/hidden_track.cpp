// SPDX-License-Identifier: GPL-3.0-or-later
#include "pipeline/hidden_track.h"

#include <algorithm>
#include <cstdio>

#include "pipeline/cd_job.h"
#include "platform/cd_access.h"

namespace tavik {

// Returns 0 when the table of contents was not read, the disc lists no tracks, or track 1 is not
// audio; otherwise track 1's start sector, capped at the lead-out so the count never runs past the
// end of the disc.
uint32_t HiddenSectors(const CdDiscRecord& disc) {
  if (!disc.tocRead || disc.tracks.empty() || !disc.tracks.front().audio) return 0;
  return std::min(disc.tracks.front().startSector, disc.leadOut);
}

HiddenTrack ScanHiddenTrack(const std::string& drive, const CdDiscRecord& disc) {
  HiddenTrack hidden;
  hidden.sectors = HiddenSectors(disc);
  if (hidden.sectors == 0) return hidden;
  // Both buffers are made before the drive is opened, so a failed allocation returns with
  // `sectors` set and `read` still false, and no handle is left open.
  CdReadBlockPtr block = NewCdReadBlock(kCdReadFrames);
  CdReadBlockPtr overlap = NewCdReadBlock(kCdOverlapFrames);
  if (!block || !overlap) return hidden;
  CdAccess& cd = CurrentCdAccess();
  const CdHandle handle = cd.GetCDHandle(drive);
  if (handle == 0) return hidden;
  hidden.read = true;
  for (uint32_t at = 0; at < hidden.sectors && !hidden.sound; at += kCdReadFrames) {
    // The last chunk is shortened to what remains: with 100 sectors to scan and `at` at 90, a
    // larger chunk size still reads only 10 frames.
    const uint32_t frames = std::min(kCdReadFrames, hidden.sectors - at);
    block->startFrame = at;
    block->frameCount = frames;
    block->dataLength = 0;
    block->dataOffset = 0;
    // A failed read, an offset outside the buffer or a short length marks the scan unreadable, but
    // the loop goes on, so sound in a later chunk is still found.
    if (ReadCdBlock(handle, *block, *overlap) != kCdOk || block->dataOffset < 0 ||
        static_cast<uint64_t>(block->dataOffset) + block->dataLength > block->capacity ||
        block->dataLength != frames * kCdFrameBytes) {
      hidden.read = false;
      continue;
    }
    const uint8_t* data = block->data + block->dataOffset;
    for (uint32_t i = 0; i < block->dataLength; ++i) {
      if (data[i] != 0) {
        hidden.sound = true;
        // Byte `i` lies in frame `i / kCdFrameBytes` of this chunk, so a first nonzero byte in the
        // chunk's third frame gives `at + 2`.
        hidden.firstSound = at + i / kCdFrameBytes;
        break;
      }
    }
  }
  cd.CloseCDHandle(handle);
  return hidden;
}

std::string HiddenTrackText(const HiddenTrack& hidden, bool ripped) {
  if (hidden.sectors == 0) return "none (track 1 starts at sector 0)";
  char buf[160];
  // At 75 sectors a second, 4600 sectors is 61 s plus 25 frames, shown as "01:01.25".
  std::snprintf(buf, sizeof buf, "%u sectors (%02u:%02u.%02u) before track 1", hidden.sectors,
                hidden.sectors / 75 / 60, hidden.sectors / 75 % 60, hidden.sectors % 75);
  std::string text = buf;
  // Sound takes precedence over `read`, because a chunk may have failed before the chunk holding
  // sound.
  if (hidden.sound) {
    std::snprintf(buf, sizeof buf, "; sound from sector %u", hidden.firstSound);
    text += buf;
    text += ripped ? "; ripped as Track 00" : "; not ripped";
  } else if (hidden.read) {
    text += ": digital silence, not ripped";
  } else {
    text += ": could not be read, not ripped";
  }
  return text;
}

}  // namespace tavik
