// SPDX-License-Identifier: GPL-3.0-or-later
// The cover picture of an item (ItemTags::coverPath): a JPEG or PNG file,
// told by its first bytes, its size and depth read from its own header, and
// the forms the tag writers embed it in (an ID3v2 APIC frame, a FLAC
// PICTURE block, a METADATA_BLOCK_PICTURE comment).
//
// A picture that cannot be used (missing, unreadable, no JPEG or PNG, cut
// short, too large) is never a reason to fail an item: the file is written
// without it and the log gets one line per job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/state.h"

namespace tavik {

// The most picture bytes embedded: what a FLAC PICTURE block (a 24-bit
// length) holds with room for its own fields.
inline constexpr size_t kMaxCoverBytes = (size_t{1} << 24) - 256;

// The picture type of a front cover (ID3v2 APIC and FLAC PICTURE alike).
inline constexpr uint32_t kFrontCoverType = 3;

struct CoverPicture {
  std::vector<uint8_t> bytes;  // the file, unchanged
  std::string mime;            // "image/jpeg" or "image/png"
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;   // bits per pixel
  uint32_t colors = 0;  // entries of a PNG palette; 0 otherwise
  bool png() const { return mime == "image/png"; }
  // "cover.jpg" or "cover.png".
  std::string FileName() const { return png() ? "cover.png" : "cover.jpg"; }
};

// Takes `bytes` as a picture when they are a whole JPEG or PNG image of at
// most kMaxCoverBytes: fills `out` (moving the bytes in) and returns true;
// else false with `why` ("no JPEG or PNG picture", "a cut JPEG picture",
// ...). Every read is bounds-checked; the bytes may be anything.
bool ParseCoverPicture(std::vector<uint8_t> bytes, CoverPicture& out, std::string& why);

// Reads the regular file at `path` (not a device or a pipe) and parses it.
bool LoadCoverPicture(const std::string& path, CoverPicture& out, std::string& why);

// The picture an item's tags name, read once per job and shared by the
// items that name the same unchanged file; null when coverPath is empty or
// the picture cannot be used (then one log line, the first time in a job:
// "cover picture <path> not embedded: <why>"). Thread-safe.
std::shared_ptr<const CoverPicture> ItemCoverPicture(const ItemTags& tags);

// Forgets the pictures read and the failures logged; the end of a job.
void ForgetCoverPictures();

// The body of a FLAC PICTURE metadata block (no block header) for a front
// cover with an empty description, as METADATA_BLOCK_PICTURE carries it.
std::vector<uint8_t> FlacPictureBlockBody(const CoverPicture& picture);

// Standard base64 (RFC 4648, with padding).
std::string Base64Encode(const uint8_t* data, size_t length);

// The value of a METADATA_BLOCK_PICTURE comment: base64 of the block body.
std::string MetadataBlockPictureValue(const CoverPicture& picture);

}  // namespace tavik
