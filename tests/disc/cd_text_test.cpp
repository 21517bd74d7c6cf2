// SPDX-License-Identifier: GPL-3.0-or-later
// The texts a disc carries (CD-TEXT): CUE sheets in UTF-8 and Latin-1 read
// by our own reader, TOC sheets read by libcdio, both through the CD layer;
// then how they fill the item tags, where the defaults stay and what
// happens to text that is no tag line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/state.h"
#include "disc/cd_text.h"
#include "platform/cd_access.h"
#include "platform/cd_text.h"
#include "support/test_support.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;

// ---- text

TEST(CdTextLines, Utf8IsToldFromEverythingElse) {
  struct Case {
    std::string text;
    bool utf8;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"Caf\xC3\xA9", true},
      {"\xE2\x82\xAC 5", true},         // euro sign
      {"\xF0\x9F\x8E\xB5", true},       // a four-byte character
      {"Caf\xE9", false},               // Latin-1 é
      {"\xC3", false},                  // cut short
      {"\xC0\xAF", false},              // overlong '/'
      {"\xE0\x80\xAF", false},          // overlong '/' in three bytes
      {"\xED\xA0\x80", false},          // a surrogate
      {"\xF4\x90\x80\x80", false},      // beyond U+10FFFF
      {"\xFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsUtf8(c.text), c.utf8) << c.text;
}

TEST(CdTextLines, Latin1BecomesUtf8AndLinesAreCleaned) {
  EXPECT_EQ(Latin1ToUtf8("Caf\xE9 M\xFCller \xA9"), "Caf\xC3\xA9 M\xC3\xBCller \xC2\xA9");
  EXPECT_EQ(Latin1ToUtf8("plain"), "plain");
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  Two  spaces  ", "Two spaces"},
      {"Line\nbreak\r\tand tab", "Line break and tab"},
      {std::string("nul\0inside", 10), "nul inside"},
      {"del\x7F" "end", "del end"},
      {"c1\xC2\x85" "control", "c1 control"},  // U+0085 NEXT LINE
      {"keep \xC2\xA0 nbsp", "keep \xC2\xA0 nbsp"},
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanCdTextLine(c.in), c.out) << c.in;
}

// ---- sheets through the CD layer

class CdTextSheets : public ::testing::Test {
 protected:
  // A sheet over one BIN of `sectors` silent sectors.
  std::string Cue(const std::string& name, const std::string& text, int sectors = 300) {
    test::WriteFileBytes(dir / (name + ".bin"), std::vector<uint8_t>(static_cast<size_t>(sectors) * 2352, 0));
    std::ofstream(dir / (name + ".cue"), std::ios::binary) << text;
    return (dir / (name + ".cue")).string();
  }
  static bool Read(const std::string& path, CdText& text) {
    CdAccess& cd = LibcdioCdAccess();
    const CdHandle h = cd.GetCDHandle(path);
    EXPECT_NE(h, 0u) << path;
    if (h == 0) return false;
    const bool found = cd.ReadCdText(h, text);
    cd.CloseCDHandle(h);
    return found;
  }
  test::TempDir dir;
};

struct SheetCase {
  const char* name;
  std::string sheet;  // FILE lines name "<name>.bin"
  CdTextFields disc;
  std::map<int, CdTextFields> tracks;
};


std::string File(const char* name) { return std::string("FILE \"") + name + ".bin\" BINARY\n"; }

