// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace tavik {

// The system's text for an errno value ("No such file or directory"). Safe
// to call from any thread, unlike std::strerror.
std::string ErrorText(int err);

}  // namespace tavik
