// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "dvd/chapter_start.h"
#include "dvd/disc_files.h"
#include "dvd/disc_titles.h"
#include "dvd/dvd_test_support.h"
#include "dvd/ifo_builder.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;

// ------------------------------------------------------------ file access

TEST(DiscFolder, FindsVideoTsAndFilesWhateverTheirCase) {
  // The folder and file are made in lower case, while every lookup below uses upper-case names, so
  // the lookups pass only if name matching ignores case.
  test::TempDir dir;
  fs::create_directories(dir / "disc" / "video_ts");
  test::WriteFileBytes(dir / "disc" / "video_ts" / "vts_01_0.ifo", {1, 2, 3});
  // Both the disc folder and the VIDEO_TS folder itself, given with a trailing slash, are accepted
  // as the root, and each must give the same file.
  for (const std::string& root : {(dir / "disc").string(), (dir / "disc" / "video_ts").string() + "/"}) {
    auto files = OpenDiscFolder(root);
    ASSERT_TRUE(files) << root;
    auto f = files->Open("VTS_01_0.IFO");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Size(), 3u);
    uint64_t size = 0;
    EXPECT_TRUE(files->FileSize("VTS_01_0.IFO", &size));
    EXPECT_EQ(size, 3u);
    EXPECT_FALSE(files->Open("VTS_02_0.IFO"));
    EXPECT_FALSE(files->FileSize("VTS_02_0.IFO", &size));
    EXPECT_FALSE(files->Open("../video_ts/vts_01_0.ifo"));  // names only, never paths
  }
  // A missing path fails, and so does the temp folder, which holds only "disc" and no VIDEO_TS of
  // its own.
  EXPECT_FALSE(OpenDiscFolder((dir / "nothing").string()));
  EXPECT_FALSE(OpenDiscFolder(dir.str()));
}

TEST(DiscFolder, ReadsAtOffsetsBeyondFourGibibytes) {
  test::TempDir dir;
  fs::create_directories(dir / "VIDEO_TS");
  const std::string path = (dir / "VIDEO_TS" / "VTS_01_1.VOB").string();
  // 5 GiB plus 123 bytes is 5368709243, beyond 2^32, so the offset and the size below would come
  // out wrong if cut to 32 bits.
  const uint64_t far = (5ull << 30) + 123;
  {
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    const char tail[] = "tail";
    // A sparse file: only the last bytes take room.
    ASSERT_EQ(::pwrite(fd, tail, 4, static_cast<off_t>(far)), 4);
    ::close(fd);
  }
  // The folder is made in upper case here, the opposite of the test above.
  auto files = OpenDiscFolder(dir.str());
  ASSERT_TRUE(files);
  // TitleSetVobName(1, 1) gives "VTS_01_1.VOB" (see FileNames below), the file written above.
  auto f = files->Open(TitleSetVobName(1, 1));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Size(), far + 4);
  char buf[8] = {};
  // An 8-byte read that starts 4 bytes before the end returns just the 4 bytes that exist.
  EXPECT_EQ(f->ReadAt(far, buf, sizeof buf), 4);  // short only at the end
  EXPECT_EQ(std::string(buf, 4), "tail");
  // A read at exactly the file size returns 0 bytes rather than failing.
  EXPECT_EQ(f->ReadAt(far + 4, buf, sizeof buf), 0);
}

TEST(DiscFolder, FileNames) {
  // The title-set number is padded to two digits; the VOB part number is written as it is, so part
  // 98 keeps both its digits.
  EXPECT_EQ(TitleSetIfoName(1), "VTS_01_0.IFO");
  EXPECT_EQ(TitleSetIfoName(32), "VTS_32_0.IFO");
  EXPECT_EQ(TitleSetVobName(7, 9), "VTS_07_9.VOB");
  EXPECT_EQ(TitleSetVobName(7, 98), "VTS_07_98.VOB");
}

// ------------------------------------------------------------ listing

