// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/ifo_bytes.h"

#include <algorithm>
#include <new>

namespace tavik {

namespace {
constexpr uint64_t kMaxTableBytes = 64u << 20;
}  // namespace

bool ReadIfoBlock(DiscFile& file, uint64_t offset, uint64_t length, IfoTable* out) {
  out->valid = 0;
  out->bytes.clear();
  try {
    out->bytes.resize(static_cast<size_t>(length), 0);
  } catch (const std::bad_alloc&) {
    out->bytes.clear();
    return false;
  }
  const int64_t n = file.ReadAt(offset, out->bytes.data(), static_cast<size_t>(length));
  if (n <= 0) return false;
  out->valid = static_cast<uint64_t>(n);
  return true;
}

bool ReadIfoTable(DiscFile& file, uint32_t sector, IfoTable* out) {
  if (sector == 0) return false;
  const uint64_t offset = uint64_t{sector} * kDvdSectorSize;
  if (!ReadIfoBlock(file, offset, kDvdSectorSize, out)) return false;
  uint32_t endAddress = 0;
  if (!out->Be32(4, &endAddress)) return true;  // too short to say more; use what was read
  const uint64_t length = uint64_t{endAddress} + 1;
  if (length <= kDvdSectorSize) return true;
  // Longer than a sector: read it whole, but never more than the file holds
  // nor more than any real table needs (a lying end address must not make
  // us ask for gigabytes).
  const uint64_t size = file.Size();
  const uint64_t available = size > offset ? size - offset : 0;
  const uint64_t wanted = std::min({length, available, kMaxTableBytes});
  if (wanted <= out->valid) return true;
  return ReadIfoBlock(file, offset, wanted, out);
}

PgcLookup FindPgc(const IfoTable& pgci, uint32_t index, PgcLayout* out) {
  uint32_t pgc = 0;
  if (!pgci.Be32(8 + 8 * uint64_t{index} + 4, &pgc)) return PgcLookup::kEnd;
  if (!pgci.Has(pgc, kPgcFixedPart)) return PgcLookup::kSkip;
  const unsigned programs = pgci.bytes[pgc + kPgcProgramCount];
  const unsigned cells = pgci.bytes[pgc + kPgcCellCount];
  if (programs == 0 || cells == 0) return PgcLookup::kSkip;
  uint16_t mapOffset = 0;
  uint16_t cellOffset = 0;
  pgci.Be16(pgc + kPgcProgramMapOffset, &mapOffset);
  pgci.Be16(pgc + kPgcCellTableOffset, &cellOffset);
  const uint64_t map = uint64_t{pgc} + mapOffset;
  const uint64_t cellTable = uint64_t{pgc} + cellOffset;
  if (!pgci.Has(map, programs) || !pgci.Has(cellTable, kCellPlaybackSize * cells)) return PgcLookup::kSkip;
  *out = PgcLayout{pgc, programs, cells, map, cellTable};
  return PgcLookup::kFound;
}

}  // namespace tavik
