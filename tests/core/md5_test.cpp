// SPDX-License-Identifier: GPL-3.0-or-later
// MD5: the published test vectors, and every padding boundary against the
// md5sum tool, fed whole and in pieces.
#include "core/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "digest_check.h"
#include "support/test_support.h"

namespace tavik {
namespace {

std::string Md5Hex(const std::string& text) {
  Md5 md5;
  md5.Add(text.data(), text.size());
  return test::HexOf(md5.Finish());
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
  test::ExpectPaddingBoundariesAgreeWithTool<Md5>("md5sum", Md5Hex);
}

}  // namespace
}  // namespace tavik