TEST(DvdTime, BcdTimes) {
  // The first three bytes are BCD hours, minutes and seconds; in the last byte the top two bits
  // give the frame rate (0x40 for 25 fps, 0xC0 for 29.97 here) and the low bits the frames in BCD,
  // so 1 h 2 min 3 s is 3723 s, plus 12/25 s.
  const uint8_t pal[4] = {0x01, 0x02, 0x03, 0x40 | 0x12};  // 1:02:03 + 12 frames at 25 fps
  double s = 0;
  ASSERT_TRUE(DvdTimeToSeconds(pal, &s));
  EXPECT_DOUBLE_EQ(s, 3723 + 12 / 25.0);
  const uint8_t ntsc[4] = {0x00, 0x00, 0x10, 0xC0 | 0x15};
  ASSERT_TRUE(DvdTimeToSeconds(ntsc, &s));
  EXPECT_NEAR(s, 10 + 15 / 29.97, 1e-9);
  // 0x0A is no BCD digit, so the hours byte is rejected.
  const uint8_t bad[4] = {0x0A, 0x00, 0x00, 0x40};
  EXPECT_FALSE(DvdTimeToSeconds(bad, &s));
  // The top two bits are zero, so there is no frame rate to turn the 5 frames into seconds.
  const uint8_t noRate[4] = {0x00, 0x00, 0x01, 0x05};
  EXPECT_FALSE(DvdTimeToSeconds(noRate, &s));
}

TEST(DvdTitles, ChaptersTimesAndAudioFromHandMadeFile) {
  test::PgcSpec p;
  p.programs = 2;
  p.cells = 4;
  // Program 1 starts at cell 1 and program 2 at cell 3, so chapter 1 covers cells 1–2 (2 + 3 = 5
  // s) and chapter 2 covers cells 3–4 (4 + 5 = 9 s), as checked below.
  p.programMap = {1, 3};
  p.cellFirstSectors = {0, 10, 20, 30};
  p.cellSeconds = {2, 3, 4, 5};
  p.pgcSeconds = 14;
  // A word with its top bit set marks a stream as present; the stream number from the word is
  // added to a base for the format, so stream 1 gets 0x80 + 0 (AC-3) and stream 3 gets 0xA0 + 2
  // (LPCM).
  p.audioControl = {0x8000, 0x0000, 0x8200};  // streams 1 and 3 here; 3 is stream number 2
  test::PgcSpec empty;                         // no programs: no title number
  test::PgcSpec angles;
  angles.programs = 1;
  angles.cells = 3;
  angles.programMap = {1};
  angles.cellFirstSectors = {100, 200, 300};
  angles.cellSeconds = {6, 6, 6};
  angles.cellCategory = {0x50, 0x90, 0xD0};  // one angle block: only the first angle counts
  test::IfoSpec spec;
  spec.pgcs = {p, empty, angles};
  // Each entry is coding mode, channels and language; by the checks below, mode 0 reads as AC-3
  // and mode 4 as LPCM, and the middle entry belongs to the absent stream 2.
  spec.audio = {{0, 6, "en"}, {6, 6, nullptr}, {4, 2, "de"}};
  MemoryDiscFiles files;
  files.Add(TitleSetIfoName(1), test::BuildVtsIfo(spec));

  // Three PGCs give two titles: the PGC with no programs is skipped, so the angle PGC becomes
  // title 2 while keeping PGC number 3.
  const auto titles = ListDvdTitles(files);
  ASSERT_EQ(titles.size(), 2u);
  const DvdTitleInfo& t = titles[0];
  EXPECT_EQ(t.title, 1);
  EXPECT_EQ(t.pgc, 1);
  EXPECT_TRUE(t.timeKnown);
  // 14 s is the PGC's own playback time, which here equals the sum of the cells, 2 + 3 + 4 + 5.
  EXPECT_DOUBLE_EQ(t.lengthSeconds, 14);
  ASSERT_EQ(t.chapters.size(), 2u);
  EXPECT_EQ(t.chapters[1].entryCell, 3);
  EXPECT_EQ(t.chapters[1].firstSector, 20u);
  EXPECT_DOUBLE_EQ(t.chapters[0].startSeconds, 0);
  EXPECT_DOUBLE_EQ(t.chapters[0].lengthSeconds, 5);
  EXPECT_DOUBLE_EQ(t.chapters[1].startSeconds, 5);
  EXPECT_DOUBLE_EQ(t.chapters[1].lengthSeconds, 9);
  ASSERT_EQ(t.audio.size(), 2u);
  EXPECT_EQ(t.audio[0].substreamId, 0x80);
  EXPECT_EQ(t.audio[0].format, DvdAudioFormat::kAc3);
  EXPECT_EQ(t.audio[0].channels, 6);
  EXPECT_EQ(t.audio[0].language, "en");
  EXPECT_EQ(t.audio[1].index, 2);
  EXPECT_EQ(t.audio[1].format, DvdAudioFormat::kLpcm);
  EXPECT_EQ(t.audio[1].substreamId, 0xA2);
  EXPECT_EQ(t.audio[1].language, "de");

  const DvdTitleInfo& a = titles[1];
  EXPECT_EQ(a.title, 2);
  EXPECT_EQ(a.pgc, 3);
  ASSERT_EQ(a.chapters.size(), 1u);
  // Only the first angle's 6 s counts, not 18 s for all three cells.
  EXPECT_DOUBLE_EQ(a.chapters[0].lengthSeconds, 6);
}

