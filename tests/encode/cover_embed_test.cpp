// SPDX-License-Identifier: GPL-3.0-or-later
// The cover picture in the files of every encoder (MP3: an ID3v2.3 APIC
// frame; FLAC: a PICTURE block; Ogg Vorbis and Opus: a
// METADATA_BLOCK_PICTURE comment), for CD and DVD items: read back by
// mutagen and taken out again by ffmpeg byte for byte, kept through the
// ReplayGain rewrite; a picture that cannot be used leaves the file without
// it, complete, and one log line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <sstream>

#include "core/ring_buffer.h"
#include "core/state.h"
#include "cover_test_pictures.h"
#include "encode/cover_picture.h"
#include "encode/encoders.h"
#include "encode/id3_tag.h"
#include "encode/flac_encoder.h"
#include "encode/opus_encoder.h"
#include "encode/replay_gain.h"
#include "encode_test_util.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;

using test::SystemPython;

// The pictures mutagen finds in a file, each compared with the source
// picture's bytes: "COUNT=n", then per picture its fields and "SAME=1" when
// its data are the source's bytes.
std::map<std::string, std::string> MutagenPictures(const fs::path& file, const fs::path& source) {
  static const char* kScript = R"(
import sys, base64, mutagen
from mutagen.flac import Picture
f = mutagen.File(sys.argv[1])
src = open(sys.argv[2], 'rb').read()
kind = type(f).__name__
pics = []
if kind == 'FLAC':
    pics = list(f.pictures)
elif kind == 'MP3':
    print('ID3=%d.%d' % f.tags.version[:2])
    pics = f.tags.getall('APIC')
else:
    pics = [Picture(base64.b64decode(v)) for v in (f.tags.get('METADATA_BLOCK_PICTURE') or [])]
print('KIND=' + kind)
print('COUNT=%d' % len(pics))
for p in pics[:1]:
    print('TYPE=%d' % p.type)
    print('MIME=' + p.mime)
    print('DESC=' + p.desc)
    if kind != 'MP3':
        print('SIZE=%dx%d depth %d colors %d' % (p.width, p.height, p.depth, p.colors))
    print('SAME=%d' % (p.data == src))
)";
  return test::PythonKeyValues(kScript, {file.string(), source.string()});
}

