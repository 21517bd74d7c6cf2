// SPDX-License-Identifier: GPL-3.0-or-later
// The cover picture reader: JPEG and PNG pictures made by ffmpeg and
// ImageMagick give ffprobe's size and the depth of their pixel format;
// cut, damaged, foreign, oversized and unreadable files are refused with a
// reason; an item's picture is read once per job and a refusal logged once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/log.h"
#include "encode/cover_picture.h"
#include "cover_test_pictures.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;

class CoverPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveTool("ffmpeg") || !test::HaveTool("ffprobe") || !test::HaveTool("convert")) {
      TAVIK_SKIP_OR_FAIL("ffmpeg, ffprobe or ImageMagick missing");
    }
    ForgetCoverPictures();
    oldSink_ = SetLogSink([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      log_ += line + "\n";
    });
  }
  void TearDown() override {
    SetLogSink(oldSink_);
    ForgetCoverPictures();
  }
  std::string Log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  int CountInLog(const std::string& text) {
    const std::string log = Log();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  fs::path Jpeg(const std::string& name = "cover.jpg") {
    const fs::path p = dir_ / name;
    EXPECT_TRUE(test::MakeTestPicture(p, "64x48", "yuvj420p"));
    return p;
  }
  fs::path Png(const std::string& name = "cover.png") {
    const fs::path p = dir_ / name;
    EXPECT_TRUE(test::MakeTestPicture(p, "40x30", "rgb24"));
    return p;
  }

  test::TempDir dir_;
  LogSink oldSink_;
  std::mutex mutex_;
  std::string log_;
};

struct Kind {
  const char* name;
  const char* file;      // extension picks the format
  const char* pixFmt;    // ffmpeg's
  std::vector<std::string> convert;  // then ImageMagick, when not empty
  const char* mime;
  uint32_t depth;
  uint32_t colors;
};

// Every kind of picture a user or the cover service may give.
TEST_F(CoverPictureTest, SizeAndDepthOfEveryKind) {
  const std::vector<Kind> kinds = {
      {"jpeg 4:2:0", "a.jpg", "yuvj420p", {}, "image/jpeg", 24, 0},
      {"jpeg 4:4:4", "b.jpg", "yuvj444p", {}, "image/jpeg", 24, 0},
      {"jpeg grey", "c.jpg", "rgb24", {"-colorspace", "Gray"}, "image/jpeg", 8, 0},
      {"jpeg progressive", "d.jpg", "rgb24", {"-interlace", "Plane"}, "image/jpeg", 24, 0},
      {"png rgb", "e.png", "rgb24", {}, "image/png", 24, 0},
      {"png rgba", "f.png", "rgba", {}, "image/png", 32, 0},
      {"png grey", "g.png", "gray", {}, "image/png", 8, 0},
      {"png grey 16", "h.png", "gray16be", {}, "image/png", 16, 0},
      {"png rgb 48", "i.png", "rgb48be", {}, "image/png", 48, 0},
      {"png palette", "j.png", "pal8", {}, "image/png", 24, 256},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    fs::path path = dir_ / k.file;
    if (!k.convert.empty()) {
      const fs::path source = dir_ / (std::string("src-") + k.file + ".png");
      ASSERT_TRUE(test::MakeTestPicture(source, "72x40", k.pixFmt));
      ASSERT_TRUE(test::ConvertPicture(source, path, k.convert));
    } else {
      ASSERT_TRUE(test::MakeTestPicture(path, "72x40", k.pixFmt));
    }
    const test::PictureSize probed = test::ProbePictureSize(path);
    ASSERT_GT(probed.width, 0);
    CoverPicture picture;
    std::string why;
    ASSERT_TRUE(LoadCoverPicture(path.string(), picture, why)) << why;
    EXPECT_EQ(picture.mime, k.mime);
    EXPECT_EQ(picture.width, static_cast<uint32_t>(probed.width));
    EXPECT_EQ(picture.height, static_cast<uint32_t>(probed.height));
    EXPECT_EQ(picture.depth, k.depth);
    EXPECT_EQ(picture.colors, k.colors);
    EXPECT_EQ(picture.bytes, test::ReadFileBytes(path));
    EXPECT_EQ(picture.FileName(), picture.png() ? "cover.png" : "cover.jpg");
  }
}