// Titles in the player's order (from VIDEO_TS.IFO), one of them running
// through two PGCs, with a PGC between that belongs to no title.
TEST(DvdTitles, PlayerOrderAndTitlesThroughSeveralPgcs) {
  // Each cell is its own program, so every cell starts a chapter; cells lie 10 sectors apart from
  // firstSector, and the PGC's time is the sum of its cells.
  auto pgc = [](std::vector<uint32_t> seconds, uint32_t firstSector) {
    test::PgcSpec p;
    p.programs = static_cast<uint8_t>(seconds.size());
    p.cells = p.programs;
    for (uint8_t c = 1; c <= p.cells; ++c) {
      p.programMap.push_back(c);
      p.cellFirstSectors.push_back(firstSector + 10u * (c - 1));
      p.pgcSeconds += seconds[c - 1];
    }
    p.cellSeconds = seconds;
    p.audioControl = {0x8000};
    return p;
  };
  test::IfoSpec one;
  one.pgcs = {pgc({3, 4}, 10), pgc({9}, 500), pgc({5}, 30)};
  // Each part is a (PGC, program) pair: chapters 1 and 2 are PGC 1's two programs, chapter 3 is
  // PGC 3, and chapter 4 names a PGC 7 that the set does not have.
  one.partsOfTitles = {{{1, 1}, {1, 2}, {3, 1}, {7, 1}, {1, 1}}};  // chapter 4 names no PGC
  one.audio = {{0, 2, "en"}};
  test::IfoSpec two;
  two.pgcs = {pgc({6}, 50)};
  two.partsOfTitles = {{{1, 1}}};
  two.audio = {{0, 6, nullptr}};
  MemoryDiscFiles files;
  files.Add(TitleSetIfoName(1), test::BuildVtsIfo(one));
  files.Add(TitleSetIfoName(2), test::BuildVtsIfo(two));
  // Title 2 has four chapters by the search table: the fifth part is not one.
  files.Add("VIDEO_TS.IFO", test::BuildVmgIfo({{2, 1, 1}, {1, 1, 4}, {3, 1, 1}}));

  const auto titles = ListDvdTitles(files);
  ASSERT_EQ(titles.size(), 2u);  // title 3 lies in a title set the disc lacks
  EXPECT_EQ(titles[0].title, 1);
  EXPECT_EQ(titles[0].titleSet, 2);
  EXPECT_EQ(titles[0].titleInSet, 1);
  EXPECT_DOUBLE_EQ(titles[0].lengthSeconds, 6);
  ASSERT_EQ(titles[0].audio.size(), 1u);
  EXPECT_EQ(titles[0].audio[0].channels, 6);

  const DvdTitleInfo& t = titles[1];
  EXPECT_EQ(t.title, 2);
  EXPECT_EQ(t.titleSet, 1);
  EXPECT_EQ(t.pgc, 1);
  EXPECT_TRUE(t.timeKnown);
  EXPECT_DOUBLE_EQ(t.lengthSeconds, 12);  // PGCs 1 and 3; PGC 2 is no part of it
  struct Want {
    uint16_t chapter, pgc, program;
    uint32_t firstSector;
    double start, length;
  };
  // Chapter 3 starts at 7 s (3 + 4) at PGC 3's sector 30; chapter 4 names no real PGC and is left
  // out, so three chapters remain.
  const std::vector<Want> want = {{1, 1, 1, 10, 0, 3}, {2, 1, 2, 20, 3, 4}, {3, 3, 1, 30, 7, 5}};
  ASSERT_EQ(t.chapters.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t.chapters[i].chapter, want[i].chapter);
    EXPECT_EQ(t.chapters[i].pgc, want[i].pgc);
    EXPECT_EQ(t.chapters[i].program, want[i].program);
    EXPECT_EQ(t.chapters[i].firstSector, want[i].firstSector);
    EXPECT_TRUE(t.chapters[i].timeKnown);
    EXPECT_DOUBLE_EQ(t.chapters[i].startSeconds, want[i].start);
    EXPECT_DOUBLE_EQ(t.chapters[i].lengthSeconds, want[i].length);
  }
  ASSERT_NE(FindDvdChapter(t, 3), nullptr);
  EXPECT_EQ(FindDvdChapter(t, 3)->firstSector, 30u);
  // Chapters are looked up by number, and chapter 4 was dropped, so nothing is found.
  EXPECT_EQ(FindDvdChapter(t, 4), nullptr);

  // Without VIDEO_TS.IFO every PGC is a title, in title-set order.
  files.Remove("VIDEO_TS.IFO");
  const auto byPgc = ListDvdTitles(files);
  // Set 1's three PGCs and set 2's one PGC become titles 1 to 4 in that order, so set 2's PGC is
  // title 4.
  ASSERT_EQ(byPgc.size(), 4u);
  EXPECT_EQ(byPgc[0].titleSet, 1);
  EXPECT_EQ(byPgc[3].titleSet, 2);
  EXPECT_EQ(byPgc[3].title, 4);
}

