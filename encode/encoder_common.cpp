// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/encoder_common.h"

#include "core/ring_buffer.h"
#include "core/progress_message.h"

namespace tavik {

std::optional<ItemTags> CurrentItemTags() {
  const unsigned item = g_currentItem.load();
  if (item < 1 || item > kMaxItems) return std::nullopt;
  return g_itemTags[item - 1];
}

void FinishEncoder(WindowHandle progressWnd) {
  g_pcmRing.readerDone = 1;
  SendProgressPercent(progressWnd, 100);
  g_encoderDone = 1;
}

}  // namespace tavik