// A file cut anywhere is refused, whatever the point: the reader walks the
// whole picture to its end marker, every read inside the bytes it has.
TEST_F(CoverPictureTest, EveryCutIsRefused) {
  for (const fs::path& path : {Jpeg(), Png(), dir_ / "p.jpg"}) {
    if (path.filename() == "p.jpg") {
      ASSERT_TRUE(test::ConvertPicture(Png("p-src.png"), path, {"-interlace", "Plane"}));
    }
    const std::vector<uint8_t> whole = test::ReadFileBytes(path);
    ASSERT_GT(whole.size(), 100u);
    CoverPicture picture;
    std::string why;
    ASSERT_TRUE(ParseCoverPicture(whole, picture, why)) << path << ": " << why;
    for (size_t n = 0; n < whole.size(); ++n) {
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
      ASSERT_FALSE(ParseCoverPicture(cut, picture, why)) << path << " cut to " << n << " bytes";
      ASSERT_FALSE(why.empty());
      ASSERT_TRUE(picture.bytes.empty());
    }
    if (path.extension() == ".jpg") {
      // Bytes after the end marker (some cameras add them) are kept.
      std::vector<uint8_t> trailing = whole;
      trailing.insert(trailing.end(), {0, 0, 'x', 'y'});
      EXPECT_TRUE(ParseCoverPicture(trailing, picture, why)) << why;
      EXPECT_EQ(picture.bytes, trailing);
    }
  }
}

TEST_F(CoverPictureTest, ForeignAndDamagedBytesAreRefusedByName) {
  const std::vector<uint8_t> jpeg = test::ReadFileBytes(Jpeg());
  const std::vector<uint8_t> png = test::ReadFileBytes(Png());
  std::vector<uint8_t> badCrc = png;
  badCrc[png.size() / 2] ^= 0x40;  // inside the image data
  std::vector<uint8_t> noFrame = {0xFF, 0xD8, 0xFF, 0xD9};
  std::vector<uint8_t> zeroSize = jpeg;
  for (size_t i = 2; i + 9 < zeroSize.size(); ++i) {
    if (zeroSize[i] == 0xFF && zeroSize[i + 1] == 0xC0) {
      zeroSize[i + 7] = 0;  // width 0
      zeroSize[i + 8] = 0;
      break;
    }
  }
  const std::string text = "just some text, not a picture\n";
  const std::string gif = "GIF89a\x01\x00\x01\x00";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "it is no JPEG or PNG picture"},
      {"text", std::vector<uint8_t>(text.begin(), text.end()), "it is no JPEG or PNG picture"},
      {"gif", std::vector<uint8_t>(gif.begin(), gif.end()), "it is no JPEG or PNG picture"},
      {"png with a damaged chunk", badCrc, "it is a damaged PNG picture"},
      {"jpeg without a frame header", noFrame, "it is a JPEG picture without a frame header"},
      {"jpeg of width 0", zeroSize, "it is a JPEG picture without a size"},
  };
  for (const Case& c : cases) {
    CoverPicture picture;
    std::string why;
    EXPECT_FALSE(ParseCoverPicture(c.bytes, picture, why)) << c.name;
    EXPECT_EQ(why, c.why) << c.name;
  }
}

// The limit: a picture of exactly kMaxCoverBytes is taken, one byte more is
// refused; a larger file is refused before it is read.
TEST_F(CoverPictureTest, SizeLimit) {
  std::vector<uint8_t> bytes = test::ReadFileBytes(Jpeg());
  bytes.resize(kMaxCoverBytes, 0);  // zeros after the end marker
  CoverPicture picture;
  std::string why;
  EXPECT_TRUE(ParseCoverPicture(bytes, picture, why)) << why;
  bytes.push_back(0);
  EXPECT_FALSE(ParseCoverPicture(bytes, picture, why));
  EXPECT_EQ(why, "it is larger than 16 MiB");

  const fs::path huge = dir_ / "huge.jpg";
  test::WriteFileBytes(huge, test::ReadFileBytes(Jpeg()));
  fs::resize_file(huge, 40u << 20);  // sparse: nothing to write or read
  EXPECT_FALSE(LoadCoverPicture(huge.string(), picture, why));
  EXPECT_EQ(why, "it is larger than 16 MiB");
}