TEST(DvdTitles, DamagedTablesGiveFewerTitlesNotCrashes) {
  test::IfoSpec spec;
  test::PgcSpec p;
  p.programs = 3;
  p.cells = 3;
  p.programMap = {1, 2, 3};
  p.cellFirstSectors = {1, 2, 3};
  spec.pgcs = {p, p};
  std::vector<uint8_t> file = test::BuildVtsIfo(spec);
  // The cuts run from an empty file, through part of the first 2048-byte sector and a few bytes
  // into the second, up to the whole file; only the whole file must give both titles.
  for (size_t cut : {size_t{0}, size_t{100}, size_t{2048}, size_t{2048 + 30}, size_t{2048 + 300}, file.size()}) {
    MemoryDiscFiles files;
    // The cast to long gives the iterator offset a signed type.
    files.Add(TitleSetIfoName(1), std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(cut)));
    const auto titles = ListDvdTitles(files);
    EXPECT_LE(titles.size(), 2u) << cut;
    if (cut == file.size()) {
      EXPECT_EQ(titles.size(), 2u);
    }
  }
}

TEST(DvdTitles, GeneratedDiscsAgreeWithLsdvd) {
  if (!test::HaveTool("lsdvd")) GTEST_SKIP() << "lsdvd is not installed";
  // Each entry is the argument list passed to test::DvdFixture to build one disc.
  const std::vector<std::vector<std::string>> discs = {
      {"-d", "8", "-c", "4"},
      {"-d", "6", "-c", "3", "-t", "2", "-s", "2", "-a", "stereo:lang=en", "-a", "mono:lang=de"},
      // The player's titles in another order than the title sets'.
      {"-d", "4", "-c", "2", "-t", "2", "-s", "2", "-a", "stereo", "-o", "4,1,3,2"},
      // LPCM and DTS streams. (Each disc holds one format: lsdvd numbers a
      // stream by its place in the table, the disc by the number the title
      // gives it, and ffmpeg numbers each format's streams from 0.)
      {"-d", "2", "-c", "1", "-a", "stereo:codec=lpcm:lang=fr", "-a", "mono:codec=lpcm"},
      {"-d", "2", "-c", "1", "-a", "5.1:codec=dts:lang=en", "-a", "stereo:codec=dts"},
  };
  for (const auto& args : discs) {
    std::string error;
    const std::string root = test::DvdFixture(args, &error);
    ASSERT_FALSE(root.empty()) << error;
    auto files = OpenDiscFolder(root);
    ASSERT_TRUE(files);
    const auto ours = ListDvdTitles(*files);
    const auto theirs = test::RunLsdvd(root);
    const auto places = test::RunLsdvdPlaces(root);
    ASSERT_EQ(ours.size(), theirs.size()) << root;
    ASSERT_EQ(places.size(), theirs.size()) << root;
    for (size_t t = 0; t < ours.size(); ++t) {
      SCOPED_TRACE("title " + std::to_string(t + 1));
      // Titles are numbered from 1 in the player's order, the same order as lsdvd's list.
      EXPECT_EQ(ours[t].title, t + 1);
      // The title set and the title's place in it must match where lsdvd puts the title.
      EXPECT_EQ((test::LsdvdPlace{ours[t].titleSet, ours[t].titleInSet}), places[t]);
      EXPECT_NEAR(ours[t].lengthSeconds, theirs[t].length, 0.001);
      ASSERT_EQ(ours[t].chapters.size(), theirs[t].chapterLengths.size());
      double start = 0;
      // start adds up lsdvd's chapter lengths, so each chapter must start at the sum of the
      // lengths before it.
      for (size_t c = 0; c < ours[t].chapters.size(); ++c) {
        EXPECT_TRUE(ours[t].chapters[c].timeKnown);
        EXPECT_NEAR(ours[t].chapters[c].lengthSeconds, theirs[t].chapterLengths[c], 0.001);
        EXPECT_NEAR(ours[t].chapters[c].startSeconds, start, 0.001);
        start += theirs[t].chapterLengths[c];
      }
      std::vector<std::string> audio;
      for (const auto& a : ours[t].audio) {
        char id[8];
        // Built as "0x80 6 en" text to compare line by line with lsdvd's audio list.
        std::snprintf(id, sizeof id, "0x%02x", a.substreamId);
        audio.push_back(std::string(id) + " " + std::to_string(a.channels) + " " + a.language);
      }
      EXPECT_EQ(audio, theirs[t].audio);
      std::vector<std::string> detail;
      for (const auto& a : ours[t].audio) {
        const char* format = a.format == DvdAudioFormat::kLpcm ? "lpcm"
                             : a.format == DvdAudioFormat::kDts ? "dts"
                             : a.format == DvdAudioFormat::kAc3 ? "ac3"
                                                                : "?";
        // A stream with zero bits per sample is printed as "drc", as lsdvd's detail has it.
        detail.push_back(std::string(format) + " " + std::to_string(a.sampleRate) + " " +
                         (a.bitsPerSample != 0 ? std::to_string(a.bitsPerSample) + "bit" : "drc"));
      }
      EXPECT_EQ(detail, theirs[t].audioDetail);
    }
  }
}

