// SPDX-License-Identifier: GPL-3.0-or-later
// MD5: the published test vectors, and every padding boundary against the
// md5sum tool, fed whole and in pieces.
#include "core/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tavik {
namespace {

std::string Hex(const std::array<uint8_t, 16>& digest) {
  std::string hex;
  for (uint8_t b : digest) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

std::string Md5Hex(const std::string& text) {
  Md5 md5;
  md5.Add(text.data(), text.size());
  return Hex(md5.Finish());
}

TEST(Md5, PublishedVectors) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Md5Hex("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(Md5Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(Md5, PaddingBoundariesAgreeWithMd5sumAndPieces) {
  if (!test::HaveTool("md5sum")) TAVIK_SKIP_OR_FAIL("md5sum missing");
  test::TempDir dir;
  for (size_t length : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u}) {
    SCOPED_TRACE(length);
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>((i * 131 + 7) & 0xFF);
    const auto file = dir / ("t" + std::to_string(length));
    test::WriteFileBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
    const auto r = test::RunCommand({"md5sum", file.string()});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Md5Hex(text), r.out.substr(0, 32));
    Md5 pieces;
    for (size_t at = 0; at < length; at += 7) pieces.Add(text.data() + at, std::min<size_t>(7, length - at));
    EXPECT_EQ(Hex(pieces.Finish()), r.out.substr(0, 32));
  }
}

}  // namespace
}  // namespace tavik
