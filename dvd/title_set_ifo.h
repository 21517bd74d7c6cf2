// SPDX-License-Identifier: GPL-3.0-or-later
// A title set's information file, read from its backup when the file
// itself cannot be read or fails its checks.
#pragma once

#include <memory>
#include <optional>

#include "dvd/disc_files.h"
#include "dvd/ifo_bytes.h"

namespace tavik {

struct TitleSetIfo {
  std::unique_ptr<DiscFile> file;
  IfoTable header;  // the first sector, as read
  bool backup = false;
};

// Title set n's VTS_nn_0.IFO when it passes its checks (a whole header
// sector that names itself "DVDVIDEO-VTS", and the program chain, part of
// title and cell address tables it points to, where it points to them, can
// be read); otherwise
// VTS_nn_0.BUP when that passes them, with a log line naming both. When
// neither passes, the one that exists (the IFO first) as it is, or nothing
// when neither exists.
std::optional<TitleSetIfo> OpenTitleSetIfo(DiscFiles& files, unsigned titleSet);

// The backup's name: "VTS_01_0.BUP".
std::string TitleSetBackupName(unsigned titleSet);

}  // namespace tavik
