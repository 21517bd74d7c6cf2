// SPDX-License-Identifier: GPL-3.0-or-later
// The banner's GIF decoder against Qt's GIF reader and ffmpeg's GIF writer
// on well-formed files, hand-built files for each decoding rule, and broken
// files that must be refused or lose only the broken frame; then the banner
// window itself: animation timing, kept pixels, cursor and click.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageReader>
#include <QTest>
#include <cstdlib>

#include "core/state.h"
#include "qt_test_env.h"
#include "support/test_support.h"
#include "ui/banner_window.h"
#include "ui/gif/gif_decoder.h"

namespace tavik {
namespace {

using Bytes = std::vector<uint8_t>;

// LZW data of literal codes only, with a clear code before the table would
// make the codes one bit wider: valid for every decoder, and independent of
// the decoder under test.
Bytes LiteralLzw(const Bytes& pixels, int minCode) {
  const int clear = 1 << minCode;
  const int size = minCode + 1;
  const int run = (1 << size) - clear - 2;
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  auto putCode = [&](int code) {
    acc |= static_cast<uint32_t>(code) << bits;
    bits += size;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  };
  putCode(clear);
  int n = 0;
  for (uint8_t p : pixels) {
    if (n == run) {
      putCode(clear);
      n = 0;
    }
    putCode(p);
    ++n;
  }
  putCode(clear + 1);
  if (bits > 0) out.push_back(static_cast<uint8_t>(acc & 0xFF));
  return out;
}

// Codes of a fixed width packed as GIF packs them.
Bytes PackCodes(const std::vector<int>& codes, int size) {
  Bytes out;
  uint32_t acc = 0;
  int bits = 0;
  for (int c : codes) {
    acc |= static_cast<uint32_t>(c) << bits;
    bits += size;
    while (bits >= 8) {
      out.push_back(static_cast<uint8_t>(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) out.push_back(static_cast<uint8_t>(acc & 0xFF));
  return out;
}

void Put16(Bytes& b, int v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

void PutTable(Bytes& b, const std::vector<uint32_t>& rgb) {
  for (uint32_t c : rgb) {
    b.push_back(static_cast<uint8_t>(c >> 16));
    b.push_back(static_cast<uint8_t>(c >> 8));
    b.push_back(static_cast<uint8_t>(c));
  }
}

int SizeBits(size_t entries) {
  int bits = 0;
  while ((size_t{2} << bits) < entries) ++bits;
  return bits;
}

struct GifBuilder {
  Bytes b;
  GifBuilder(int w, int h, const std::vector<uint32_t>& global, const char* signature = "GIF89a") {
    b.assign(signature, signature + 6);
    Put16(b, w);
    Put16(b, h);
    b.push_back(global.empty() ? 0 : static_cast<uint8_t>(0x80 | SizeBits(global.size())));
    b.push_back(0);
    b.push_back(0);
    PutTable(b, global);
  }
  GifBuilder& Delay(int hundredths) {
    b.insert(b.end(), {0x21, 0xF9, 0x04, 0x00});
    Put16(b, hundredths);
    b.insert(b.end(), {0x00, 0x00});
    return *this;
  }
  // lzw empty: literal LZW of the pixels.
  GifBuilder& Image(int l, int t, int w, int h, const Bytes& pixels, int minCode = 2, bool interlaced = false,
                    const std::vector<uint32_t>& local = {}, Bytes lzw = {}) {
    b.push_back(0x2C);
    Put16(b, l);
    Put16(b, t);
    Put16(b, w);
    Put16(b, h);
    uint8_t flags = interlaced ? 0x40 : 0;
    if (!local.empty()) flags |= static_cast<uint8_t>(0x80 | SizeBits(local.size()));
    b.push_back(flags);
    PutTable(b, local);
    b.push_back(static_cast<uint8_t>(minCode));
    if (lzw.empty()) lzw = LiteralLzw(pixels, minCode);
    for (size_t i = 0; i < lzw.size(); i += 255) {
      const size_t n = std::min<size_t>(255, lzw.size() - i);
      b.push_back(static_cast<uint8_t>(n));
      b.insert(b.end(), lzw.begin() + static_cast<ptrdiff_t>(i), lzw.begin() + static_cast<ptrdiff_t>(i + n));
    }
    b.push_back(0);
    return *this;
  }
  Bytes Done() {
    b.push_back(0x3B);
    return b;
  }
};

const std::vector<uint32_t> kFour = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

GifAnimation Decode(const Bytes& b) { return DecodeGif(b.data(), b.size()); }

// What the banner shows after each frame: frames drawn over each other.
std::vector<QImage> Composite(const GifAnimation& gif) {
  std::vector<QImage> out;
  QImage canvas(gif.width, gif.height, QImage::Format_RGB32);
  canvas.fill(Qt::black);
  for (const GifFrame& f : gif.frames) {
    const QImage img = GifFrameImage(f);
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x) canvas.setPixel(f.left + x, f.top + y, img.pixel(x, y));
    out.push_back(canvas.copy());
  }
  return out;
}

std::vector<QImage> QtFrames(const Bytes& bytes) {
  QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "gif");
  std::vector<QImage> frames;
  for (;;) {
    QImage img = reader.read();
    if (img.isNull()) break;
    frames.push_back(img.convertToFormat(QImage::Format_RGB32));
  }
  return frames;
}

void ExpectSameAsQt(const Bytes& bytes, size_t expectedFrames) {
  const GifAnimation gif = Decode(bytes);
  const std::vector<QImage> ours = Composite(gif);
  const std::vector<QImage> qt = QtFrames(bytes);
  ASSERT_EQ(ours.size(), expectedFrames);
  ASSERT_EQ(qt.size(), expectedFrames) << "Qt's reader";
  for (size_t i = 0; i < ours.size(); ++i) {
    ASSERT_EQ(ours[i].size(), qt[i].size()) << "frame " << i;
    int differing = 0;
    for (int y = 0; y < ours[i].height(); ++y)
      for (int x = 0; x < ours[i].width(); ++x) differing += (ours[i].pixel(x, y) & 0xFFFFFF) != (qt[i].pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(differing, 0) << "frame " << i;
  }
}

std::string DataFile(const char* name) { return std::string(TAVIK_SOURCE_DIR) + "/data/misc/" + name; }

TEST(GifDecoder, ShippedBannerDecodesAsQtReadsIt) {
  // Eight frames, one interlaced and one with its own colour table, real
  // (growing-table) LZW from the generator.
  ExpectSameAsQt(test::ReadFileBytes(DataFile("7up.adv")), 8);
  const GifAnimation gif = Decode(test::ReadFileBytes(DataFile("7up.adv")));
  EXPECT_EQ(gif.frames[0].delayMs, 120);
  EXPECT_EQ(gif.frames[7].delayMs, 600);
}

TEST(GifDecoder, FfmpegGifDecodesAsQtReadsIt) {
  if (!test::HaveTool("ffmpeg")) {
    if (std::getenv("CI") != nullptr) FAIL() << "ffmpeg missing";
    GTEST_SKIP() << "ffmpeg missing";
  }
  test::TempDir dir;
  const std::string out = (dir / "ff.gif").string();
  const auto r = test::RunCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=5", "-t",
                                   "0.8", "-gifflags", "-offsetting-transdiff", "-y", out});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const Bytes bytes = test::ReadFileBytes(out);
  ExpectSameAsQt(bytes, QtFrames(bytes).size());
  EXPECT_GE(Decode(bytes).frames.size(), 3u);
}

TEST(GifDecoder, DecodingRules) {
  // Without a global table the palette is a grey ramp.
  {
    const GifAnimation g = Decode(GifBuilder(4, 1, {}).Image(0, 0, 4, 1, {0, 50, 100, 255}, 8).Done());
    ASSERT_EQ(g.frames.size(), 1u);
    EXPECT_EQ(g.frames[0].palette[50], 0xFF323232u);
    EXPECT_EQ(GifFrameImage(g.frames[0]).pixel(3, 0), 0xFFFFFFFFu);
  }
  // Delays: 0 shows 100 ms; a control block applies to the next image only.
  {
    const GifAnimation g = Decode(GifBuilder(1, 1, kFour)
                                      .Delay(0).Image(0, 0, 1, 1, {0})
                                      .Delay(50).Image(0, 0, 1, 1, {1})
                                      .Image(0, 0, 1, 1, {2})
                                      .Delay(20).Image(0, 0, 1, 1, {3})
                                      .Done());
    ASSERT_EQ(g.frames.size(), 4u);
    const int delays[] = {0, 500, 0, 200};
    const int shown[] = {100, 500, 100, 200};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(g.frames[static_cast<size_t>(i)].delayMs, delays[i]) << i;
      EXPECT_EQ(GifFrameShowMs(g.frames[static_cast<size_t>(i)]), shown[i]) << i;
    }
  }
  // Interlaced rows come back in display order (stored 0, 8, 4, 2, 6, 1, 3, 5, 7, 9).
  {
    Bytes stored;
    for (int row : {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}) stored.push_back(static_cast<uint8_t>(row));
    const std::vector<uint32_t> grey16 = [] {
      std::vector<uint32_t> p;
      for (uint32_t i = 0; i < 16; ++i) p.push_back(i * 0x111111u);
      return p;
    }();
    const GifAnimation g = Decode(GifBuilder(1, 10, grey16).Image(0, 0, 1, 10, stored, 4, true).Done());
    ASSERT_EQ(g.frames.size(), 1u);
    for (int y = 0; y < 10; ++y) EXPECT_EQ(g.frames[0].pixels[static_cast<size_t>(y)], y) << y;
  }
  // A local table is the frame's own; the next frame is back on the global one.
  {
    const GifAnimation g = Decode(GifBuilder(1, 1, kFour)
                                      .Image(0, 0, 1, 1, {0}, 2, false, {0x123456, 0, 0, 0})
                                      .Image(0, 0, 1, 1, {0})
                                      .Done());
    ASSERT_EQ(g.frames.size(), 2u);
    EXPECT_EQ(g.frames[0].palette[0], 0xFF123456u);
    EXPECT_EQ(g.frames[1].palette[0], 0xFFFF0000u);
  }
  // Any file that starts with "GI" is taken.
  for (const char* sig : {"GIF87a", "GIF89a", "GIzzzz"}) {
    EXPECT_EQ(Decode(GifBuilder(1, 1, kFour, sig).Image(0, 0, 1, 1, {1}).Done()).frames.size(), 1u) << sig;
  }
  EXPECT_TRUE(Decode(GifBuilder(1, 1, kFour, "GXF89a").Image(0, 0, 1, 1, {1}).Done()).frames.empty());
}

TEST(GifDecoder, BrokenInputIsDroppedOrRefusedWithoutReadingPastIt) {
  const Bytes good = {0, 1, 2, 3};
  struct Case {
    const char* name;
    Bytes file;
    size_t frames;   // decoded
    int dropped;     // image blocks left out
  };
  const auto twoFrames = [&](auto middle) {
    GifBuilder b(2, 2, kFour);
    b.Image(0, 0, 2, 2, good);
    middle(b);
    b.Image(0, 0, 2, 2, good);
    return b.Done();
  };
  Bytes truncated = GifBuilder(2, 2, kFour).Image(0, 0, 2, 2, good).Image(0, 0, 2, 2, good).Done();
  truncated.resize(truncated.size() - 6);
  Bytes shortGlobal = GifBuilder(2, 2, kFour).Done();
  shortGlobal.resize(13 + 5);  // cut inside the colour table
  std::vector<Case> cases = {
      {"frame wider than the screen", twoFrames([](GifBuilder& b) { b.Image(1, 0, 2, 2, {0, 0, 0, 0}); }), 2, 1},
      {"frame below the screen", twoFrames([](GifBuilder& b) { b.Image(0, 1, 2, 2, {0, 0, 0, 0}); }), 2, 1},
      {"empty frame", twoFrames([](GifBuilder& b) { b.Image(0, 0, 0, 2, {}); }), 2, 1},
      {"code size 1", twoFrames([](GifBuilder& b) { b.Image(0, 0, 2, 2, {0, 1, 0, 1}, 1); }), 2, 1},
      {"code size 9", twoFrames([](GifBuilder& b) { b.Image(0, 0, 2, 2, {}, 9, false, {}, Bytes(8, 0)); }), 2, 1},
      // clear, literal 0, then 7 while the next free code is 6.
      {"code past the next free one",
       twoFrames([](GifBuilder& b) { b.Image(0, 0, 2, 2, {}, 2, false, {}, PackCodes({4, 0, 7, 5}, 3)); }), 2, 1},
      // clear, then the code of a table entry before any literal.
      {"entry code right after clear",
       twoFrames([](GifBuilder& b) { b.Image(0, 0, 2, 2, {}, 2, false, {}, PackCodes({4, 6, 5}, 3)); }), 2, 1},
      {"data ends before the last pixel",
       twoFrames([](GifBuilder& b) { b.Image(0, 0, 2, 2, {}, 2, false, {}, PackCodes({4, 0, 1, 5}, 3)); }), 2, 1},
      {"file cut inside the second frame", truncated, 1, 1},
      {"file cut inside the global table", shortGlobal, 0, 0},
      {"screen above 4096", GifBuilder(5000, 2, kFour).Image(0, 0, 2, 2, good).Done(), 0, 0},
      {"frame of 5000 x 1 on a small screen", GifBuilder(16, 16, kFour).Image(0, 0, 5000, 1, Bytes(5000, 0)).Done(), 0, 1},
      {"header only", Bytes{'G', 'I', 'F', '8', '9', 'a'}, 0, 0},
  };
  // A local table cut short by the end of the file.
  Bytes shortLocal = GifBuilder(2, 2, kFour).Image(0, 0, 2, 2, good).Done();
  shortLocal.pop_back();
  shortLocal.insert(shortLocal.end(), {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0x87, 1, 2, 3});
  cases.push_back({"local table cut short", shortLocal, 1, 1});

  for (const Case& c : cases) {
    // The decoder sees exactly the file's bytes on the heap, so ASan catches
    // any read past them.
    auto* copy = new uint8_t[c.file.size() + 1];
    std::copy(c.file.begin(), c.file.end(), copy);
    const GifAnimation g = DecodeGif(copy, c.file.size());
    delete[] copy;
    EXPECT_EQ(g.frames.size(), c.frames) << c.name;
    EXPECT_EQ(g.droppedFrames, c.dropped) << c.name;
    for (const GifFrame& f : g.frames) {
      EXPECT_EQ(f.pixels, good) << c.name;
    }
  }
  // A pixel index beyond a short table is black, not a read past it.
  const GifAnimation g = Decode(GifBuilder(2, 2, {0xFFFFFF, 0xFFFFFF}).Image(0, 0, 2, 2, {0, 1, 2, 3}).Done());
  ASSERT_EQ(g.frames.size(), 1u);
  EXPECT_EQ(g.frames[0].palette[3], 0xFF000000u);
}

TEST(GifDecoder, FullTableWithoutClearDecodesOnAsThePublishedFormatAllows) {
  // 4096 entries fill after about 4000 codes; a writer may keep sending
  // codes of the frozen table without a clear.
  const int minCode = 2;
  std::vector<int> codes = {4};
  Bytes expect;
  // Literals only, twelve bits once the table has grown: entries are added
  // but never used, so the expected pixels are the literals themselves.
  int size = 3, next = 6;
  std::vector<std::pair<int, int>> sized;
  sized.push_back({4, 3});
  bool first = true;
  for (int i = 0; i < 5000; ++i) {
    const int lit = i % 4;
    sized.push_back({lit, size});
    expect.push_back(static_cast<uint8_t>(lit));
    if (!first && next < 4096) {
      ++next;
      if (next == (1 << size) && size < 12) ++size;
    }
    first = false;
  }
  sized.push_back({5, size});
  Bytes lzw;
  uint64_t acc = 0;
  int bits = 0;
  for (auto [code, width] : sized) {
    acc |= static_cast<uint64_t>(code) << bits;
    bits += width;
    while (bits >= 8) {
      lzw.push_back(static_cast<uint8_t>(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) lzw.push_back(static_cast<uint8_t>(acc & 0xFF));
  const GifAnimation g = Decode(GifBuilder(100, 50, kFour).Image(0, 0, 100, 50, {}, minCode, false, {}, lzw).Done());
  ASSERT_EQ(g.frames.size(), 1u);
  EXPECT_EQ(g.frames[0].pixels, expect);
  EXPECT_EQ(QtFrames(GifBuilder(100, 50, kFour).Image(0, 0, 100, 50, {}, minCode, false, {}, lzw).Done()).size(), 1u);
}

// ---------------------------------------------------------------- banner

class BannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    g_appFolder = std::string(TAVIK_SOURCE_DIR) + "/data";
  }
};

TEST_F(BannerTest, FramesStayForTheirDelaysAndSmallerFramesKeepEarlierPixels) {
  test::TempDir dir;
  const std::string path = (dir / "b.gif").string();
  // Frame 0 all red for 100 ms (delay 0), frame 1 a blue pixel at (1, 1)
  // for 300 ms.
  test::WriteFileBytes(path, GifBuilder(3, 3, kFour)
                                 .Image(0, 0, 3, 3, Bytes(9, 0))
                                 .Delay(30)
                                 .Image(1, 1, 1, 1, {2})
                                 .Done());
  QWidget host;
  BannerWindow banner(&host);
  ASSERT_EQ(banner.LoadGif(QString::fromStdString(path)), 2);
  EXPECT_TRUE(banner.animating());
  EXPECT_EQ(banner.currentFrame(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return banner.currentFrame() == 1; }, 1000));
  EXPECT_EQ(banner.canvas().pixel(1, 1), 0xFF0000FFu);
  EXPECT_EQ(banner.canvas().pixel(0, 0), 0xFFFF0000u);  // not covered by frame 1
  QElapsedTimer shown;
  shown.start();
  EXPECT_TRUE(QTest::qWaitFor([&] { return banner.currentFrame() == 0; }, 2000));
  EXPECT_GE(shown.elapsed(), 250);  // frame 1 stays its 300 ms

  // One frame: shown, no animation. Missing or foreign file: nothing.
  test::WriteFileBytes(path, GifBuilder(2, 2, kFour).Image(0, 0, 2, 2, {0, 1, 2, 3}).Done());
  EXPECT_EQ(banner.LoadGif(QString::fromStdString(path)), 1);
  EXPECT_FALSE(banner.animating());
  EXPECT_EQ(banner.LoadGif(QString::fromStdString((dir / "none.gif").string())), 0);
  EXPECT_FALSE(banner.animating());
}

TEST_F(BannerTest, ShippedFilesCursorAndClick) {
  QWidget host;
  BannerWindow banner(&host);
  EXPECT_EQ(banner.animation().frames.size(), 8u);
  EXPECT_TRUE(banner.animating());
  EXPECT_EQ(g_bannerWnd.load(), &banner);

  const QCursor cursor = LoadCursorFile(QString::fromStdString(DataFile("h_point.cur")));
  EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
  EXPECT_EQ(cursor.hotSpot(), QPoint(13, 0));
  EXPECT_EQ(cursor.pixmap().size(), QSize(32, 32));
  EXPECT_EQ(LoadCursorFile(QStringLiteral("/nonexistent.cur")).shape(), Qt::PointingHandCursor);
  EXPECT_EQ(banner.cursor().shape(), Qt::BitmapCursor);

  std::vector<std::string> opened;
  banner.openUrl = [&](const std::string& a) { opened.push_back(a); };
  QTest::mouseClick(&banner, Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], kAdvertiserWebAddress);

  // Placed at a screen rectangle's corner, in its parent's coordinates.
  host.move(100, 80);
  const QRect target(host.mapToGlobal(QPoint(30, 12)), QSize(5, 5));
  SendMsg(&banner, MSG_PLACE, reinterpret_cast<WParam>(&target), 0);
  EXPECT_EQ(banner.pos(), QPoint(30, 12));
}

}  // namespace
}  // namespace tavik
