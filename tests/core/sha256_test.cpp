// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-256: the published test vectors, and every padding boundary against
// the sha256sum tool, fed whole and in pieces.
#include "core/sha256.h"

#include <gtest/gtest.h>

#include <string>

#include "digest_check.h"
#include "support/test_support.h"

namespace tavik {
namespace {

TEST(Sha256, PublishedVectors) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha256, PaddingBoundariesAgreeWithSha256sumAndPieces) {
  if (!test::HaveTool("sha256sum")) TAVIK_SKIP_OR_FAIL("sha256sum missing");
  test::ExpectPaddingBoundariesAgreeWithTool<Sha256>("sha256sum",
                                                    [](const std::string& text) { return Sha256Hex(text); });
}

}  // namespace
}  // namespace tavik