TEST_F(CdTextSheets, CueSheetsGiveTheirTextsInUtf8) {
  const SheetCase cases[] = {
      {"utf8",
       "PERFORMER \"Die \xC3\x84rzte\"\nTITLE \"Caf\xC3\xA9 Album\"\n" + File("utf8") +
           "TRACK 01 AUDIO\n TITLE \"Erste\"\n PERFORMER \"S\xC3\xA4nger\"\n SONGWRITER \"Autor\"\n"
           " INDEX 01 00:00:00\nTRACK 02 AUDIO\n TITLE \"\xE2\x82\xAC und mehr\"\n INDEX 01 00:02:00\n",
       {"Caf\xC3\xA9 Album", "Die \xC3\x84rzte", ""},
       {{1, {"Erste", "S\xC3\xA4nger", "Autor"}}, {2, {"\xE2\x82\xAC und mehr", "", ""}}}},
      {"latin1",
       "PERFORMER \"Die \xC4rzte\"\nTITLE \"Caf\xE9 Album\"\n" + File("latin1") +
           "TRACK 01 AUDIO\n TITLE \"Erste\"\n PERFORMER \"S\xE4nger\"\n INDEX 01 00:00:00\n",
       {"Caf\xC3\xA9 Album", "Die \xC3\x84rzte", ""},
       {{1, {"Erste", "S\xC3\xA4nger", ""}}}},
      // One Latin-1 byte anywhere makes the whole sheet Latin-1: what
      // looked like UTF-8 elsewhere was two Latin-1 characters.
      {"mixed",
       "TITLE \"A\xC3\xA9\"\n" + File("mixed") + "TRACK 01 AUDIO\n TITLE \"B\xE9\"\n INDEX 01 00:00:00\n",
       {"A\xC3\x83\xC2\xA9", "", ""},
       {{1, {"B\xC3\xA9", "", ""}}}},
      // Quotes keep spaces and apostrophes; a word without quotes stands;
      // a track without lines has no entry; a tab becomes a space.
      {"quotes",
       "TITLE \"Rock 'n' Roll  Live\"\nPERFORMER Band\n" + File("quotes") +
           "TRACK 01 AUDIO\n INDEX 01 00:00:00\nTRACK 02 AUDIO\n TITLE \"Tab\there\"\n INDEX 01 00:01:00\n"
           "TRACK 03 AUDIO\n PERFORMER \"  Padded  \"\n INDEX 01 00:02:00\n",
       {"Rock 'n' Roll Live", "Band", ""},
       {{2, {"Tab here", "", ""}}, {3, {"", "Padded", ""}}}},
      // A byte-order mark and CR LF line ends.
      {"bom",
       "\xEF\xBB\xBFTITLE \"Mit BOM\"\r\n" + File("bom") + "TRACK 01 AUDIO\r\n TITLE \"\xC3\x9C\"\r\n INDEX 01 00:00:00\r\n",
       {"Mit BOM", "", ""},
       {{1, {"\xC3\x9C", "", ""}}}},
      // Only track texts: the disc's fields stay empty.
      {"tracksonly",
       File("tracksonly") + "TRACK 01 AUDIO\n SONGWRITER \"Only a writer\"\n INDEX 01 00:00:00\n",
       {"", "", ""},
       {{1, {"", "", "Only a writer"}}}},
  };
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.name);
    CdText text;
    ASSERT_TRUE(Read(Cue(c.name, c.sheet), text));
    EXPECT_EQ(text.disc.title, c.disc.title);
    EXPECT_EQ(text.disc.performer, c.disc.performer);
    EXPECT_EQ(text.disc.songwriter, c.disc.songwriter);
    ASSERT_EQ(text.tracks.size(), c.tracks.size());
    for (const auto& [number, want] : c.tracks) {
      ASSERT_EQ(text.tracks.count(number), 1u) << number;
      const CdTextFields& got = text.tracks.at(number);
      EXPECT_EQ(got.title, want.title) << number;
      EXPECT_EQ(got.performer, want.performer) << number;
      EXPECT_EQ(got.songwriter, want.songwriter) << number;
    }
  }
}

TEST_F(CdTextSheets, ASheetWithoutTextsHasNone) {
  CdText text;
  text.disc.title = "left over";
  EXPECT_FALSE(Read(Cue("none", File("none") + "TRACK 01 AUDIO\n INDEX 01 00:00:00\n"), text));
  EXPECT_TRUE(text.empty());
}

TEST_F(CdTextSheets, AUtf8TextCutShortByTheReaderLosesOnlyItsHalfCharacter) {
  // The reader keeps 1,024 bytes of a text: 1,023 'a' and then 'é' (two
  // bytes) is cut in the middle of the 'é'.
  const std::string title = std::string(1023, 'a') + "\xC3\xA9";
  CdText text;
  ASSERT_TRUE(Read(Cue("cut", "TITLE \"" + title + "\"\nPERFORMER \"\xC3\xA9\"\n" + File("cut") +
                                   "TRACK 01 AUDIO\n INDEX 01 00:00:00\n"),
                   text));
  EXPECT_EQ(text.disc.title, std::string(1023, 'a'));
  EXPECT_EQ(text.disc.performer, "\xC3\xA9");  // still read as UTF-8
}

