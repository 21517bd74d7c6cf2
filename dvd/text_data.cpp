// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/text_data.h"

#include <algorithm>

#include "dvd/ifo_bytes.h"
#include "dvd/player_titles.h"

namespace tavik {

namespace {

// Table header: bytes 0-11 are the id, 14-15 the language count (big-endian), 16-19 the offset of
// the last byte. Each 8-byte language entry follows it: code in bytes 0-1, charset at 3, unit
// start at 4.
constexpr uint64_t kHeaderSize = 20;
constexpr uint64_t kLanguageEntrySize = 8;
constexpr uint64_t kUnitHeaderSize = 8;
constexpr uint64_t kItemSize = 4;
constexpr unsigned kMaxLanguages = 99;
// A text table is a few sectors; more than this is not a table.
constexpr uint64_t kMaxTableBytes = 1u << 20;

constexpr uint8_t kCharsetLatin1 = 0x11;

// Only codes below 0x100 arrive here, so two bytes suffice: 0xE9 becomes C3 A9.
void AppendUtf8(std::string* out, unsigned code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The bytes of one text in UTF-8: ISO 8859-1 as it stands, anything else
// as ISO 646 (a byte outside it becomes '?'). Control characters are left out.
std::string TextOf(const IfoTable& t, uint64_t from, uint64_t end, uint8_t charset) {
  std::string s;
  for (uint64_t i = from; i < end && t.Has(i, 1); ++i) {
    const uint8_t b = t.bytes[i];
    // NUL or tab ends a text; other C0 controls and DEL are dropped.
    if (b == 0x00 || b == 0x09) break;
    if (b < 0x20 || b == 0x7F) continue;
    if (b >= 0x80 && charset != kCharsetLatin1) {
      s.push_back('?');
    } else if (b >= 0x80 && b < 0xA0) {
      continue;  // C1 controls
    } else {
      AppendUtf8(&s, b);
    }
  }
  return s;
}

std::string TrimmedId(const IfoTable& t) {
  std::string id;
  for (uint64_t i = 0; i < 12 && t.Has(i, 1); ++i) {
    const uint8_t b = t.bytes[i];
    // Bytes that are not printable ASCII become spaces, which are then trimmed off the end with
    // the padding.
    id.push_back(b >= 0x20 && b < 0x7F ? static_cast<char>(b) : ' ');
  }
  while (!id.empty() && id.back() == ' ') id.pop_back();
  return id;
}

DvdTextLanguage DecodeUnit(const IfoTable& t, uint64_t unit, uint64_t tableEnd, const uint8_t code[2],
                           uint8_t charset) {
  DvdTextLanguage lang;
  lang.charset = charset;
  const auto letter = [](uint8_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (letter(code[0]) && letter(code[1])) {
    // OR with 0x20 lowercases an ASCII letter; a code that is not two letters leaves language at
    // its default.
    lang.language = {static_cast<char>(code[0] | 0x20), static_cast<char>(code[1] | 0x20)};
  }
  uint16_t items = 0;
  uint32_t unitLast = 0;
  // Unit header: item count at 0, offset of the unit's last byte at 4, both relative to the unit's
  // start.
  if (!t.Has(unit, kUnitHeaderSize) || !t.Be16(unit, &items) || !t.Be32(unit + 4, &unitLast)) return lang;
  // The unit ends where it says, but never past the table or the bytes read.
  const uint64_t unitEnd = std::min({unit + uint64_t{unitLast} + 1, tableEnd, t.valid});
  for (uint64_t i = 0; i < items; ++i) {
    // Items are 4 bytes from unit+8: a type byte, then at +2 a text offset relative to the unit's
    // start.
    const uint64_t item = unit + kUnitHeaderSize + kItemSize * i;
    if (item + kItemSize > unitEnd) break;
    DvdTextString s;
    s.type = t.bytes[item];
    uint16_t textStart = 0;
    t.Be16(item + 2, &textStart);
    // Offset 0 means no text. The string is still pushed, so entries stay in step with the items.
    if (textStart != 0 && unit + textStart < unitEnd) s.text = TextOf(t, unit + textStart, unitEnd, charset);
    lang.strings.push_back(std::move(s));
  }
  return lang;
}

}  // namespace

DvdTextData DecodeDvdTextTable(const uint8_t* data, size_t size) {
  DvdTextData d;
  IfoTable t;
  t.bytes.assign(data, data + size);
  t.valid = size;
  uint16_t count = 0;
  uint32_t last = 0;
  if (!t.Has(0, kHeaderSize) || !t.Be16(14, &count) || !t.Be32(16, &last)) return d;
  d.id = TrimmedId(t);
  // last names the last byte, so +1 makes the end exclusive; it is capped at the bytes actually
  // held.
  const uint64_t tableEnd = std::min(uint64_t{last} + 1, t.valid);
  for (unsigned i = 0; i < std::min<unsigned>(count, kMaxLanguages); ++i) {
    const uint64_t entry = kHeaderSize + kLanguageEntrySize * i;
    uint32_t start = 0;
    if (entry + kLanguageEntrySize > tableEnd || !t.Be32(entry + 4, &start)) break;
    // A unit cannot begin inside the table's header and search pointers.
    if (start < kHeaderSize + kLanguageEntrySize * count || start >= tableEnd) continue;
    d.languages.push_back(DecodeUnit(t, start, tableEnd, &t.bytes[entry], t.bytes[entry + 3]));
  }
  return d;
}

DvdTextData ReadDvdTextData(DiscFiles& files) {
  std::unique_ptr<DiscFile> vmg = files.Open(kVideoManagerIfoName);
  if (!vmg) return {};
  IfoTable head;
  uint32_t sector = 0;
  // Sector 0 in the manager header means the disc has no text table.
  if (!ReadIfoBlock(*vmg, 0, kDvdSectorSize, &head) || !head.Be32(kVmgTextTableSector, &sector) || sector == 0) {
    return {};
  }
  const uint64_t offset = uint64_t{sector} * kDvdSectorSize;
  const uint64_t size = vmg->Size();
  if (offset >= size) return {};
  IfoTable table;
  // At most kMaxTableBytes are read from the table's sector on. Only the bytes read are decoded.
  if (!ReadIfoBlock(*vmg, offset, std::min(size - offset, kMaxTableBytes), &table)) return {};
  return DecodeDvdTextTable(table.bytes.data(), static_cast<size_t>(table.valid));
}

}  // namespace tavik