// ffmpeg's attached picture stream, copied out unchanged; empty when
// ffprobe sees none.
std::vector<uint8_t> FfmpegAttachedPicture(const fs::path& file, const fs::path& out) {
  const test::CommandResult probe =
      test::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                        "stream=codec_type:stream_disposition=attached_pic", "-of", "csv=p=0", file.string()});
  EXPECT_EQ(probe.exitCode, 0) << probe.out;
  if (probe.out.find("video,1") == std::string::npos) return {};
  const test::CommandResult r = test::RunCommand({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", file.string(),
                                                  "-map", "0:v:0", "-c", "copy", "-frames:v", "1", "-f", "image2",
                                                  out.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  return test::ReadFileBytes(out);
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class CoverEmbedTest : public test::AnyFormatEncoderTest {
 protected:
  void SetUp() override {
    test::AnyFormatEncoderTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ForgetCoverPictures();
  }
  void TearDown() override {
    ForgetCoverPictures();
    UnloadMp3Encoder();
    test::EncoderTest::TearDown();
  }

  // Encodes item `item` of a job of `discKind` as `format` (a DVD item on
  // an encoder thread of its own, as the DVD job runs it); the outcome.
  ItemOutcome EncodeItem(int32_t discKind, int item, uint8_t format) {
    g_discKind = discKind;
    ItemOutcome* outcome =
        BeginItem(item, format, (dir_ / ("Item " + std::to_string(item) + test::FormatExtension(format))).string());
    const uint32_t rate = discKind == kDiscDvd ? 48000 : 44100;
    Encode(test::StereoSine(rate, rate / 2, {440, 0.3}, {660, 0.3}), discKind == kDiscDvd);
    return *outcome;
  }

  // Starts a job's shared state, with the MP3 library when it is needed.
  bool StartJob(int32_t discKind, uint8_t format) {
    test::StartJob(discKind);
    return format != kFormatMp3 || LoadMp3Encoder();
  }
};

struct EmbedCase {
  const char* name;
  uint8_t format;
  int32_t discKind;
  const char* picture;  // "jpeg", "png" (palette) or "big" (a PNG of about 900 KB)
};

class CoverEmbedFormats : public CoverEmbedTest, public ::testing::WithParamInterface<EmbedCase> {};

TEST_P(CoverEmbedFormats, PictureReadBackByteForByteAndKeptThroughReplayGain) {
  const EmbedCase& c = GetParam();
  if (!StartJob(c.discKind, c.format)) TAVIK_SKIP_OR_FAIL("the MP3 encoder library is missing");
  const std::string kind = c.picture;
  const fs::path picture = dir_ / (kind == "jpeg" ? "front.jpg" : "front.png");
  if (kind == "big") {
    ASSERT_TRUE(test::MakeNoisePng(picture, "600x500"));
  } else {
    ASSERT_TRUE(test::MakeTestPicture(picture, "96x64", kind == "jpeg" ? "yuvj420p" : "pal8"));
  }
  const test::PictureSize size = test::ProbePictureSize(picture);
  g_itemTags[0].coverPath = picture.string();
  g_itemTags[0].title = "Morning";

  const ItemOutcome outcome = EncodeItem(c.discKind, 1, c.format);
  ASSERT_EQ(outcome.status, ItemStatus::kComplete) << outcome.reason << Log();
  EXPECT_EQ(Log().find("cover"), std::string::npos) << Log();
  const std::string mime = kind == "jpeg" ? "image/jpeg" : "image/png";

  auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    const auto m = MutagenPictures(outcome.path, picture);
    EXPECT_EQ(m.count("COUNT") ? m.at("COUNT") : "", "1");
    EXPECT_EQ(m.count("TYPE") ? m.at("TYPE") : "", "3");
    EXPECT_EQ(m.count("MIME") ? m.at("MIME") : "", mime);
    EXPECT_EQ(m.count("SAME") ? m.at("SAME") : "", "1");
    if (c.format == kFormatMp3) {
      EXPECT_EQ(m.count("ID3") ? m.at("ID3") : "", "2.3");
    } else if (c.format != kFormatOpus) {
      // Opus: libopusenc reads the picture's header itself.
      const std::string depth = kind == "jpeg" ? " depth 24 colors 0" : kind == "big" ? " depth 24 colors 0"
                                                                                       : " depth 24 colors 256";
      EXPECT_EQ(m.count("SIZE") ? m.at("SIZE") : "",
                std::to_string(size.width) + "x" + std::to_string(size.height) + depth);
    } else {
      EXPECT_EQ(m.count("SIZE") ? m.at("SIZE").substr(0, m.at("SIZE").find(' ')) : "",
                std::to_string(size.width) + "x" + std::to_string(size.height));
    }
    EXPECT_EQ(FfmpegAttachedPicture(outcome.path, dir_ / ("out-" + std::string(when) + picture.extension().string())),
              test::ReadFileBytes(picture));
    // The audio is untouched by the picture before it.
    const test::Decoded d = test::DecodeWithFfmpeg(outcome.path);
    EXPECT_TRUE(d.ok) << d.log;
    EXPECT_GT(d.frames(), 0u);
  };
  check("encoded");

  std::string error;
  ASSERT_TRUE(WriteReplayGainTags(outcome.path, c.format, ReplayGain{{-20.0, 0.5}, {-21.0, 0.6}}, error)) << error;
  check("after ReplayGain");
}

INSTANTIATE_TEST_SUITE_P(
    AllFormats, CoverEmbedFormats,
    ::testing::Values(EmbedCase{"Mp3JpegCd", kFormatMp3, kDiscAudioCd, "jpeg"},
                      EmbedCase{"Mp3PngDvd", kFormatMp3, kDiscDvd, "png"},
                      EmbedCase{"Mp3BigCd", kFormatMp3, kDiscAudioCd, "big"},
                      EmbedCase{"OggJpegDvd", kFormatOgg, kDiscDvd, "jpeg"},
                      EmbedCase{"OggPngCd", kFormatOgg, kDiscAudioCd, "png"},
                      EmbedCase{"OggBigDvd", kFormatOgg, kDiscDvd, "big"},
                      EmbedCase{"FlacJpegCd", kFormatFlac, kDiscAudioCd, "jpeg"},
                      EmbedCase{"FlacPngDvd", kFormatFlac, kDiscDvd, "png"},
                      EmbedCase{"FlacBigCd", kFormatFlac, kDiscAudioCd, "big"},
                      EmbedCase{"OpusJpegDvd", kFormatOpus, kDiscDvd, "jpeg"},
                      EmbedCase{"OpusPngCd", kFormatOpus, kDiscAudioCd, "png"},
                      EmbedCase{"OpusBigDvd", kFormatOpus, kDiscDvd, "big"}),
    [](const ::testing::TestParamInfo<EmbedCase>& info) { return std::string(info.param.name); });

// Pictures that cannot be used: every format's file is written complete,
// with its tags and without a picture, and the job's log says so once.
TEST_F(CoverEmbedTest, UnusablePictureLeavesTheFilesWithoutItAndOneLine) {
  if (!StartJob(kDiscAudioCd, kFormatMp3)) TAVIK_SKIP_OR_FAIL("the MP3 encoder library is missing");
  const fs::path jpeg = dir_ / "good.jpg";
  ASSERT_TRUE(test::MakeTestPicture(jpeg, "64x48", "yuvj420p"));
  std::vector<uint8_t> cut = test::ReadFileBytes(jpeg);
  cut.resize(cut.size() * 2 / 3);
  const fs::path cutPath = dir_ / "cut.jpg";
  test::WriteFileBytes(cutPath, cut);
  const fs::path textPath = dir_ / "cover.jpg.txt";
  test::WriteFileBytes(textPath, {'h', 'e', 'l', 'l', 'o', '\n'});
  const fs::path hugePath = dir_ / "huge.jpg";
  test::WriteFileBytes(hugePath, test::ReadFileBytes(jpeg));
  fs::resize_file(hugePath, 17u << 20);
  struct Bad {
    fs::path path;
    const char* why;
  };
  const std::vector<Bad> bad = {{cutPath, "it is a cut JPEG picture"},
                                {textPath, "it is no JPEG or PNG picture"},
                                {hugePath, "it is larger than 16 MiB"},
                                {dir_ / "gone.jpg", "cannot read it: No such file or directory"}};
  const uint8_t formats[] = {kFormatMp3, kFormatOgg, kFormatFlac, kFormatOpus};
  int jobs = 0;
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.path.string());
    // Four items of one job name the same picture.
    int item = 0;
    for (const uint8_t format : formats) {
      ++item;
      g_itemTags[static_cast<size_t>(item - 1)].coverPath = b.path.string();
      g_itemTags[static_cast<size_t>(item - 1)].title = "Noon";
      const ItemOutcome o = EncodeItem(kDiscAudioCd, item, format);
      ASSERT_EQ(o.status, ItemStatus::kComplete) << o.reason << Log();
      const auto m = MutagenPictures(o.path, jpeg);
      EXPECT_EQ(m.count("COUNT") ? m.at("COUNT") : "", "0") << o.path;
      auto probed = test::ProbeWithFfprobe(o.path).tags;  // keys as the file spells them
      EXPECT_EQ(probed.count("title") ? probed["title"] : probed["TITLE"], "Noon") << o.path;
    }
    // One line for the four items, and no other picture line.
    const std::string line = "cover picture " + b.path.string() + " not embedded: " + b.why + "\n";
    EXPECT_EQ(Count(Log(), line), 1) << Log();
    EXPECT_EQ(Count(Log(), "not embedded"), ++jobs) << Log();
    ForgetCoverPictures();  // the job's end
  }
}