// (libcdio reads a language map only when it is on one line.)
TEST_F(CdTextSheets, TocSheetCdTextComesThroughLibcdio) {
  test::WriteFileBytes(dir / "toc.bin", std::vector<uint8_t>(static_cast<size_t>(200) * 2352, 0));
  const std::string toc = (dir / "disc.toc").string();
  // libcdio looks for a relative FILE name in the current folder, not the
  // sheet's: the sheet names its file in full.
  const std::string bin = (dir / "toc.bin").string();
  std::ofstream(toc) << "CD_DA\n"
                        "CD_TEXT {\n  LANGUAGE_MAP { 0 : EN }\n  LANGUAGE 0 {\n"
                        "    TITLE \"Toc Album\"\n    PERFORMER \"Toc Band \xC4\"\n  }\n}\n"
                        "TRACK AUDIO\nCD_TEXT {\n  LANGUAGE 0 {\n    TITLE \"First Song\"\n"
                        "    PERFORMER \"First Singer\"\n    SONGWRITER \"First Writer\"\n  }\n}\n"
                        "FILE \"" + bin + "\" 0 00:01:00\n"
                        "TRACK AUDIO\nCD_TEXT {\n  LANGUAGE 0 {\n    TITLE \"Second Song\"\n  }\n}\n"
                        "FILE \"" + bin + "\" 00:01:00 00:01:50\n";
  CdText text;
  ASSERT_TRUE(Read(toc, text));
  EXPECT_EQ(text.disc.title, "Toc Album");
  EXPECT_EQ(text.disc.performer, "Toc Band \xC3\x84");  // the sheet's Latin-1, as UTF-8
  ASSERT_EQ(text.tracks.count(1), 1u);
  EXPECT_EQ(text.tracks.at(1).title, "First Song");
  EXPECT_EQ(text.tracks.at(1).performer, "First Singer");
  EXPECT_EQ(text.tracks.at(1).songwriter, "First Writer");
  ASSERT_EQ(text.tracks.count(2), 1u);
  EXPECT_EQ(text.tracks.at(2).title, "Second Song");
  EXPECT_EQ(text.tracks.at(2).performer, "");
}

// ---- the item tags

class CdTextTags : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    ResetItemTags();
  }
  void TearDown() override { ResetSharedState(); }
};

TEST_F(CdTextTags, TheDiscsTextsFillTheTagsAndTheDefaultsStayWhereItHasNone) {
  CdText text;
  text.disc = {"Album", "Band", "Writer"};
  text.tracks[1] = {"One", "", ""};
  text.tracks[2] = {"", "Guest", ""};
  text.tracks[40] = {"Beyond the table", "", ""};  // more tracks than items: ignored
  const ItemTags defaults3 = g_itemTags[2];
  EXPECT_GT(ApplyCdTextToTags(text), 0);
  struct Want {
    int item;
    std::string title, artist;
  } wants[] = {{1, "One", "Band"}, {2, "(My Music No.2)", "Guest"},
               {3, "(My Music No.3)", "Band"}, {32, "(My Music No.32)", "Band"}};
  for (const Want& w : wants) {
    const ItemTags& t = g_itemTags[static_cast<size_t>(w.item - 1)];
    EXPECT_EQ(t.title, w.title) << w.item;
    EXPECT_EQ(t.artist, w.artist) << w.item;
    EXPECT_EQ(t.album, "Album") << w.item;
    EXPECT_EQ(t.albumArtist, "Band") << w.item;
    EXPECT_EQ(t.year, defaults3.year) << w.item;
    EXPECT_EQ(t.comment, defaults3.comment) << w.item;
  }
}

TEST_F(CdTextTags, ADiscWithoutAlbumTextsKeepsTheDefaultAlbumAndArtist) {
  CdText text;
  text.tracks[2] = {"Two", "Solo", ""};
  EXPECT_EQ(ApplyCdTextToTags(text), 2);
  EXPECT_EQ(g_itemTags[0].title, "(My Music No.1)");
  EXPECT_EQ(g_itemTags[0].artist, "(My Name)");
  EXPECT_EQ(g_itemTags[1].title, "Two");
  EXPECT_EQ(g_itemTags[1].artist, "Solo");
  for (const ItemTags& t : g_itemTags) {
    EXPECT_EQ(t.album, "(My Album)");
    EXPECT_EQ(t.albumArtist, "");
  }
  EXPECT_EQ(ApplyCdTextToTags(CdText{}), 0);
}

TEST_F(CdTextTags, ChoosingASheetFillsTheTagsThroughTheDriveTable) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "d.bin", std::vector<uint8_t>(static_cast<size_t>(150) * 2352, 0));
  std::ofstream(dir / "d.cue") << "TITLE \"Sheet Album\"\nPERFORMER \"Sheet Band\"\nFILE \"d.bin\" BINARY\n"
                                  "TRACK 01 AUDIO\n TITLE \"Sheet One\"\n INDEX 01 00:00:00\n"
                                  "TRACK 02 AUDIO\n INDEX 01 00:01:00\n";
  g_drives[1].path = (dir / "d.cue").string();
  g_driveCount = 2;
  ASSERT_TRUE(ApplyCdText(1));
  EXPECT_EQ(g_itemTags[0].title, "Sheet One");
  EXPECT_EQ(g_itemTags[0].artist, "Sheet Band");
  EXPECT_EQ(g_itemTags[1].title, "(My Music No.2)");
  EXPECT_EQ(g_itemTags[1].album, "Sheet Album");
  // No disc there, or an index beyond the table: nothing changes.
  g_drives[2].path = (dir / "missing.cue").string();
  EXPECT_FALSE(ApplyCdText(2));
  EXPECT_FALSE(ApplyCdText(static_cast<WParam>(g_drives.size())));
  EXPECT_EQ(g_itemTags[0].title, "Sheet One");
}

}  // namespace
}  // namespace tavik
