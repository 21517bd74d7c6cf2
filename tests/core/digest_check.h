// SPDX-License-Identifier: GPL-3.0-or-later
// For the digest tests: a digest in lower-case hex, and a digest checked at
// every padding boundary against the system's command for it, fed whole and
// in pieces.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tavik::test {

template <size_t N>
std::string HexOf(const std::array<uint8_t, N>& digest) {
  std::string hex;
  for (uint8_t b : digest) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

// For texts of 1 to 1000 bytes around the block and padding boundaries:
// `tool` (e.g. md5sum) on the text in a file, `wholeHex` on the text at once
// and Digest fed 7 bytes at a time give the same hex digest.
template <typename Digest>
void ExpectPaddingBoundariesAgreeWithTool(const std::string& tool,
                                          const std::function<std::string(const std::string&)>& wholeHex) {
  TempDir dir;
  for (size_t length : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
    SCOPED_TRACE(length);
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>((i * 131 + 7) & 0xFF);
    const auto file = dir / ("t" + std::to_string(length));
    WriteFileBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
    const auto r = RunCommand({tool, file.string()});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    Digest pieces;
    for (size_t at = 0; at < length; at += 7) pieces.Add(text.data() + at, std::min<size_t>(7, length - at));
    const std::string piecesHex = HexOf(pieces.Finish());
    const std::string want = r.out.substr(0, piecesHex.size());
    EXPECT_EQ(wholeHex(text), want);
    EXPECT_EQ(piecesHex, want);
  }
}

}  // namespace tavik::test
