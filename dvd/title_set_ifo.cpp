// SPDX-License-Identifier: GPL-3.0-or-later
#include "dvd/title_set_ifo.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "dvd/player_titles.h"

namespace tavik {

namespace {

// Title-set header: sector number, within the file, of the cell address
// table.
constexpr uint64_t kCellAddressSector = 0xE0;

// Empty when the file passes; else what is wrong with it.
std::string CheckTitleSetFile(DiscFile& file, IfoTable* header) {
  if (!ReadIfoBlock(file, 0, kDvdSectorSize, header) || header->valid < kDvdSectorSize) {
    return "is shorter than its header";
  }
  if (std::memcmp(header->bytes.data(), "DVDVIDEO-VTS", 12) != 0) return "does not name itself a title set";
  for (const uint64_t field : {kPgciSectorField, kPartOfTitleSectorField, kCellAddressSector}) {
    uint32_t sector = 0;
    IfoTable table;
    if (!header->Be32(field, &sector)) return "is shorter than its header";
    if (sector == 0) continue;  // no such table
    if (!ReadIfoTable(file, sector, &table) || table.valid < 8) {
      return "has tables that cannot be read";
    }
    // A title set's table of program chains holds at least one: an empty
    // one is a damaged one.
    uint16_t count = 0;
    if (field == kPgciSectorField && (!table.Be16(0, &count) || count == 0)) {
      return "has an empty table of program chains";
    }
  }
  return "";
}

}  // namespace

std::string TitleSetBackupName(unsigned titleSet) {
  char name[32];
  std::snprintf(name, sizeof name, "VTS_%02u_0.BUP", titleSet);
  return name;
}

std::optional<TitleSetIfo> OpenTitleSetIfo(DiscFiles& files, unsigned titleSet) {
  const std::string ifoName = TitleSetIfoName(titleSet);
  const std::string bupName = TitleSetBackupName(titleSet);
  TitleSetIfo ifo;
  ifo.file = files.Open(ifoName);
  std::string ifoProblem = ifo.file ? CheckTitleSetFile(*ifo.file, &ifo.header) : "is missing";
  if (ifoProblem.empty()) return ifo;

  TitleSetIfo bup;
  bup.backup = true;
  bup.file = files.Open(bupName);
  const std::string bupProblem = bup.file ? CheckTitleSetFile(*bup.file, &bup.header) : "is missing";
  if (bupProblem.empty()) {
    // A disc that simply ends before this title set has neither file: only
    // a present backup makes a missing IFO worth a line.
    LogLine("dvd: %s: %s %s; its backup %s is used", files.Describe().c_str(), ifoName.c_str(),
            ifoProblem.c_str(), bupName.c_str());
    return bup;
  }
  if (!ifo.file && !bup.file) return std::nullopt;
  LogLine("dvd: %s: %s %s, and its backup %s %s", files.Describe().c_str(), ifoName.c_str(), ifoProblem.c_str(),
          bupName.c_str(), bupProblem.c_str());
  return std::move(ifo.file ? ifo : bup);
}

}  // namespace tavik