// A front cover already in an MP3 tag (a file tagged again) is replaced,
// not doubled; another kind of picture stays.
TEST_F(CoverEmbedTest, Mp3FrontCoverReplacedOtherPicturesKept) {
  if (!StartJob(kDiscAudioCd, kFormatMp3)) TAVIK_SKIP_OR_FAIL("the MP3 encoder library is missing");
  const fs::path first = dir_ / "first.jpg";
  const fs::path second = dir_ / "second.png";
  ASSERT_TRUE(test::MakeTestPicture(first, "64x48", "yuvj420p"));
  ASSERT_TRUE(test::MakeTestPicture(second, "30x20", "rgb24"));
  g_itemTags[0].coverPath = first.string();
  const ItemOutcome o = EncodeItem(kDiscAudioCd, 1, kFormatMp3);
  ASSERT_EQ(o.status, ItemStatus::kComplete) << o.reason;
  // Someone adds a back cover with mutagen.
  const test::CommandResult added = test::RunCommand(
      {SystemPython(), "-c",
       "import sys\nfrom mutagen.id3 import ID3, APIC\nt = ID3(sys.argv[1])\n"
       "t.add(APIC(encoding=0, mime='image/png', type=4, desc='back', data=open(sys.argv[2], 'rb').read()))\n"
       "t.save(v2_version=3)\n",
       o.path, second.string()});
  ASSERT_EQ(added.exitCode, 0) << added.out;
  ItemTags tags = g_itemTags[0];
  tags.coverPath = second.string();
  std::string reason;
  ASSERT_TRUE(WriteId3v2Tag(o.path, tags, &reason)) << reason;
  const test::CommandResult r = test::RunCommand(
      {SystemPython(), "-c",
       "import sys\nfrom mutagen.id3 import ID3\nsrc = open(sys.argv[2], 'rb').read()\n"
       "for a in ID3(sys.argv[1]).getall('APIC'): print(int(a.type), a.mime, a.data == src)\n",
       o.path, second.string()});
  EXPECT_EQ(r.out, "4 image/png True\n3 image/png True\n");
}

}  // namespace
}  // namespace tavik
