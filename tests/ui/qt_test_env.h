// SPDX-License-Identifier: GPL-3.0-or-later
// The QApplication every GUI test runs in (offscreen unless the caller set
// QT_QPA_PLATFORM), created once before the first test.
#pragma once

namespace tavik::test {

// Events are processed for `ms` milliseconds.
void Pump(int ms);

}  // namespace tavik::test