TEST_F(CoverPictureTest, UnreadablePathsAreRefused) {
  const fs::path fifo = dir_ / "fifo.jpg";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  CoverPicture picture;
  std::string why;
  // A pipe with no writer must not block the job.
  EXPECT_FALSE(LoadCoverPicture(fifo.string(), picture, why));
  EXPECT_EQ(why, "it is no regular file");
  EXPECT_FALSE(LoadCoverPicture(dir_.str(), picture, why));
  EXPECT_EQ(why, "it is no regular file");
  EXPECT_FALSE(LoadCoverPicture((dir_ / "missing.jpg").string(), picture, why));
  EXPECT_EQ(why, "cannot read it: No such file or directory");
  if (geteuid() != 0) {
    const fs::path locked = Jpeg("locked.jpg");
    fs::permissions(locked, fs::perms::none);
    EXPECT_FALSE(LoadCoverPicture(locked.string(), picture, why));
    EXPECT_EQ(why, "cannot read it: Permission denied");
  }
  // The reason of an earlier call does not stick to a picture read after it.
  ASSERT_FALSE(why.empty());
  EXPECT_TRUE(LoadCoverPicture(Jpeg().string(), picture, why)) << why;
  EXPECT_EQ(why, "");
}

// Within a job a picture is read once and shared; a refused one is logged
// once, however many items name it; the next job starts afresh; a file
// changed on the disk is read again.
TEST_F(CoverPictureTest, ItemPictureReadOncePerJobRefusalLoggedOnce) {
  ItemTags none;
  EXPECT_EQ(ItemCoverPicture(none), nullptr);
  EXPECT_EQ(Log(), "");

  ItemTags good;
  good.coverPath = Jpeg().string();
  const auto first = ItemCoverPicture(good);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(ItemCoverPicture(good), first);
  // Rewritten with another picture: read again.
  ASSERT_TRUE(test::MakeTestPicture(good.coverPath, "32x32", "yuvj444p"));
  const auto second = ItemCoverPicture(good);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->width, 32u);

  ItemTags bad;
  bad.coverPath = (dir_ / "notes.jpg").string();
  test::WriteFileBytes(bad.coverPath, {'n', 'o', 't', 'e', 's'});
  for (int item = 0; item < 5; ++item) EXPECT_EQ(ItemCoverPicture(bad), nullptr);
  const std::string line = "cover picture " + bad.coverPath + " not embedded: it is no JPEG or PNG picture";
  EXPECT_EQ(Log(), line + "\n");
  ForgetCoverPictures();
  EXPECT_EQ(ItemCoverPicture(bad), nullptr);
  EXPECT_EQ(CountInLog(line), 2);
}

TEST(CoverPictureForms, Base64OfTheStandardsExamples) {
  const std::vector<std::pair<std::string, std::string>> examples = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [in, out] : examples) {
    EXPECT_EQ(Base64Encode(reinterpret_cast<const uint8_t*>(in.data()), in.size()), out) << in;
  }
}

// The block body field by field, as a FLAC reader takes it apart.
TEST(CoverPictureForms, PictureBlockLayout) {
  CoverPicture p;
  p.mime = "image/png";
  p.width = 0x01020304;
  p.height = 600;
  p.depth = 24;
  p.colors = 16;
  p.bytes = {0xAA, 0xBB, 0xCC};
  const std::vector<uint8_t> body = FlacPictureBlockBody(p);
  const std::vector<uint8_t> expected = {0, 0, 0, 3,                          // front cover
                                         0, 0, 0, 9,   'i', 'm', 'a', 'g', 'e', '/', 'p', 'n', 'g',
                                         0, 0, 0, 0,                          // no description
                                         1, 2, 3, 4,   0, 0, 2, 0x58,         // 600
                                         0, 0, 0, 24,  0, 0, 0, 16,
                                         0, 0, 0, 3,   0xAA, 0xBB, 0xCC};
  EXPECT_EQ(body, expected);
  EXPECT_EQ(MetadataBlockPictureValue(p), Base64Encode(expected.data(), expected.size()));
}

}  // namespace
}  // namespace tavik
