// SPDX-License-Identifier: GPL-3.0-or-later
// liba52's header, which has no C++ guard and needs the fixed-width integer
// types declared before it.
#pragma once

#include <cstdint>

extern "C" {
#include <a52dec/a52.h>
}
