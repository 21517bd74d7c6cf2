// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/error_text.h"

#include <cstring>

namespace tavik {

namespace {

// strerror_r comes in two forms: the GNU one returns the text (in the buffer
// or a static string of its own), the POSIX one fills the buffer and returns
// 0. Overloads pick whichever the C library declares.
[[maybe_unused]] const char* TextOf(const char* text, const char* /*buffer*/) { return text; }
[[maybe_unused]] const char* TextOf(int rc, const char* buffer) { return rc == 0 ? buffer : "unknown error"; }

}  // namespace

std::string ErrorText(int err) {
  char buffer[256] = {};
  return TextOf(::strerror_r(err, buffer, sizeof buffer), buffer);
}

}  // namespace tavik