// The chapter's start a clip is cut from (P) comes from the disc's tables:
// for every title and chapter of generated discs (several chapters, several
// titles and title sets, titles of different lengths, a reordered title
// table) it is where lsdvd -c puts the chapter (the sum of the lengths of the
// chapters before it), to the millisecond, read from the folder and from an
// image of it.
TEST(DvdChapterStart, EveryChapterStartsWhereLsdvdPutsIt) {
  if (!test::HaveTool("lsdvd")) TAVIK_SKIP_OR_FAIL("lsdvd is not installed");
  const bool iso = test::HaveTool("genisoimage");
  if (!iso) TAVIK_SKIP_OR_FAIL("genisoimage is not installed");
  const std::vector<std::vector<std::string>> discs = {
      {"-d", "8", "-c", "4", "-a", "stereo"},
      {"-d", "7", "-c", "3", "-g", "3", "-t", "2", "-s", "2", "-a", "stereo"},
      // Titles of 4, 6, 8 and 10 s (chapters at 0 and half the length) played
      // in the order 4, 1, 3, 2: the player's title 1 is the 10-second one.
      {"-d", "4", "-c", "2", "-g", "2", "-t", "2", "-s", "2", "-a", "stereo", "-o", "4,1,3,2"},
  };
  test::TempDir dir;
  int checked = 0;
  for (const auto& args : discs) {
    std::string error;
    const std::string root = test::DvdFixture(args, &error);
    ASSERT_FALSE(root.empty()) << error;
    const auto lsdvd = test::RunLsdvd(root);
    ASSERT_FALSE(lsdvd.empty()) << root;
    const std::string image = (dir / ("disc" + std::to_string(checked) + ".iso")).string();
    // The same folder is made into a disc image, so chapter spans are read from both and must
    // agree with lsdvd.
    const auto made = test::RunCommand({"genisoimage", "-quiet", "-dvd-video", "-o", image, root});
    ASSERT_EQ(made.exitCode, 0) << made.out;
    for (const std::string& source : {root, image}) {
      SCOPED_TRACE(source);
      for (size_t t = 0; t < lsdvd.size(); ++t) {
        double start = 0;
        const auto& chapters = lsdvd[t].chapterLengths;
        for (size_t c = 0; c < chapters.size(); ++c) {
          SCOPED_TRACE("title " + std::to_string(t + 1) + " chapter " + std::to_string(c + 1));
          const auto span = ReadDvdChapterSpanMs(source, static_cast<uint16_t>(t + 1), static_cast<uint16_t>(c + 1));
          ASSERT_TRUE(span.has_value());
          // Starts and ends are lsdvd's seconds rounded to whole milliseconds; each chapter's end
          // is the next chapter's start.
          EXPECT_EQ(span->startMs, static_cast<uint32_t>(std::llround(start * 1000)));
          start += chapters[c];
          EXPECT_EQ(span->endMs, static_cast<uint32_t>(std::llround(start * 1000)));
          ++checked;
        }
        // Asking for one chapter past the last gives no span.
        EXPECT_FALSE(ReadDvdChapterSpanMs(source, static_cast<uint16_t>(t + 1), static_cast<uint16_t>(chapters.size() + 1)))
            << "no chapter after the last";
      }
      EXPECT_FALSE(ReadDvdChapterSpanMs(source, static_cast<uint16_t>(lsdvd.size() + 1), 1)) << "no such title";
    }
  }
  EXPECT_FALSE(ReadDvdChapterSpanMs((dir / "nothing").string(), 1, 1));
  // One title of four chapters, four titles of three and four of two make 24 chapters, each read
  // once from the folder and once from the image; checked also names the images, and since it
  // grows between discs each name is different.
  EXPECT_EQ(checked, 2 * (4 + 4 * 3 + 4 * 2));
}

}  // namespace
}  // namespace tavik
